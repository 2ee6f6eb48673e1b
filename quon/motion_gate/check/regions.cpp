// The pixel-region pass: the change scan over the grid's cells, the groups of events by frame
// and rule, the cells no element covers, their regions, and what is said of each.
#include "quon/motion_gate/check/regions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quon/motion_gate/check/painted.h"
#include "quon/motion_gate/check/raster.h"
#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check::regions {

namespace {

using paint::PaintVec;

// 0.08: a toe-corrected OKLab difference of this size is one unit.
constexpr float kCellUnit = 0.08f;

PaintVec cell_vector(const raster::Grid& grid, uint64_t i) {
  const auto& c = grid.cells[i];
  const float l = float(c[0]) / raster::kLabScale;
  const float lt = paint::toe(l);
  const float s = l > 0.0001f ? lt / l : 0.0f;
  return {lt / kCellUnit,
          float(c[1]) / raster::kLabScale * s / kCellUnit,
          float(c[2]) / raster::kLabScale * s / kCellUnit,
          0,
          0,
          0};
}

struct RuleOf {
  std::string_view rule;
  uint8_t excluding;
  std::vector<std::string_view> related;
};

const RuleOf& rule_of(std::string_view rule) {
  static const RuleOf kSnap{"snap",
                            MOVING | SNAP_EXEMPT,
                            {"snap", "fade-snap", "pop-in", "pop-out", "cut-exit", "jump",
                             "offset-jump", "appear-then-jump", "text-swap"}};
  static const RuleOf kFlash{"flash", MOVING | FLASH_EXEMPT, {"flash", "flicker"}};
  static const RuleOf kTwice{
      "changes-twice", MOVING | TWICE_EXEMPT, {"changes-twice", "stop-start"}};
  if (rule == "snap") return kSnap;
  if (rule == "flash") return kFlash;
  return kTwice;
}

bool input_within(const Recording& rec, uint64_t lo, uint64_t hi) {
  return std::any_of(rec.inputs.begin(), rec.inputs.end(),
                     [&](const auto& in) { return lo <= in.first && in.first <= hi; });
}

std::string hex_of(const raster::Grid& grid, uint64_t cell) {
  const auto c = grid.color(cell);
  return paint::Color{c[0], c[1], c[2], c[3]}.hex();
}

// The element changed between frames g − 1 and g.
bool element_changed(const Track& track, uint64_t g) {
  const Snap* a = g > 0 ? snap_at(track, g - 1) : nullptr;
  const Snap* b = snap_at(track, g);
  if (bool(a) != bool(b)) return true;
  if (a && (a->rect != b->rect || a->opacity != b->opacity)) return true;
  return paint_changed(track, g);
}

struct Key {
  uint64_t frame;
  std::string_view rule;
  friend auto operator<=>(const Key&, const Key&) = default;
};

}  // namespace

std::vector<std::optional<PaintVec>> cell_series(const Recording& rec, uint64_t cell) {
  std::vector<std::optional<PaintVec>> out(rec.frames);
  for (uint64_t f = rec.settle; f < rec.frames && f < rec.grids.size(); ++f) {
    const auto& g = rec.grids[f];
    if (g && cell < g->cells.size()) out[f] = cell_vector(*g, cell);
  }
  return out;
}

std::optional<size_t> top_element(const std::vector<Track>& tracks, uint64_t g, float x, float y) {
  std::optional<size_t> best;
  uint32_t best_z = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    const Track& track = tracks[t];
    const auto i = track.sample_at(g);
    if (!i || *i >= track.paints.size() || !track.paints[*i]) continue;
    const paint::Paint& p = *track.paints[*i];
    const bool paints = p.fill.a > 0.05f || p.border.a > 0.05f || p.text_color.a > 0.05f ||
                        p.shadow.a > 0.05f || p.gradient.a > 0.05f || p.outline.a > 0.05f ||
                        p.image;
    const Snap& s = track.samples[*i].second;
    const Rect& v = s.visible;
    const bool holds = v[0] <= x && x <= v[0] + v[2] && v[1] <= y && y <= v[1] + v[3];
    if (!paints || !holds || !(s.opacity > 0.02f)) continue;
    if (!best || p.z >= best_z) {
      best = t;
      best_z = p.z;
    }
  }
  return best;
}

