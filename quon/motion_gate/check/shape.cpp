// The motion-shape rules: each axis's path cut into motions, and a motion that passes its rest
// ("overshoot"), turns back and forth ("jiggle") or sets off the wrong way ("reversal").
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

namespace shape {
namespace {

constexpr std::array<std::string_view, 4> kAxes = {"x", "y", "w", "h"};

// The finding of the motion a..b of the track, if its shape gives one.
std::optional<Finding> judge(const Recording& rec, const Working& w, const Track& t, size_t axis,
                             size_t a, size_t b) {
  const uint64_t start = t.samples[a].first;
  const uint64_t end = t.samples[b].first;
  if (end <= rec.settle || w.input_between(start + 1, end)) return std::nullopt;
  bool seen = false;
  std::vector<float> p;
  for (size_t k = a; k <= b; ++k) {
    const Snap& s = t.samples[k].second;
    if (s.flags & (INTENT | EXEMPT)) return std::nullopt;
    seen = seen || (shows(s, rec.width, rec.height) && !faint(s));
    p.push_back(content_position(s, axis));
  }
  if (!seen) return std::nullopt;

  float ref = p[0];
  std::vector<int> dirs;
  for (size_t k = 1; k < p.size(); ++k) {
    if (!(std::fabs(p[k] - ref) > 0.05f)) continue;
    const int s = p[k] > ref ? 1 : -1;
    if (dirs.empty() || dirs.back() != s) dirs.push_back(s);
    ref = p[k];
  }
  if (dirs.size() < 2) return std::nullopt;
  const size_t reversals = dirs.size() - 1;
  const float p0 = p.front(), pm = p.back();
  const float total = pm - p0;
  const float dir = std::fabs(total) > 0.5f ? (total > 0 ? 1.0f : -1.0f) : float(dirs[0]);
  float over = 0, back = 0;
  for (float v : p) {
    over = std::fmax(over, dir * (v - pm));
    back = std::fmax(back, dir * (p0 - v));
  }
  const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
  const float span = *hi - *lo;
  const std::string_view name = kAxes[axis];

  std::string_view rule;
  std::string message;
  if (std::fabs(total) > 0.5f && over >= threshold("overshoot")) {
    rule = "overshoot";
    message = fmt::format("{} {:.1f} → {:.1f} passes its rest by {:.1f} pt ({:.0f}%)", name, p0, pm,
                          over, over * 100 / std::fabs(total));
  } else if (reversals >= 2 && span >= threshold("jiggle")) {
    rule = "jiggle";
    message = fmt::format("{} reverses {}× over {:.1f} pt ({:.1f} → {:.1f})", name, reversals, span,
                          p0, pm);
  } else if (back >= threshold("reversal")) {
    rule = "reversal";
    message =
        fmt::format("{} {:.1f} → {:.1f} heads {:.1f} pt the wrong way first", name, p0, pm, back);
  } else if (std::fabs(total) <= 0.5f && span >= threshold("reversal")) {
    rule = "reversal";
    message = fmt::format("{} goes {:.1f} pt out from {:.1f} and back", name, span, p0);
  } else {
    return std::nullopt;
  }
  return Finding{short_key(t.name), fmt::format("{} over frames {}–{}", message, start + 1, end),
                 rule, start + 1};
}

}  // namespace
}  // namespace shape

float content_position(const Snap& s, size_t axis) {
  return axis < 2 ? s.rect[axis] + s.scroll[axis] : s.rect[axis];
}

std::vector<std::optional<float>> content_steps(const Track& track, size_t axis) {
  std::vector<std::optional<float>> out(track.samples.size());
  for (size_t i = 1; i < track.samples.size(); ++i)
    if (track.samples[i].first == track.samples[i - 1].first + 1)
      out[i] = content_position(track.samples[i].second, axis) -
               content_position(track.samples[i - 1].second, axis);
  return out;
}

void motion_scan(const Recording& rec, const Working& w, size_t track, size_t axis,
                 std::vector<Candidate>& out) {
  const Track& t = rec.tracks[track];
  const auto r = content_steps(t, axis);
  const size_t n = r.size();
  const auto moving = [&](size_t k) { return r[k] && std::fabs(*r[k]) > 0.01f; };
  for (size_t i = 1; i < n;) {
    if (!moving(i)) {
      ++i;
      continue;
    }
    // A motion runs on through pauses of up to three still steps.
    const size_t a = i - 1;
    size_t last = i;
    for (size_t k = i; k < n && r[k] && k - last <= 4; ++k)
      if (moving(k)) last = k;
    const size_t b = last;
    i = b + 1;
    if (b - a < 3) continue;
    if (auto f = shape::judge(rec, w, t, axis, a, b)) out.emplace_back(track, std::move(*f));
  }
}

}  // namespace quon::motion_gate::check
