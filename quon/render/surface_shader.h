// The surface shader: draws one native-surface frame (BGRA or NV12 planes) into its element's
// box, with orientation, mirroring, area filtering when shrunk, rounded corners, the soft clip
// and opacity; its WGSL text, its uniform block and the soft-GPU port that runs it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quon::render::surface {

// The uniform block, nine four-lane vectors.
struct SurfaceUniforms {
  std::array<float, 4> viewport{};  // target width, height; origin x, y
  std::array<float, 4> node{};      // the draw rectangle
  std::array<float, 4> image{};     // the displayed image's rectangle
  std::array<float, 4> radii{};     // TL, TR, BR, BL
  std::array<float, 4> clip{};      // left, top, right, bottom
  std::array<uint32_t, 4> fade{};   // packed edge fades, offsets, clip-corner code
  std::array<float, 4> color{};     // layout code, matrix, transfer code, opacity
  std::array<float, 4> sampling{};  // exact-texel flag, buffer width, height, mirror flag
  std::array<float, 4> orient{};    // a, b, c, d
};
static_assert(sizeof(SurfaceUniforms) == 144);

// The clip maths followed by the surface program: the text of the "video" module.
const std::string& shader_source();

// Registers the ports of "vs" and "fs"; idempotent.
void register_ports();

}  // namespace quon::render::surface
