// Offscreen render targets with their readback buffer, and PNG files of RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/gpu/gpu.h"

namespace quon::render {

struct Offscreen {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Buffer readback;
  uint32_t width = 0, height = 0;
  // Bytes between rows in the readback buffer: the width in 4-byte texels rounded up to the
  // 256-byte row alignment of texture-to-buffer copies.
  uint32_t padded_pitch = 0;

  static uint32_t pitch_for(uint32_t width) { return (width + 63) / 64 * 256; }

  static std::expected<Offscreen, gpu::Error> with_format(const gpu::Device& device, uint32_t width,
                                                          uint32_t height,
                                                          gpu::TextureFormat format);
  // Records a copy of the whole texture into `dst` (this target's readback buffer or one of
  // the same size) with the padded pitch.
  void copy_to(const gpu::CommandEncoder& encoder, const gpu::Buffer& dst) const;
};

// RGBA8 pixels (straight alpha, rows packed) as PNG bytes marked sRGB with the perceptual
// intent; none for an empty image, a byte count that is not width × height × 4 or an encoder
// failure.
std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height,
                                               std::span<const uint8_t> rgba);

// Writes RGBA8 pixels (rows packed) as a PNG marked sRGB with the perceptual intent. The
// file is written beside the target under a temporary name and renamed over it, so a failed
// write never leaves a truncated picture under the final name. Missing folders are made.
std::expected<void, std::string> write_png(const std::filesystem::path& path, uint32_t width,
                                           uint32_t height, std::span<const uint8_t> rgba);

}  // namespace quon::render
