// The z-order swap rule: opaque surfaces that overlap and trade places in the paint order.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "quon/motion_gate/check/intent.h"
#include "quon/motion_gate/check/painted.h"

namespace quon::motion_gate::check::painted {

namespace {

// Flag bits that keep a sample from being a surface: leaving, growing, under an intent.
constexpr uint8_t kNotSurface = LEAVING | GROWING | INTENT;

bool nested(std::string_view a, std::string_view b) {
  const auto under = [](std::string_view child, std::string_view parent) {
    return child.size() > parent.size() + 1 && child.starts_with(parent) &&
           child[parent.size()] == '/';
  };
  return under(a, b) || under(b, a);
}

// The paint order of the track at exactly frame g, when it is sampled and painted there.
std::optional<uint32_t> z_at(const Track& track, uint64_t g) {
  const auto i = track.sample_at(g);
  if (!i || *i >= track.paints.size() || !track.paints[*i]) return std::nullopt;
  return track.paints[*i]->z;
}

}  // namespace

float overlap(const Rect& a, const Rect& b) {
  const float w = std::fmin(a[0] + a[2], b[0] + b[2]) - std::fmax(a[0], b[0]);
  const float h = std::fmin(a[1] + a[3], b[1] + b[3]) - std::fmax(a[1], b[1]);
  return std::fmax(w, 0.0f) * std::fmax(h, 0.0f);
}

std::vector<Surface> surfaces(const Recording& rec, uint64_t f) {
  std::vector<Surface> out;
  const float faint_below = threshold("faint");
  for (size_t t = 0; t < rec.tracks.size(); ++t) {
    const Track& track = rec.tracks[t];
    const auto i = track.sample_at(f);
    if (!i || *i >= track.paints.size() || !track.paints[*i]) continue;
    const Snap& s = track.samples[*i].second;
    const paint::Paint& p = *track.paints[*i];
    if (!shows(s, rec.width, rec.height)) continue;
    if (!(s.opacity >= faint_below && s.opacity >= 0.5f) || (s.flags & kNotSurface)) continue;
    if (!(p.fill.a > 0.6f || p.gradient.a > 0.6f || p.image)) continue;
    if (!(std::fmax(s.visible[2], 0.0f) * std::fmax(s.visible[3], 0.0f) >= 64)) continue;
    out.push_back({t, p.z, s.visible});
  }
  return out;
}

std::unordered_map<size_t, std::pair<uint32_t, Rect>> surface_map(
    const std::vector<Surface>& surfaces) {
  std::unordered_map<size_t, std::pair<uint32_t, Rect>> out;
  out.reserve(surfaces.size());
  for (const Surface& s : surfaces)
    out.emplace(s.track, std::pair{s.z, s.rect});
  return out;
}

void z_order(const Recording& rec, std::vector<Candidate>& out) {
  const uint64_t window = settings(rec, 0).flash_window;
  std::set<std::pair<size_t, size_t>> reported;
  std::vector<Surface> prev = surfaces(rec, rec.settle);
  for (uint64_t f = rec.settle + 1; f < rec.frames; ++f) {
    std::vector<Surface> cur = surfaces(rec, f);
    const auto before = surface_map(prev);
    const bool input = std::any_of(rec.inputs.begin(), rec.inputs.end(), [&](const auto& in) {
      return in.first + 1 == f || in.first == f;
    });
    // Each surface's place in the previous frame, looked up once.
    // Two surfaces whose paint orders both held cannot have traded places, so a surface that
    // kept its order is only paired with those that changed theirs.
    std::vector<const std::pair<uint32_t, Rect>*> was(cur.size(), nullptr);
    std::vector<size_t> moved;
    for (size_t i = 0; i < cur.size(); ++i) {
      const auto it = before.find(cur[i].track);
      if (it == before.end()) continue;
      was[i] = &it->second;
      if (it->second.first != cur[i].z) moved.push_back(i);
    }
    if (moved.empty()) {
      prev = std::move(cur);
      continue;
    }
    for (size_t ia = 0; ia < cur.size(); ++ia) {
      const Surface& a = cur[ia];
      if (!was[ia]) continue;
      const auto& [za0, ra0] = *was[ia];
      const bool a_moved = za0 != a.z;
      size_t next = size_t(std::upper_bound(moved.begin(), moved.end(), ia) - moved.begin());
      for (size_t ib = ia + 1; ib < cur.size(); ++ib) {
        if (!a_moved) {
          if (next == moved.size()) break;
          ib = moved[next++];
        }
        const Surface& b = cur[ib];
        if (!was[ib]) continue;
        const auto& [zb0, rb0] = *was[ib];
        const bool was_above = za0 > zb0;
        if ((a.z > b.z) == was_above) continue;
        if (!(overlap(a.rect, b.rect) >= 64 && overlap(ra0, rb0) >= 64)) continue;
        const Track& ta = rec.tracks[a.track];
        const Track& tb = rec.tracks[b.track];
        if (nested(ta.name, tb.name) || input) continue;
        const std::pair key{std::min(a.track, b.track), std::max(a.track, b.track)};
        if (reported.contains(key)) continue;
        std::optional<uint64_t> back;
        for (uint64_t g = f + 1; g < std::min(f + window + 1, rec.frames); ++g) {
          const auto zag = z_at(ta, g), zbg = z_at(tb, g);
          if (zag && zbg && (*zag > *zbg) == was_above) {
            back = g;
            break;
          }
        }
        const std::string_view rule = back ? "flash" : "snap";
        if (!back && f < rec.instant.size() && rec.instant[f]) continue;
        const int64_t da = std::llabs(int64_t(a.z) - int64_t(za0));
        const int64_t db = std::llabs(int64_t(b.z) - int64_t(zb0));
        const Surface& mover = da < db ? b : a;
        const Surface& other = da < db ? a : b;
        const Track& tm = rec.tracks[mover.track];
        if (intended(tm, f, rule)) continue;
        reported.insert(key);
        std::string message = fmt::format(
            "z-order: paints {} {} in one frame{}", mover.z > other.z ? "over" : "under",
            short_key(rec.tracks[other.track].name),
            back ? fmt::format(", and back at frame {}", *back) : std::string());
        out.emplace_back(mover.track, Finding{short_key(tm.name), std::move(message), rule, f});
      }
    }
    prev = std::move(cur);
  }
}

}  // namespace quon::motion_gate::check::painted
