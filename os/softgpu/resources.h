// Buffers and textures of the soft GPU: plain memory in the program's address space, and the
// copies between them with texel-block layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "os/softgpu/format.h"

namespace os::softgpu {

class Buffer {
 public:
  explicit Buffer(uint64_t size) : bytes_(size) {}
  uint64_t size() const { return bytes_.size(); }
  std::span<std::byte> bytes() { return bytes_; }
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_{};
};

struct Extent3d {
  uint32_t width = 1, height = 1, depth_or_layers = 1;
};

struct Origin3d {
  uint32_t x = 0, y = 0, z = 0;
};

class Texture {
 public:
  // Texels start zeroed. The format must have a byte layout unless it is only ever rendered to.
  Texture(Format format, Extent3d size, uint32_t mip_levels);

  Format format() const { return format_; }
  Extent3d size() const { return size_; }
  uint32_t mip_level_count() const { return static_cast<uint32_t>(levels_.size()); }
  // The size of one mip level (layers stay as they are).
  Extent3d level_size(uint32_t level) const {
    return {std::max(size_.width >> level, 1u), std::max(size_.height >> level, 1u),
            size_.depth_or_layers};
  }
  // Bytes between rows of a level (tightly packed).
  size_t row_pitch(uint32_t level) const { return level_size(level).width * texel_size_; }
  // Bytes of one texel as stored.
  size_t texel_size() const { return texel_size_; }
  std::byte* texel(uint32_t level, uint32_t x, uint32_t y, uint32_t layer) {
    Extent3d s = level_size(level);
    return levels_[level].data() + ((size_t{layer} * s.height + y) * s.width + x) * texel_size_;
  }
  const std::byte* texel(uint32_t level, uint32_t x, uint32_t y, uint32_t layer) const {
    return const_cast<Texture*>(this)->texel(level, x, y, layer);
  }

  Vec4 load(uint32_t level, uint32_t x, uint32_t y, uint32_t layer = 0) const {
    return load_texel(format_, texel(level, x, y, layer));
  }
  void store(uint32_t level, uint32_t x, uint32_t y, uint32_t layer, Vec4 value) {
    store_texel(format_, value, texel(level, x, y, layer));
  }

 private:
  Format format_{};
  Extent3d size_{};
  size_t texel_size_{};
  std::vector<std::vector<std::byte>> levels_{};
};

// Where a copy meets a buffer: rows of bytes_per_row bytes, images of rows_per_image rows.
struct BufferLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;  // 0: the copy's height
};

struct TextureLocation {
  uint32_t mip_level = 0;
  Origin3d origin{};
};

// Copies fail, without writing anything, when a region falls outside its resource.
std::expected<void, std::string> copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset,
                                                       Buffer& dst, uint64_t dst_offset,
                                                       uint64_t size);
std::expected<void, std::string> copy_bytes_to_texture(std::span<const std::byte> src,
                                                       BufferLayout layout, Texture& dst,
                                                       TextureLocation at, Extent3d extent);
std::expected<void, std::string> copy_texture_to_bytes(const Texture& src, TextureLocation at,
                                                       std::span<std::byte> dst,
                                                       BufferLayout layout, Extent3d extent);
std::expected<void, std::string> copy_texture_to_texture(const Texture& src, TextureLocation src_at,
                                                         Texture& dst, TextureLocation dst_at,
                                                         Extent3d extent);

}  // namespace os::softgpu
