// The loop set and the loop-jump rule.
#include "quon/motion_gate/check/loops.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

namespace quon::motion_gate::check::loops {

namespace {

float mod1(float x) {
  float r = x - std::trunc(x);
  if (r < 0) r += 1;
  return r;
}

bool holds_one_twice(const Track& t) {
  for (size_t i = 1; i < t.samples.size(); ++i)
    if (t.samples[i - 1].second.phase == 1.0f && t.samples[i].second.phase == 1.0f) return true;
  return false;
}

std::vector<std::pair<uint64_t, float>> phases(const Track& t) {
  std::vector<std::pair<uint64_t, float>> out;
  for (const auto& [f, s] : t.samples)
    if (!std::isnan(s.phase)) out.emplace_back(f, s.phase);
  return out;
}

// Whether one channel of the track (opacity, x, y, w, h in that order) reverses more than three
// times.
bool reverses(const Recording& rec, const Track& t) {
  std::vector<uint64_t> frames;
  frames.reserve(t.samples.size());
  for (const auto& s : t.samples)
    frames.push_back(s.first);
  std::vector<float> values(t.samples.size());
  for (int channel = 0; channel < 5; ++channel) {
    for (size_t i = 0; i < t.samples.size(); ++i) {
      const Snap& s = t.samples[i].second;
      values[i] = channel == 0 ? s.opacity : s.rect[size_t(channel - 1)];
    }
    if (reversals(rec, values, frames, channel == 0 ? 0.01f : 0.25f) > 3) return true;
  }
  return false;
}

}  // namespace

bool is_looping(const Track& track, uint64_t frame_count) {
  const auto list = phases(track);
  bool wrapped = false;
  std::optional<bool> last_differs;
  for (size_t i = 1; i < list.size(); ++i) {
    const auto& [pf, p] = list[i - 1];
    const auto& [qf, q] = list[i];
    if (qf != pf + 1) continue;
    if (q < p - 0.5f) wrapped = true;
    last_differs = q != p;
  }
  const bool advancing =
      list.size() >= 2 && list.back().first + 1 == frame_count && last_differs.value_or(false);
  return (wrapped || advancing) && !holds_one_twice(track);
}

uint64_t reversals(const Recording& rec, std::span<const float> values,
                   std::span<const uint64_t> frames, float step) {
  if (values.empty()) return 0;
  const uint64_t half = uint64_t(rec.fps * 0.5);
  float ref = values[0];
  int dir = 0;
  uint64_t count = 0;
  for (size_t k = 1; k < values.size() && k < frames.size(); ++k) {
    const float v = values[k];
    if (!(std::fabs(v - ref) > step)) continue;
    const int d = v > ref ? 1 : -1;
    if (dir != 0 && d != dir) {
      const uint64_t fk = frames[k];
      const bool excused = std::any_of(rec.inputs.begin(), rec.inputs.end(), [&](const auto& in) {
        return in.first <= fk && fk <= in.first + half;
      });
      if (!excused) ++count;
    }
    ref = v;
    dir = d;
  }
  return count;
}

void oscillating(const Recording& rec, size_t index, uint64_t moving, std::set<size_t>& set) {
  const Track& t = rec.tracks[index];
  const uint64_t n = t.samples.size();
  if (n >= 60 && moving * 10 >= n * 6 && reverses(rec, t)) set.insert(index);
}

std::set<size_t> looping(const Recording& rec) {
  const size_t n = rec.tracks.size();
  std::vector<uint64_t> moving(n, 0);
  std::map<size_t, std::set<uint64_t>> child_motion;  // ordered: the output never hangs on it
  for (size_t i = 0; i < n; ++i) {
    const Track& t = rec.tracks[i];
    for (size_t k = 1; k < t.samples.size(); ++k) {
      const auto& [pf, p] = t.samples[k - 1];
      const auto& [qf, q] = t.samples[k];
      if (qf != pf + 1) continue;
      bool moves = std::fabs(q.opacity - p.opacity) > 0.002f;
      for (size_t c = 0; c < 4; ++c)
        moves = moves || std::fabs(q.rect[c] - p.rect[c]) > 0.01f;
      if (!moves) continue;
      ++moving[i];
      if (t.parent) child_motion[size_t(*t.parent)].insert(qf);
    }
  }
  std::set<size_t> set;
  for (size_t i = 0; i < n; ++i) {
    if (is_looping(rec.tracks[i], rec.frames))
      set.insert(i);
    else
      oscillating(rec, i, moving[i], set);
  }
  for (const auto& [p, frames] : child_motion) {
    if (p >= n) continue;
    const uint64_t samples = rec.tracks[p].samples.size();
    if (samples < 60 || frames.size() * 10 < samples * 6) continue;
    bool child_reverses = false;
    for (size_t c = 0; c < n && !child_reverses; ++c) {
      const Track& t = rec.tracks[c];
      child_reverses = t.parent == p && t.samples.size() >= 2 && reverses(rec, t);
    }
    if (!child_reverses) continue;
    for (size_t c = 0; c < n; ++c)
      if (rec.tracks[c].parent == p) set.insert(c);
  }
  for (;;) {
    std::vector<size_t> more;
    for (size_t i = 0; i < n; ++i) {
      const auto& p = rec.tracks[i].parent;
      if (!set.contains(i) && p && set.contains(size_t(*p))) more.push_back(i);
    }
    if (more.empty()) break;
    set.insert(more.begin(), more.end());
  }
  return set;
}

void loop_jump(const Recording& rec, std::vector<Finding>& findings) {
  const uint64_t gap = uint64_t(rec.fps * 0.1);
  const float limit = threshold("loop-jump");
  struct Step {
    uint64_t frame, dt;
    float s;
  };
  for (const Track& t : rec.tracks) {
    if (holds_one_twice(t)) continue;
    const auto list = phases(t);
    std::vector<Step> steps;
    for (size_t i = 1; i < list.size(); ++i) {
      const uint64_t dt = list[i].first - list[i - 1].first;
      if (dt <= gap)
        steps.push_back({list[i].first, dt, mod1(list[i].second - list[i - 1].second)});
    }
    std::vector<Step> kept;
    for (size_t k = 1; k < steps.size(); ++k)
      if (steps[k].s > 0 && steps[k - 1].s > 0) kept.push_back(steps[k]);
    std::vector<float> ones;
    for (const Step& s : kept)
      if (s.dt == 1) ones.push_back(s.s);
    if (ones.size() < 4) continue;
    std::sort(ones.begin(), ones.end(),
              [](float a, float b) { return std::strong_order(a, b) < 0; });
    const float m = ones[ones.size() / 2];
    for (const Step& s : kept) {
      float off = mod1(s.s - m * float(s.dt));
      off = std::min(off, 1 - off);
      if (!(off > limit)) continue;
      const std::string over = s.dt >= 2 ? fmt::format(" over {} frames", s.dt) : "";
      findings.push_back(
          {short_key(t.name),
           fmt::format("phase stepped {:.3f}{} where it steps {:.3f} a frame", s.s, over, m),
           "loop-jump", s.frame});
      break;
    }
  }
}

}  // namespace quon::motion_gate::check::loops