std::vector<Finding> regions(const Recording& rec, const std::set<size_t>& loops,
                             const std::vector<Finding>& findings) {
  std::vector<Finding> out;
  if (rec.grids.empty() || rec.grids.size() < rec.frames) return out;
  if (std::any_of(rec.grids.begin(), rec.grids.end(), [](const auto& g) { return !g; })) return out;
  const uint64_t cols = rec.grids[0]->cols, rows = rec.grids[0]->rows;
  const uint64_t cells = cols * rows;
  const series::Settings settings = painted::settings(rec, 0.06f);
  const float trigger = std::fmin(settings.snap, settings.flash);

  // The change scan, frame by frame: which cells cross the trigger at all.
  std::vector<bool> crossed(cells, false);
  if (cells > 0 && rec.frames >= 2) {
    for (uint64_t k = 0; k + 1 < rec.frames; ++k) {
      const raster::Grid& a = *rec.grids[k];
      const raster::Grid& b = *rec.grids[k + 1];
      if (&a == &b) continue;
      for (uint64_t i = 0; i < cells && i < a.cells.size() && i < b.cells.size(); ++i) {
        if (crossed[i] || a.cells[i] == b.cells[i]) continue;
        crossed[i] = paint::distance(cell_vector(a, i), cell_vector(b, i)) >= trigger;
      }
    }
  }
  std::map<Key, std::vector<std::pair<uint64_t, series::Event>>> groups;
  const series::Weight unit = [](uint64_t) { return 1.0f; };
  for (uint64_t i = 0; i < cells; ++i) {
    if (!crossed[i]) continue;
    for (const series::Event& e : series::events(cell_series(rec, i), settings, unit))
      groups[{e.frame, e.rule}].emplace_back(i, e);
  }

  std::vector<std::string> short_names;
  short_names.reserve(rec.tracks.size());
  for (const Track& t : rec.tracks)
    short_names.push_back(short_key(t.name));
  std::unordered_map<uint64_t, Mask> masks;
  const auto mask_at = [&](uint64_t f) -> const Mask& {
    auto it = masks.find(f);
    if (it == masks.end()) it = masks.emplace(f, cover(rec, loops, f)).first;
    return it->second;
  };
  const auto has = [&](uint64_t f, uint64_t cell, uint8_t bits) {
    const Mask& m = mask_at(f);
    return cell < m.cells.size() && (m.cells[cell] & bits);
  };

  for (const auto& [key, pairs] : groups) {
    const uint64_t frame = key.frame;
    const RuleOf& of = rule_of(key.rule);
    if (frame <= rec.settle || frame == 0) continue;
    if (input_within(rec, frame - 1, frame)) continue;
    if (painted::after_load(rec, frame)) continue;
    if (key.rule == "snap" && frame < rec.instant.size() && rec.instant[frame]) continue;

    std::unordered_map<uint64_t, series::Event> surviving;
    for (const auto& [cell, e] : pairs) {
      if (key.rule != "flash" && has(frame, cell, CHANGED)) continue;
      const uint64_t lo = std::min(frame, std::max<uint64_t>(e.from, 1));
      const uint64_t hi = std::max(frame, e.to);
      bool excluded = false;
      for (uint64_t f = lo; f <= hi && !excluded; ++f)
        excluded = has(f, cell, of.excluding);
      if (excluded) continue;
      if (key.rule == "changes-twice" && input_within(rec, e.from, e.to)) continue;
      surviving.insert_or_assign(cell, e);
    }
    std::vector<uint64_t> order;
    order.reserve(surviving.size());
    for (const auto& [cell, e] : surviving)
      order.push_back(cell);
    std::sort(order.begin(), order.end());

    std::unordered_set<uint64_t> visited;
    for (uint64_t start : order) {
      if (!visited.insert(start).second) continue;
      std::vector<uint64_t> region{start}, stack{start};
      while (!stack.empty()) {
        const uint64_t c = stack.back();
        stack.pop_back();
        const uint64_t col = c % cols, row = c / cols;
        std::array<std::optional<uint64_t>, 4> near{};
        if (col > 0) near[0] = c - 1;
        if (col + 1 < cols) near[1] = c + 1;
        if (c >= cols) near[2] = c - cols;
        if (row + 1 < rows) near[3] = c + cols;
        for (const auto& n : near) {
          if (!n || !surviving.contains(*n) || !visited.insert(*n).second) continue;
          region.push_back(*n);
          stack.push_back(*n);
        }
      }
      if (region.size() < 2) continue;

      uint64_t c0 = cols, c1 = 0, r0 = rows, r1 = 0;
      for (uint64_t c : region) {
        c0 = std::min(c0, c % cols), c1 = std::max(c1, c % cols);
        r0 = std::min(r0, c / cols), r1 = std::max(r1, c / cols);
      }
      const float cell = raster::kCell;
      const Rect rect{float(c0) * cell, float(r0) * cell, float(c1 - c0 + 1) * cell,
                      float(r1 - r0 + 1) * cell};

      if (!findings.empty() && !rec.tracks.empty()) {
        const bool explained = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
          if (std::find(of.related.begin(), of.related.end(), f.rule) == of.related.end())
            return false;
          if (f.frame + 1 < frame || f.frame > frame + 1) return false;
          for (size_t t = 0; t < rec.tracks.size(); ++t) {
            if (short_names[t] != f.element) continue;
            for (uint64_t g : {frame - 1, frame}) {
              const Snap* s = snap_at(rec.tracks[t], g);
              if (s && painted::overlap(s->visible, rect) > 0) return true;
            }
          }
          return false;
        });
        if (explained) continue;
      }

      uint64_t rep = region[0];
      for (uint64_t c : region)
        if (std::strong_order(surviving.at(c).size, surviving.at(rep).size) >= 0) rep = c;
      const series::Event& e = surviving.at(rep);
      const std::string colours =
          key.rule == "snap"
              ? fmt::format("{} → {}", hex_of(*rec.grids[frame - 1], rep),
                            hex_of(*rec.grids[frame], rep))
              : fmt::format("{} → {} → {}", hex_of(*rec.grids[e.from], rep),
                            hex_of(*rec.grids[frame], rep), hex_of(*rec.grids[e.to], rep));

      const float cx = rect[0] + rect[2] / 2, cy = rect[1] + rect[3] / 2;
      const auto a = top_element(rec.tracks, frame - 1, cx, cy);
      const auto b = top_element(rec.tracks, frame, cx, cy);
      std::optional<size_t> owner;
      if (a && element_changed(rec.tracks[*a], frame))
        owner = a;
      else if (b && element_changed(rec.tracks[*b], frame))
        owner = b;
      else
        owner = a ? a : b;
      const std::string element =
          fmt::format("{} (pixels)", owner ? short_names[*owner] : std::string("window"));
      out.push_back(
          {element,
           fmt::format("{} cells ({:.0f}×{:.0f} pt at {:.0f},{:.0f}) {} over frames {}–{}",
                       region.size(), rect[2], rect[3], rect[0], rect[1], colours, e.from, e.to),
           of.rule, frame});
    }
  }
  return out;
}

}  // namespace quon::motion_gate::check::regions
