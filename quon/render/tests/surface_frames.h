// Native surfaces with hand-made frames for the surface tests, the surface renderer drawing
// them into a float target read back as linear colour, and the Y'CbCr oracle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/media/native_surface.h"
#include "quon/render/surface_renderer.h"
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {

// A frame of CPU planes published on a new surface (or on `onto`).
std::shared_ptr<media::NativeSurfaceState> surface_with(
    media::SurfaceFrame frame, std::shared_ptr<media::NativeSurfaceState> onto = nullptr);
media::SurfaceFrame nv12_frame(uint32_t width, uint32_t height, std::vector<uint8_t> luma,
                               std::vector<uint8_t> chroma, media::PixelFormatKind layout,
                               bool bt709_matrix, bool bt709_transfer);
// BGRA bytes (premultiplied), sRGB transfer.
media::SurfaceFrame bgra_frame(uint32_t width, uint32_t height, std::vector<uint8_t> bgra);

// A draw of `surface` into `rect`, unclipped, at its natural size unless `natural` is false.
SurfaceDraw draw_of(std::shared_ptr<media::NativeSurfaceState> surface, std::array<float, 4> rect,
                    bool natural = true);

// Prepares `draws`, records all of them into one pass over a cleared `width` by `height`
// Rgba32Float target, submits through the renderer and reads the target back.
std::vector<std::array<float, 4>> draw_linear(RenderContext& t, surface::SurfaceRenderer& r,
                                              std::span<const SurfaceDraw> draws, uint32_t width,
                                              uint32_t height);

// Whether /usr/bin/python3 with numpy is there to run the oracle.
bool have_yuv_oracle();
// The oracle's RGB for each (y, cb, cr) sample; `spec` is "MATRIX RANGE TRANSFER".
std::vector<std::array<double, 3>> yuv_oracle(const std::string& spec,
                                              const std::vector<std::array<uint8_t, 3>>& samples);

// Whether /usr/bin/ffmpeg is there.
bool have_ffmpeg();
// ffmpeg's own conversion of an NV12 frame to non-linear R'G'B' in 0..1 (single-precision
// planar output, nearest chroma), one value per texel in row order; empty if ffmpeg failed.
std::vector<std::array<float, 3>> ffmpeg_nv12_rgb(uint32_t width, uint32_t height,
                                                  const std::vector<uint8_t>& luma,
                                                  const std::vector<uint8_t>& chroma,
                                                  bool bt709_matrix, bool full_range);

}  // namespace quon::render::testing
