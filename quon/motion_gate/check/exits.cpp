// The exit and mount rules: elements that vanish or appear at once instead of leaving and
// arriving with a transition.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

std::vector<size_t> ancestors(const Recording& rec, size_t track) {
  std::vector<size_t> out;
  if (track >= rec.tracks.size()) return out;
  std::optional<uint64_t> up = rec.tracks[track].parent;
  while (up && *up < rec.tracks.size() && out.size() < rec.tracks.size()) {
    out.push_back(size_t(*up));
    up = rec.tracks[*up].parent;
  }
  return out;
}

const Snap* snap_at(const Track& track, uint64_t frame) {
  const auto i = track.sample_at(frame);
  return i ? &track.samples[*i].second : nullptr;
}

std::vector<size_t> outermost(const Recording& rec, const std::vector<size_t>& list) {
  std::vector<size_t> out;
  for (size_t t : list) {
    const auto up = ancestors(rec, t);
    const bool inner = std::any_of(up.begin(), up.end(), [&](size_t a) {
      return std::find(list.begin(), list.end(), a) != list.end();
    });
    if (!inner) out.push_back(t);
  }
  return out;
}

std::vector<Snap> snaps_between(const Track& track, uint64_t from, uint64_t to) {
  std::vector<Snap> out;
  auto it = std::lower_bound(track.samples.begin(), track.samples.end(), from,
                             [](const auto& s, uint64_t f) { return s.first < f; });
  for (; it != track.samples.end() && it->first <= to; ++it)
    out.push_back(it->second);
  return out;
}

bool ancestor_moving(const Recording& rec, size_t track, uint64_t from, uint64_t to) {
  for (size_t a : ancestors(rec, track)) {
    const auto snaps = snaps_between(rec.tracks[a], from == 0 ? 0 : from - 1, to);
    for (size_t i = 0; i < snaps.size(); ++i) {
      if (snaps[i].flags & (LEAVING | GROWING)) return true;
      if (i == 0) continue;
      if (std::fabs(snaps[i].opacity - snaps[i - 1].opacity) > 0.005f ||
          std::fabs(snaps[i].scale - snaps[i - 1].scale) > 0.001f)
        return true;
    }
  }
  return false;
}

namespace exits {
namespace {

float own_visible_area(const Snap& s) {
  return std::fmax(s.visible[2], 0.0f) * std::fmax(s.visible[3], 0.0f);
}

std::string_view last_component(std::string_view name) {
  const size_t bar = name.rfind('/');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

}  // namespace
}  // namespace exits

void exit_pass(const Recording& rec, const Working& w, PopOuts& popped, std::vector<Finding>& out) {
  for (const auto& [frame, list] : w.exits) {
    for (size_t t : outermost(rec, list)) {
      const Track& track = rec.tracks[t];
      const Snap* last = snap_at(track, frame - 1);
      if (!last) continue;
      const Snap& s = *last;
      if (!(s.opacity > 0.02f) || visible_area(s, rec.width, rec.height) < 1.0f ||
          exits::own_visible_area(s) < 16.0f || w.loop_set.contains(t) || (s.flags & EXEMPT))
        continue;
      const std::string element = short_key(track.name);
      const auto after = std::upper_bound(track.samples.begin(), track.samples.end(), frame,
                                          [](uint64_t f, const auto& x) { return f < x.first; });
      const bool back = std::any_of(after, track.samples.end(), [&](const auto& u) {
        return u.first <= frame + 12 && std::fabs(u.second.rect[1] - s.rect[1]) < 4.0f &&
               shows(u.second, rec.width, rec.height);
      });
      if (back) {
        out.push_back({element,
                       fmt::format("vanished at opacity {:.2f} and came back {} frames later at "
                                   "the same place",
                                   s.opacity, after->first - frame),
                       "flicker", frame});
      } else if (s.opacity >= threshold("pop-out")) {
        popped[frame].emplace_back(t, s);
        out.push_back(
            {element,
             fmt::format(
                 "unmounted at opacity {:.2f}, {:.0f}×{:.0f} at ({:.0f},{:.0f}){}", s.opacity,
                 s.rect[2], s.rect[3], s.rect[0], s.rect[1],
                 ancestor_moving(rec, t, frame - 1, frame - 1) ? " inside a moving container" : ""),
             "pop-out", frame});
      } else if (s.opacity > threshold("cut-exit")) {
        out.push_back(
            {element,
             fmt::format("unmounted at opacity {:.2f} before its fade reached 0", s.opacity),
             "cut-exit", frame});
      }
    }
  }
}

void mount_pass(const Recording& rec, const Working& w, const PopOuts& popped,
                std::vector<Finding>& out) {
  for (const auto& [frame, list] : w.mounts) {
    for (size_t t : outermost(rec, list)) {
      const Track& track = rec.tracks[t];
      const Snap* first = snap_at(track, frame);
      if (!first) continue;
      const Snap& s = *first;
      const float area = visible_area(s, rec.width, rec.height);
      if (!(s.opacity > 0.02f) || s.opacity < threshold("pop-in") || area < 1.0f || area < 16.0f ||
          (s.flags & (GROWING | EXEMPT)) || w.loop_set.contains(t))
        continue;
      const auto next = snaps_between(track, frame + 1, frame + 2);
      const bool transition = std::any_of(next.begin(), next.end(), [&](const Snap& n) {
        return std::fabs(n.opacity - s.opacity) > 0.01f || std::fabs(n.scale - s.scale) > 0.002f ||
               std::fabs(n.rect[2] - s.rect[2]) > 0.5f || std::fabs(n.rect[3] - s.rect[3]) > 0.5f ||
               std::fabs(n.visible[2] - s.visible[2]) > 0.5f ||
               std::fabs(n.visible[3] - s.visible[3]) > 0.5f;
      });
      if (transition) continue;
      if (s.rect[3] < 1.0f) {
        const uint64_t q = uint64_t(rec.fps * 0.25);
        const auto growth =
            q == 0 ? std::vector<Snap>{} : snaps_between(track, frame + 1, frame + q);
        if (std::any_of(growth.begin(), growth.end(),
                        [](const Snap& g) { return g.rect[3] >= 1.0f; }))
          continue;
      }
      if (ancestor_moving(rec, t, frame, frame + 2)) continue;
      const float m = next.empty() ? 0.0f
                                   : std::fmax(std::fabs(next[0].rect[0] - s.rect[0]),
                                               std::fabs(next[0].rect[1] - s.rect[1]));
      std::string message = fmt::format(
          "mounted at opacity {:.2f}, {:.0f}×{:.0f} at ({:.0f},{:.0f}) with no "
          "transition",
          s.opacity, s.rect[2], s.rect[3], s.rect[0], s.rect[1]);
      if (const auto it = popped.find(frame); it != popped.end()) {
        for (const auto& [u, snap] : it->second) {
          const Track& other = rec.tracks[u];
          const bool same_text =
              track.first_text && other.first_text && *track.first_text == *other.first_text;
          if (!same_text && exits::last_component(track.name) != exits::last_component(other.name))
            continue;
          message += fmt::format(
              "; replaces {} which vanished from ({:.0f},{:.0f}) this frame "
              "(identity lost)",
              short_key(other.name), snap.rect[0], snap.rect[1]);
          break;
        }
      }
      if (m >= threshold("appear-then-jump"))
        out.push_back({short_key(track.name), fmt::format("{}, then moved {:.0f} pt", message, m),
                       "appear-then-jump", frame});
      else
        out.push_back({short_key(track.name), std::move(message), "pop-in", frame});
    }
  }
}

}  // namespace quon::motion_gate::check
