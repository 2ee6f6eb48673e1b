// The edge-step rules: one frame's step of an edge that no animation would make ("jump",
// "offset-jump", "appear-then-jump") or a change of speed too sudden for one ("jerk").
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

namespace edges {
namespace {

constexpr std::array<std::string_view, 4> kAxes = {"x", "y", "w", "h"};

bool descends(std::string_view name, std::string_view from) {
  return name.size() > from.size() && name.starts_with(from) && name[from.size()] == '/';
}

// Fit to be judged: drawn, in view, not faint, and declaring no motion of its own.
bool judged(const Snap& s, float width, float height) {
  return !(s.flags & (INTENT | EXEMPT)) && shows(s, width, height) && !faint(s);
}

// The step fits a neighbour's reflow: something above or below grew by d after an input.
bool reflowed(const Recording& rec, size_t track, uint64_t frame, float d) {
  const Track& t = rec.tracks[track];
  const Snap* tp = snap_at(t, frame - 1);
  if (!tp) return false;
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    const Track& u = rec.tracks[i];
    if (i == track || descends(t.name, u.name) || descends(u.name, t.name)) continue;
    const Snap* pu = snap_at(u, frame - 1);
    const Snap* cu = snap_at(u, frame);
    if (!pu || !cu) continue;
    if (std::fabs(std::fabs(cu->rect[3] - pu->rect[3]) - std::fabs(d)) > 0.25f) continue;
    const float bottom = pu->rect[1] + pu->rect[3];
    const bool above =
        bottom <= tp->rect[1] + 0.5f && std::fabs((cu->rect[1] + cu->rect[3]) - bottom - d) < 0.25f;
    const bool below = pu->rect[1] >= tp->rect[1] + tp->rect[3] - 0.5f &&
                       std::fabs(cu->rect[1] - pu->rect[1] - d) < 0.25f;
    if (above || below) return true;
  }
  return false;
}

// Its words grew by appending at the frame.
bool streaming(const Track& t, uint64_t frame) {
  for (size_t k = 1; k < t.texts.size(); ++k)
    if (t.texts[k].first == frame && t.texts[k].second.starts_with(t.texts[k - 1].second))
      return true;
  return false;
}

}  // namespace
}  // namespace edges

Rect clamped_visible(const Snap& s, float width, float height) {
  // A rectangle the recording could not place is nowhere, not the whole viewport.
  if (!std::ranges::all_of(s.visible, [](float v) { return std::isfinite(v); }))
    return {0, 0, 0, 0};
  const auto axis = [](float v, float size, float viewport) {
    const float lo = std::fmax(v, 0.0f);
    const float hi = std::fmin(v + size, viewport);
    return std::pair{std::fmin(lo, viewport), std::fmax(hi - lo, 0.0f)};
  };
  const auto [x0, cw] = axis(s.visible[0], s.visible[2], width);
  const auto [y0, ch] = axis(s.visible[1], s.visible[3], height);
  return {x0, y0, cw, ch};
}

std::vector<std::optional<float>> steps(const Track& track, size_t axis) {
  std::vector<std::optional<float>> out(track.samples.size());
  for (size_t i = 1; i < track.samples.size(); ++i)
    if (track.samples[i].first == track.samples[i - 1].first + 1)
      out[i] = track.samples[i].second.rect[axis] - track.samples[i - 1].second.rect[axis];
  return out;
}

float visible_step(const Recording& rec, const Track& track, size_t i, size_t axis) {
  if (i == 0 || i >= track.samples.size() ||
      track.samples[i].first != track.samples[i - 1].first + 1)
    return 0;
  return clamped_visible(track.samples[i].second, rec.width, rec.height)[axis] -
         clamped_visible(track.samples[i - 1].second, rec.width, rec.height)[axis];
}

bool moved_with_parent(const Recording& rec, const Track& track, size_t axis, uint64_t frame,
                       float d) {
  if (axis >= 2 || !track.parent || *track.parent >= rec.tracks.size()) return false;
  const Track& p = rec.tracks[*track.parent];
  const auto at = p.sample_at(frame);
  if (!at || *at == 0) return false;
  const auto& [before_frame, before] = p.samples[*at - 1];
  if (before_frame + 1 != frame) return false;
  return std::fabs(p.samples[*at].second.rect[axis] - before.rect[axis] - d) <= 0.25f;
}

