// Text flight capture: before the tree changes, the departing texts' glyphs as they are drawn
// now, the arrivals of destinations the commit is still to build, and the old text origins of
// launches.
#include <algorithm>

#include "quon/runtime/apply/apply.h"
#include "quon/runtime/core.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/text_extent.h"
#include "quon/runtime/turn.h"

namespace quon::runtime::settle {

namespace {

std::optional<uint32_t> first_named(const std::vector<Node>& nodes, std::string_view path) {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (motion::flight::selects(path, nodes[i].key_path, nodes[i].flight)) return uint32_t(i);
  return std::nullopt;
}

// Whether the element a flight lands on is still to be built: no node names it, or only
// nodes on their way out do.
bool still_to_build(const Core& rt, std::string_view path) {
  for (const Node& n : rt.nodes) {
    if (!motion::flight::selects(path, n.key_path, n.flight)) continue;
    if (!rt.scene.leaving(n.id, n.scene_slot)) return false;
  }
  return true;
}

bool has_text(const Node& n) {
  return n.text_layout && n.text && !n.text_layout->lines.empty();
}

}  // namespace

std::vector<display::Instance> flight_glyph_instances(std::span<const text::GlyphQuad> glyphs,
                                                      const motion::FRect& visible, float scale,
                                                      const Color& colour, bool srgb) {
  std::vector<display::Instance> out;
  out.reserve(4);
  float band_top = visible[1] * scale, band_bottom = (visible[1] + visible[3]) * scale;
  std::array<float, 4> clip{visible[0] * scale, band_top, (visible[0] + visible[2]) * scale,
                            band_bottom};
  std::array<float, 4> c = paint::blend::premul({colour.r, colour.g, colour.b, colour.a}, srgb, 1);
  for (const text::GlyphQuad& q : glyphs) {
    if (q.image != 0) continue;  // only atlas glyphs fly
    if (!(q.y < band_bottom && q.y + q.height > band_top)) continue;
    out.push_back(paint::blend::glyph(q, c, clip, {}));
  }
  return out;
}

void capture_text_flights(Core& rt, std::vector<motion::FlightRequest>& flight_requests,
                          std::vector<motion::LaunchRequest>& launch_requests) {
  std::vector<motion::FlightRequest> requests = std::move(flight_requests);
  std::vector<motion::LaunchRequest> launch_list = std::move(launch_requests);
  flight_requests.clear();
  launch_requests.clear();
  std::vector<text::GlyphQuad> glyphs;
  for (motion::FlightRequest& r : requests) {
    auto index = first_named(rt.nodes, r.from);
    const auto drawn = index ? drawn_box(rt, *index) : std::nullopt;
    if (!drawn || !has_text(rt.nodes[*index])) continue;
    const Node& n = rt.nodes[*index];
    auto extent = settle::text_extent(n, *drawn, rt.scale);
    if (!extent) continue;
    Box clip = turn::screen_clip_of(*index, rt.paint_state.placements, rt.paint_state.turns);
    float x0 = std::max({extent->origin[0], clip.x0 / rt.scale, 0.0f});
    float y0 = std::max({extent->origin[1], clip.y0 / rt.scale, 0.0f});
    float x1 = std::min({extent->origin[0] + extent->size[0], clip.x1 / rt.scale, rt.viewport[0]});
    float y1 = std::min({extent->origin[1] + extent->size[1], clip.y1 / rt.scale, rt.viewport[1]});
    if (extent->size[0] <= 0 || !(x1 > x0) || !(y1 > y0)) continue;
    motion::FRect visible{x0, y0, x1 - x0, y1 - y0};
    glyphs.clear();
    const Color& c = n.text->color;
    rt.text->set_glyph_inks(text::Color{c.r, c.g, c.b, c.a}, n.text->spans);
    rt.text->glyphs_in_band(*n.text_layout, extent->glyph_origin[0] * rt.scale,
                            extent->glyph_origin[1] * rt.scale, false, glyphs, rt.scale,
                            -kUnbounded, kUnbounded);
    std::vector<display::Instance> instances = settle::flight_glyph_instances(
        glyphs, visible, rt.scale, n.text->color, rt.settle_state.encode_srgb);
    motion::FRect from{extent->origin[0], extent->origin[1], extent->size[0], extent->size[1]};
    // The commit that builds the destination starts it where the departing text is now.
    if (still_to_build(rt, r.to))
      apply::queue_flight_arrival(rt, {r.to, {extent->glyph_origin[0], extent->glyph_origin[1]}});
    motion::TextFlight f = motion::TextFlight::make(std::move(r.from), std::move(r.to), from, from,
                                                    std::move(instances), rt.scale, rt.motion_time);
    f.source_clip = visible;
    settle::own(rt).text_flights.push_back(std::move(f));
  }
  for (motion::LaunchRequest& r : launch_list) {
    auto index = first_named(rt.nodes, r.key);
    const auto drawn = index ? drawn_box(rt, *index) : std::nullopt;
    if (!drawn || !has_text(rt.nodes[*index])) continue;
    auto extent = settle::text_extent(rt.nodes[*index], *drawn, rt.scale);
    if (!extent) continue;
    settle::own(rt).flight_launches.push_back({std::move(r.target), extent->glyph_origin});
  }
}

}  // namespace quon::runtime::settle
