// The paint list record: eight four-lane attributes, 128 bytes, uploaded to the GPU as is. The
// paint build writes it and the renderer reads it; this header is the one definition of both
// sides, with the layer-scope records and the folding of trivial scopes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quon::media {
struct NativeSurfaceState;
}  // namespace quon::media

namespace quon::display {

// The record kind, stored in params.y as a whole number.
enum Kind : uint8_t {
  kRoundedRect = 0,  // rounded rectangle with an optional border ring
  kShadow = 1,       // Gaussian rounded-rectangle shadow
  kGlyph = 2,        // glyph or monochrome icon from the glyph atlas
  kInsetShadow = 3,
  kGradient = 4,  // vertical two-colour gradient
  kStroke = 5,    // stroke segment of a vector shape
  kTriangle = 6,  // filled triangle of a vector shape
  kImage = 7,     // RGBA image from the image atlas
  kLayerBegin = 8,
  kLayerEnd = 9,
  kDashedBorder = 10,
  kGradientStop = 11,  // one segment between two stops of a radial or angled gradient
  kEffectSlot = 12,    // a place in the stream for an effect; covers no pixels
  kBackdropBlur = 13,  // a place where the renderer draws the blurred backdrop
};

// The clip of a record that is not clipped (the runtime's unbounded box); folding recognises it
// by exact comparison. The header stays free of the runtime's types so the renderer can take it.
inline constexpr std::array<float, 4> kNoClip{-1'000'000.0f, -1'000'000.0f, 1'000'000.0f,
                                              1'000'000.0f};

// The options of a layer scope's opening record.
struct LayerSpec {
  float opacity = 1;
  float blur = 0;           // device pixels, 0 to 64
  float corner_radius = 0;  // of the composite's clip, all four corners
  bool additive = false;    // members add up (plus-lighter)
};

// Geometry and clip lanes are absolute window device pixels, also inside layer scopes; colours
// are premultiplied. What each lane holds depends on the kind:
//   0 rounded rect  rect box; radii TL TR BR BL (negative: continuous corner); fill interior;
//                   border ring; params.x ring width, params.z softness; uv band window (z < 0)
//   1 shadow        rect shadow box; radii.x corner, radii.w hole corner; fill colour;
//                   params.z sigma; uv hole (z > 0: xy offset, zw size) or band window (z < 0)
//   2 glyph         rect quad; fill colour; params.x rotation, params.z the text system's atlas
//                   page (pages count from 1, 0 names no page), params.w coverage exponent;
//                   uv.xy texel origin, uv.zw footprint when the quad is scaled
//   3 inset shadow  rect, radii element box; fill colour; params.x spread, params.z sigma;
//                   uv.xy offset
//   4 gradient      rect, radii; fill top, border ring top, uv bottom colour; params.x ring
//                   width, params.z softness
//   5 stroke        rect bounds; radii.xy a, radii.zw b; fill colour; params.x half width,
//                   params.z > 0.5 round caps
//   6 triangle      rect bounds; radii.xy a, radii.zw b, uv.xy c; fill; params.x edge bits
//   7 image         rect, radii; fill.a opacity; params.x image page, params.z > 0.5
//                   premultiplied texels, params.w 1; uv texel rectangle (x, y, w, h)
//   8 layer begin   rect bounds; fill.a opacity; border.y turn angle, border.zw pivot;
//                   params.x additive, params.z blur, params.w cached layer (identity in radii
//                   and uv as 16-bit parts); clip and fade apply to the composite
//   9 layer end     all zero but the kind
//  10 dashed ring   rect, radii; fill top, border bottom; params.x width, params.z softness;
//                   uv dash, gap, phase
//  11 stop segment  rect, radii; fill at t0, border at t1; params.x t0, params.w t1 (+2: open
//                   boundary), params.z softness; uv radial (z > 0) or direction (z = 0)
//  12 effect slot   rect, radii element; fill (0, 0, 0, 1); border.xy spring index halves;
//                   params.x flag, params.z size, params.w device scale; uv effect parameters
//  13 backdrop blur rect, radii; fill.a opacity; params.x radius, params.w device scale
// Lanes a kind does not name are zero; an unclipped record carries kNoClip and zero fades.
struct Instance {
  std::array<float, 4> rect{};
  std::array<float, 4> radii{};
  std::array<float, 4> fill{};
  std::array<float, 4> border{};
  std::array<float, 4> params{};
  std::array<float, 4> uv{};
  std::array<float, 4> clip{};
  std::array<uint32_t, 4> fade{};

  // Byte-for-byte equality: -0.0 and 0.0 differ, and so do two NaNs with different bits.
  friend bool operator==(const Instance& a, const Instance& b);

  // params.y as a kind; values that are no whole kind give 255.
  uint8_t kind() const;
  bool unclipped() const { return clip == kNoClip && fade == std::array<uint32_t, 4>{}; }

  // The record that opens a layer scope; clip is (left, top, right, bottom).
  static Instance begin_layer(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                              const LayerSpec& spec);
  // The opening record of a turned scope: opacity 1, the angle in radians and the pivot.
  static Instance turned(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                         float angle, float pivot_x, float pivot_y);
  // The record that closes a scope.
  static Instance end_layer_record();
  // Rounds the record's clip corners by the radii (top-left, top-right, bottom-right,
  // bottom-left; negative: continuous).
  void round_clip_corners(const std::array<float, 4>& corner_radii);
};
static_assert(sizeof(Instance) == 128);

// A native surface (video frame and the like) drawn between records: the number of records
// before it in the stream, its box, clip, fade words and opacity.
struct SurfaceDraw {
  uint32_t position = 0;
  std::array<float, 4> rect{};   // x, y, width, height, device pixels
  std::array<float, 4> radii{};  // TL TR BR BL, negative: continuous
  std::array<float, 4> clip = kNoClip;
  std::array<uint32_t, 4> fade{};
  float opacity = 1;
  uint64_t surface = 0;  // the surface's identity
  // Holds the surface alive until the frame is drawn.
  std::shared_ptr<quon::media::NativeSurfaceState> state;
  // The surface's fit and mode settings, copied for the renderer.
  uint16_t fit = 0;
  uint8_t fit_mode = 0;
  uint8_t mode = 0;

  bool unclipped() const { return clip == kNoClip && fade == std::array<uint32_t, 4>{}; }
};

// A system material the window shows behind its content at a node's box, in device pixels of
// the window surface (origin at the top left).
struct MaterialDraw {
  float x = 0, y = 0, width = 0, height = 0;
  uint64_t id = 0;         // the node's id, stable from frame to frame
  float radius = 0;        // at most half the shorter side
  float alpha = 1;         // the node's effective opacity
  uint8_t legacy = 0;      // bit 0: the visual-effect material rather than glass
  uint8_t continuous = 0;  // bit 0: continuous corners
  friend bool operator==(const MaterialDraw&, const MaterialDraw&) = default;
};

// An open layer scope: the node that opened it, the index of its layer record in the paint
// list and the length of the surface list at that moment.
struct LayerScope {
  uint64_t owner = 0;
  uint32_t begin = 0;
  uint32_t surfaces = 0;
};

// Closes the innermost scope, whose opening record is list[begin]: a scope holding at most one
// plain record or surface draw is folded into it (the opening record disappears), any other
// gets its closing record. spring_ids, when it has an entry at begin, stays aligned. A begin
// outside the list stops the program.
void end_layer(std::vector<Instance>& list, std::vector<SurfaceDraw>& surfaces,
               std::vector<uint32_t>& spring_ids, uint32_t begin, uint32_t surfaces_at_begin);

}  // namespace quon::display