uint64_t carried(const Recording& rec, const Working& w, size_t track, size_t i, size_t axis,
                 float d, bool into_view) {
  if (axis >= 2) return 0;
  const Track& t = rec.tracks[track];
  if (i == 0 || i >= t.samples.size()) return 0;
  const auto whole = [&](const Snap& s) {
    const Rect c = clamped_visible(s, rec.width, rec.height);
    return c[2] * c[3] + 1.0f >= std::fmax(s.rect[2], 0.0f) * std::fmax(s.rect[3], 0.0f);
  };
  if (whole(t.samples[i].second) && whole(t.samples[i - 1].second)) return 0;
  const uint64_t frame = t.samples[i].first;
  const bool input = w.input_between(frame - 1, frame);
  uint64_t count = 0;
  for (const Track& u : rec.tracks) {
    if (!edges::descends(u.name, t.name)) continue;
    const Snap* dp = snap_at(u, frame - 1);
    const Snap* dc = snap_at(u, frame);
    if (!dp || !dc || !shows(*dc, rec.width, rec.height)) continue;
    if (!(std::fabs(dc->rect[axis] - dp->rect[axis] - d) < 0.25f)) continue;
    const bool was_shown = shows(*dp, rec.width, rec.height);
    const bool in_view =
        was_shown && std::fabs(clamped_visible(*dc, rec.width, rec.height)[axis] -
                               clamped_visible(*dp, rec.width, rec.height)[axis] - d) <= 0.25f;
    const bool brought = into_view && !was_shown && !input && !faint(*dc) && (dc->flags & SHOWS) &&
                         !(dc->flags & (LEAVING | GROWING));
    if (in_view || brought) ++count;
  }
  return count;
}

void step_scan(const Recording& rec, const Working& w, size_t track, size_t axis,
               std::vector<Candidate>& out) {
  const Track& t = rec.tracks[track];
  const auto r = steps(t, axis);
  const std::string_view name = edges::kAxes[axis];
  const float jump = threshold("jump");
  const float jerk = threshold("jerk");
  for (size_t i = 1; i < t.samples.size(); ++i) {
    if (!r[i]) continue;
    const float d = *r[i];
    const auto& [frame, cur] = t.samples[i];
    const Snap& prev = t.samples[i - 1].second;
    const float prev_d = i >= 2 && r[i - 1] ? *r[i - 1] : 0.0f;
    // The step after is absent or still.
    const bool still_after = i + 1 >= r.size() || !r[i + 1] || std::fabs(r[i + 1].value()) < 0.5f;
    if (frame <= rec.settle || !edges::judged(cur, rec.width, rec.height) ||
        !edges::judged(prev, rec.width, rec.height) || ((cur.flags & GROWING) && axis == 3))
      continue;
    const uint8_t flags = cur.flags | prev.flags;
    const bool input = w.input_between(frame - 1, frame);
    if (std::fabs(d) >= jump && std::fabs(prev_d) < 0.5f && still_after) {
      if ((flags & SCROLLING) && input) continue;
      if (moved_with_parent(rec, t, axis, frame, d)) continue;
      if (axis == 1 && input && edges::reflowed(rec, track, frame, d)) continue;
      if (edges::streaming(t, frame)) continue;
      const uint64_t c = carried(rec, w, track, i, axis, d, true);
      if (std::fabs(visible_step(rec, t, i, axis)) < jump && c == 0) continue;
      const bool offset = axis == 1 && c > 2 && cur.rect[3] - cur.visible[3] > 1.0f;
      const std::string_view rule = i == 1 && t.samples[0].first > rec.settle ? "appear-then-jump"
                                    : offset                                  ? "offset-jump"
                                                                              : "jump";
      out.push_back(
          {track,
           {short_key(t.name),
            fmt::format("{} {:.1f} → {:.1f} ({:+.1f} pt) in one frame{}", name, prev.rect[axis],
                        cur.rect[axis], d,
                        offset ? fmt::format(", carrying {} elements", c) : std::string()),
            rule, frame}});
      continue;
    }
    if (flags & SCROLLING) continue;
    if (!(std::fabs(d) >= 0.5f && std::fabs(prev_d) >= 0.5f && std::fabs(d - prev_d) > jerk))
      continue;
    if (moved_with_parent(rec, t, axis, frame, d)) continue;
    if (std::fabs(visible_step(rec, t, i, axis) - visible_step(rec, t, i - 1, axis)) <= jerk &&
        carried(rec, w, track, i, axis, d, false) == 0)
      continue;
    out.push_back({track,
                   {short_key(t.name),
                    fmt::format("{} step {:+.1f} → {:+.1f} pt/frame ({:.0f} → {:.0f} pt/s)", name,
                                prev_d, d, double(prev_d) * rec.fps, double(d) * rec.fps),
                    "jerk", frame}});
  }
}

}  // namespace quon::motion_gate::check
