// The rules over the run as a whole: motion on load ("load-motion"), motion that never ends
// ("never-settles") and frames asked for after the motion ended ("wakes-after-end").
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

namespace settle {
namespace {

float largest_move(const Snap& a, const Snap& b) {
  float m = 0;
  for (size_t k = 0; k < 4; ++k)
    m = std::fmax(m, std::fabs(b.rect[k] - a.rect[k]));
  return m;
}

// The findings of the records whose track's parent is not recorded too, in order.
template <class Record>
void outermost_only(const Recording& rec, const std::vector<Record>& records,
                    std::vector<Finding>& out) {
  for (const auto& [t, finding] : records) {
    const auto& parent = rec.tracks[t].parent;
    const bool inner = parent && std::any_of(records.begin(), records.end(),
                                             [&](const auto& r) { return r.first == *parent; });
    if (!inner) out.push_back(finding);
  }
}

}  // namespace
}  // namespace settle

void load_motion(const Recording& rec, const Working& w, std::vector<Finding>& out) {
  const float limit = threshold("load-motion");
  for (uint64_t u : rec.loads) {
    uint64_t end = rec.frames;
    for (uint64_t g : w.input_frames)
      if (g > u + 1) end = std::min(end, g);
    for (uint64_t g : rec.loads)
      if (g > u + 1) end = std::min(end, g);
    std::vector<Candidate> found;
    for (size_t i = 0; i < rec.tracks.size(); ++i) {
      const Track& t = rec.tracks[i];
      if (t.samples.empty() || w.loop_set.contains(i)) continue;
      const uint64_t f0 = t.samples[0].first;
      if (f0 < u || f0 > u + 2) continue;
      const Snap* base = snap_at(t, f0 + 1);
      if (!base) continue;
      for (uint64_t g = f0 + 2; g < end; ++g) {
        const Snap* s = snap_at(t, g);
        if (!s) break;
        const float moved = settle::largest_move(*base, *s);
        const bool faded = std::fabs(s->opacity - base->opacity) > 0.1f;
        if (!((moved > limit || faded) && shows(*s, rec.width, rec.height))) continue;
        const std::string how =
            moved > limit ? fmt::format("moved {:.1f} pt", moved)
                          : fmt::format("faded {:.2f} → {:.2f}", base->opacity, s->opacity);
        found.push_back(
            {i,
             {short_key(t.name), fmt::format("loaded at frame {}, then {} by frame {}", f0, how, g),
              "load-motion", g}});
        break;
      }
    }
    settle::outermost_only(rec, found, out);
  }
}

void never_settles(const Recording& rec, const Working& w, std::vector<Finding>& out) {
  const uint64_t last =
      w.input_frames.empty() ? 0 : *std::max_element(w.input_frames.begin(), w.input_frames.end());
  const uint64_t h = uint64_t(rec.fps * 0.5);
  if (rec.frames <= h) return;
  const uint64_t tail = rec.frames - h;
  if (tail <= h + last) return;
  std::vector<Candidate> found;
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    if (w.loop_set.contains(i)) continue;
    const Track& t = rec.tracks[i];
    const auto from = std::lower_bound(t.samples.begin(), t.samples.end(), tail,
                                       [](const auto& s, uint64_t f) { return s.first < f; });
    float change = 0;
    bool seen = false;
    for (auto it = from; it != t.samples.end(); ++it) {
      seen = seen || shows(it->second, rec.width, rec.height);
      if (it == from) continue;
      const Snap& a = std::prev(it)->second;
      change = std::fmax(change, std::fabs(it->second.opacity - a.opacity));
      change = std::fmax(change, settle::largest_move(a, it->second));
    }
    if (change > threshold("never-settles") && seen)
      found.push_back({i,
                       {short_key(t.name),
                        fmt::format("still moving {:.2f} pt/frame in the last 0.5 s", change),
                        "never-settles", tail}});
  }
  settle::outermost_only(rec, found, out);
}

void wakes_after_end(const Recording& rec, std::vector<Finding>& out) {
  if (!rec.ended) return;
  const uint64_t m = *rec.ended;
  const uint64_t a = uint64_t(rec.fps * double(threshold("wakes-after-end")));
  for (uint64_t f = m + a; f < rec.frames; ++f) {
    if (f >= rec.awake.size() || !rec.awake[f]) continue;
    out.push_back(
        {"frame",
         fmt::format("asked for a frame {:.2f} s after the motion ended", double(f - m) / rec.fps),
         "wakes-after-end", f});
    return;
  }
}

}  // namespace quon::motion_gate::check
