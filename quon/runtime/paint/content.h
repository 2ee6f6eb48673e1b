// Content painting: what the walk hands over for one node's content, the content colour and
// raster scale, the icon and image records, and the entry that paints a node's content in its
// fixed order (shape, image, icon, then the text with everything attached to it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quon/element/color.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint {

// The node's content fit: laid at its laid-out size times ratio, moved by offset (points).
struct ContentFit {
  float ratio = 1;
  std::array<float, 2> offset{};
};

// One node's geometry, clip and motion for its content this frame; device pixels unless said.
struct ContentPaint {
  std::optional<float> loop_sample;  // an extra icon turn (radians) for loops of kind 7
  std::optional<ContentFit> fit;
  std::optional<std::array<float, 4>> caret;      // the caret bar, x y w h, drawn last
  std::array<float, 2> origin{};                  // painted rectangle, left top
  std::array<float, 2> far{};                     // painted rectangle, right bottom
  std::array<float, 2> frame_min{}, frame_max{};  // the unsnapped frame on the placement grid
  std::array<float, 2> layout_size{};             // points, before any scale
  std::array<float, 4> radii{};                   // TL TR BR BL, negative: continuous
  float scale = 1;                                // own scale times inherited zoom
  float opacity = 1;
  float draw_progress = 1;
  std::array<float, 4> clip = kNoClip;
  std::array<float, 4> fade_widths{};
  float hover_amount = 0;
  bool keep_phase = false;
  uint8_t scale_motion = 0;  // ScaleMotion
};

// The working scale S' and raster scale R of icons and text; `another_frame` when a stepped
// raster scale asks the frame to be drawn again.
struct RasterScales {
  float working = 1;
  float raster = 1;
  bool another_frame = false;
};
RasterScales raster_scales(const ContentPaint& c);

// The straight content colour: the animated text colour when given, else the static one, moved
// toward the hover colour by the hover amount (all four channels).
Color content_colour(const Color& fixed, std::optional<Color> animated, std::optional<Color> hover,
                     float hover_amount);

// Where and how large an icon is drawn: its size s, raster size (whole pixels) and centred
// position; none when it is smaller than 0.0001 px.
struct IconPlace {
  float size = 0;
  uint32_t raster = 1;
  std::array<float, 2> position{};
};
std::optional<IconPlace> icon_place(const ContentPaint& c, float pixel_scale);

// The destination and crop of an image in its box, and where the image atlas keeps it.
struct ImageFit {
  std::array<float, 4> rect{};            // x y w h
  std::array<float, 4> crop{0, 0, 1, 1};  // u0 v0 u1 v1
};
struct ImageAtlasPlace {
  std::array<uint32_t, 4> texels{};  // x y w h
  uint64_t page = 0;
  bool premultiplied = false;
};
// The snap blend pixels are fitted with: 0 under a fit, else clamp(1 − 32 × |scale − 1|, 0, 1).
float image_snap_blend(const ContentPaint& c);
// The one image record; fill mode 2 leaves the corner radii as they are, any other caps each
// positive radius at half the destination's shorter side.
Instance image_record(const ImageFit& fit, const ImageAtlasPlace& place, uint8_t fit_mode,
                      const std::array<float, 4>& radii, float opacity,
                      const std::array<float, 4>& clip, const std::array<float, 4>& fade_widths);

// Paints the node's content into the runtime's paint list. `selection_ranges` are the current
// selection's per-node byte ranges; `painted_glyphs` counts every glyph that survives culling.
void paint_content(Core& rt, uint32_t node, const ContentPaint& content,
                   std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection,
                   uint64_t& painted_glyphs);

}  // namespace quon::runtime::paint
