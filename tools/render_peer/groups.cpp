// Layer scopes read into isolated groups: a group's box is what its members' quads cover within
// its clip and the window, and every target's draws are the runs of its own records with the
// composites of the groups inside it, innermost groups planned first.
#include "tools/render_peer/groups.h"

#include <algorithm>
#include <cmath>

namespace render_peer {
namespace {

namespace display = quon::display;
using display::Instance;

using Box = std::array<float, 4>;  // left, top, right, bottom

constexpr Box kNothing{INFINITY, INFINITY, -INFINITY, -INFINITY};

Box meet(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

void join(Box& a, const Box& b) {
  a = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

bool empty(const Box& b) {
  return !(b[0] < b[2] && b[1] < b[3]);
}

// The quad the vertex stage draws for a record (glsl.cpp's margins), cut to the record's clip:
// clip_alpha is 0 for a pixel centre half a pixel or more outside any of its edges.
Box footprint(const Instance& r) {
  float grow = 1 + 2 * std::max(r.params[2], 0.5f);
  switch (r.kind()) {
    case display::kShadow:
      grow = 3 * std::max(r.params[2], 0.01f) + 1;
      break;
    case display::kGlyph:
      grow = 0;
      break;
    case display::kInsetShadow:
    case display::kStroke:
    case display::kTriangle:
    case display::kImage:
      grow = 1;
      break;
    case display::kEffectSlot:
    case display::kBackdropBlur:
      return kNothing;
    default:
      break;
  }
  const float x0 = r.rect[0] - grow, y0 = r.rect[1] - grow;
  const float x1 = r.rect[0] + r.rect[2] + grow, y1 = r.rect[1] + r.rect[3] + grow;
  Box b{x0, y0, x1, y1};
  if (r.kind() == display::kGlyph && r.params[0] != 0) {
    // A turned glyph's quad turns about its centre.
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float c = std::cos(r.params[0]), s = std::sin(r.params[0]);
    b = kNothing;
    for (float x : {x0, x1})
      for (float y : {y0, y1}) {
        const float tx = cx + (x - cx) * c - (y - cy) * s, ty = cy + (x - cx) * s + (y - cy) * c;
        join(b, {tx, ty, tx, ty});
      }
  }
  return meet(b, r.clip);
}

struct Scope {
  uint32_t begin = 0, end = 0;
  int parent = -1;
  Box box = kNothing;
  float opacity = 1;
  bool additive = false;
};

struct Planner {
  std::span<const Instance> records;
  std::vector<Scope> scopes;
  std::vector<int> scope_at;  // the scope a record opens, else -1
  Plan out;

  // The draws of records [a, b) into a target that blends over, or adds when `adding`.
  std::vector<Draw> draws(uint32_t a, uint32_t b, bool adding) {
    std::vector<Draw> list;
    for (uint32_t i = a; i < b; ++i) {
      const Instance& r = records[i];
      const int kind = r.kind();
      if (kind == display::kLayerBegin) {
        const Scope& s = scopes[size_t(scope_at[i])];
        if (s.opacity <= 0 || empty(s.box)) {
          i = s.end;
          continue;
        }
        // In place, the scope's members follow; else they go to a group of their own.
        if (s.opacity == 1 && !s.additive && !adding && r.unclipped()) continue;
        Group g;
        g.box = {int32_t(s.box[0]), int32_t(s.box[1]), int32_t(s.box[2] - s.box[0]),
                 int32_t(s.box[3] - s.box[1])};
        g.additive = s.additive;
        g.draws = draws(i + 1, s.end, s.additive);
        Instance composite{};
        composite.rect = {float(g.box[0]), float(g.box[1]), float(g.box[2]), float(g.box[3])};
        composite.fill = {0, 0, 0, s.opacity};
        composite.params = {s.additive ? 1.0f : 0.0f, float(display::kLayerBegin), 0, 0};
        composite.clip = r.clip;
        composite.fade = r.fade;
        const int index = int(out.groups.size());
        out.groups.push_back(std::move(g));
        out.composites.push_back(composite);
        list.push_back(
            {display::kLayerBegin, uint32_t(records.size()) + uint32_t(index), 1, index});
        i = s.end;
        continue;
      }
      if (kind == display::kLayerEnd || kind == display::kEffectSlot) continue;
      const int page = kind == display::kImage ? int(r.params[0]) : -1;
      Draw* last = list.empty() ? nullptr : &list.back();
      if (last && last->kind == kind && last->page == page && last->first + last->count == i)
        ++last->count;
      else
        list.push_back({kind, i, 1, page});
    }
    return list;
  }
};

}  // namespace

std::expected<Plan, std::string> plan(std::span<const Instance> records, uint32_t width,
                                      uint32_t height) {
  Planner p{records, {}, std::vector<int>(records.size(), -1), {}};
  const Box window{0, 0, float(width), float(height)};
  std::vector<int> open;
  for (uint32_t i = 0; i < records.size(); ++i) {
    const Instance& r = records[i];
    const int kind = r.kind();
    if (kind == display::kLayerBegin) {
      if (r.params[2] > 0) return std::unexpected("blurred layers have no port");
      if (r.border[1] != 0) return std::unexpected("turned layers have no port");
      Scope s;
      s.begin = i;
      s.parent = open.empty() ? -1 : open.back();
      s.opacity = std::isnan(r.fill[3]) ? 0.0f : std::clamp(r.fill[3], 0.0f, 1.0f);
      s.additive = r.params[0] == 1;
      p.scope_at[i] = int(p.scopes.size());
      open.push_back(int(p.scopes.size()));
      p.scopes.push_back(s);
    } else if (kind == display::kLayerEnd) {
      if (open.empty()) return std::unexpected("a layer end without its layer");
      Scope& s = p.scopes[size_t(open.back())];
      open.pop_back();
      s.end = i;
      // The composite is clipped as the records are, and the group's pixels are whole.
      Box b = meet(meet(s.box, records[s.begin].clip), window);
      if (!empty(b)) {
        b = {std::floor(b[0]), std::floor(b[1]), std::ceil(b[2]), std::ceil(b[3])};
        s.box = b;
        if (s.parent >= 0) join(p.scopes[size_t(s.parent)].box, b);
      } else {
        s.box = kNothing;
      }
    } else if (!open.empty()) {
      if (const Box f = footprint(r); !empty(f)) join(p.scopes[size_t(open.back())].box, f);
    }
  }
  if (!open.empty()) return std::unexpected("a layer without its end");
  p.out.window = p.draws(0, uint32_t(records.size()), false);
  return std::move(p.out);
}

}  // namespace render_peer
