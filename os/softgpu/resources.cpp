// Texture storage and the copy operations.
#include "os/softgpu/resources.h"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace os::softgpu {

Texture::Texture(Format format, Extent3d size, uint32_t mip_levels)
    : format_(format), size_(size), texel_size_(texel_bytes(format)) {
  // Formats without a byte layout are stored as 4-byte texels nobody can read out.
  if (texel_size_ == 0) texel_size_ = 4;
  levels_.resize(std::max(mip_levels, 1u));
  for (uint32_t level = 0; level < levels_.size(); ++level) {
    Extent3d s = level_size(level);
    levels_[level].resize(size_t{s.width} * s.height * s.depth_or_layers * texel_size_);
  }
}

namespace {

std::expected<void, std::string> check_region(const Texture& t, TextureLocation at,
                                              Extent3d extent) {
  if (at.mip_level >= t.mip_level_count()) {
    return std::unexpected(
        fmt::format("mip level {} of a texture with {} levels", at.mip_level, t.mip_level_count()));
  }
  Extent3d s = t.level_size(at.mip_level);
  if (uint64_t{at.origin.x} + extent.width > s.width ||
      uint64_t{at.origin.y} + extent.height > s.height ||
      uint64_t{at.origin.z} + extent.depth_or_layers > s.depth_or_layers) {
    return std::unexpected(
        fmt::format("a copy of {}x{}x{} at ({}, {}, {}) falls outside a {}x{}x{} texture",
                    extent.width, extent.height, extent.depth_or_layers, at.origin.x, at.origin.y,
                    at.origin.z, s.width, s.height, s.depth_or_layers));
  }
  if (texel_bytes(t.format()) == 0) {
    return std::unexpected(fmt::format("{} texels cannot be copied", format_name(t.format())));
  }
  return {};
}

// The buffer side of a texture copy: the span each row occupies, checked against the buffer.
struct RowWalk {
  uint64_t row_bytes;
  uint64_t bytes_per_row;
  uint64_t bytes_per_image;
};

std::expected<RowWalk, std::string> walk_rows(const Texture& t, BufferLayout layout,
                                              Extent3d extent, uint64_t buffer_size) {
  RowWalk w;
  w.row_bytes = uint64_t{extent.width} * texel_bytes(t.format());
  w.bytes_per_row = layout.bytes_per_row == 0 ? w.row_bytes : layout.bytes_per_row;
  if (extent.height > 1 && w.bytes_per_row < w.row_bytes) {
    return std::unexpected(fmt::format("{} bytes per row is less than a row of {} bytes",
                                       w.bytes_per_row, w.row_bytes));
  }
  uint64_t rows_per_image = layout.rows_per_image == 0 ? extent.height : layout.rows_per_image;
  if (rows_per_image < extent.height) {
    return std::unexpected(fmt::format("{} rows per image is less than the copy's {} rows",
                                       rows_per_image, extent.height));
  }
  w.bytes_per_image = w.bytes_per_row * rows_per_image;
  if (extent.width == 0 || extent.height == 0 || extent.depth_or_layers == 0) return w;
  uint64_t end = layout.offset + w.bytes_per_image * (extent.depth_or_layers - 1) +
                 w.bytes_per_row * (extent.height - 1) + w.row_bytes;
  if (end > buffer_size) {
    return std::unexpected(
        fmt::format("a texture copy needs {} bytes of a {}-byte buffer", end, buffer_size));
  }
  return w;
}

}  // namespace

std::expected<void, std::string> copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset,
                                                       Buffer& dst, uint64_t dst_offset,
                                                       uint64_t size) {
  if (src_offset > src.size() || size > src.size() - src_offset || dst_offset > dst.size() ||
      size > dst.size() - dst_offset) {
    return std::unexpected(
        fmt::format("a {}-byte copy from offset {} of {} bytes to offset {} "
                    "of {} bytes falls outside a buffer",
                    size, src_offset, src.size(), dst_offset, dst.size()));
  }
  std::memmove(dst.bytes().data() + dst_offset, src.bytes().data() + src_offset, size);
  return {};
}

std::expected<void, std::string> copy_bytes_to_texture(std::span<const std::byte> src,
                                                       BufferLayout layout, Texture& dst,
                                                       TextureLocation at, Extent3d extent) {
  if (auto ok = check_region(dst, at, extent); !ok) return ok;
  auto walk = walk_rows(dst, layout, extent, src.size());
  if (!walk) return std::unexpected(walk.error());
  for (uint32_t z = 0; z < extent.depth_or_layers; ++z) {
    for (uint32_t y = 0; y < extent.height; ++y) {
      const std::byte* from =
          src.data() + layout.offset + z * walk->bytes_per_image + y * walk->bytes_per_row;
      std::memcpy(dst.texel(at.mip_level, at.origin.x, at.origin.y + y, at.origin.z + z), from,
                  walk->row_bytes);
    }
  }
  return {};
}

std::expected<void, std::string> copy_texture_to_bytes(const Texture& src, TextureLocation at,
                                                       std::span<std::byte> dst,
                                                       BufferLayout layout, Extent3d extent) {
  if (auto ok = check_region(src, at, extent); !ok) return ok;
  auto walk = walk_rows(src, layout, extent, dst.size());
  if (!walk) return std::unexpected(walk.error());
  for (uint32_t z = 0; z < extent.depth_or_layers; ++z) {
    for (uint32_t y = 0; y < extent.height; ++y) {
      std::byte* to =
          dst.data() + layout.offset + z * walk->bytes_per_image + y * walk->bytes_per_row;
      std::memcpy(to, src.texel(at.mip_level, at.origin.x, at.origin.y + y, at.origin.z + z),
                  walk->row_bytes);
    }
  }
  return {};
}

std::expected<void, std::string> copy_texture_to_texture(const Texture& src, TextureLocation src_at,
                                                         Texture& dst, TextureLocation dst_at,
                                                         Extent3d extent) {
  if (texel_bytes(src.format()) != texel_bytes(dst.format())) {
    return std::unexpected(fmt::format("a copy from {} to {} texels", format_name(src.format()),
                                       format_name(dst.format())));
  }
  if (auto ok = check_region(src, src_at, extent); !ok) return ok;
  if (auto ok = check_region(dst, dst_at, extent); !ok) return ok;
  size_t row = size_t{extent.width} * texel_bytes(src.format());
  for (uint32_t z = 0; z < extent.depth_or_layers; ++z) {
    for (uint32_t y = 0; y < extent.height; ++y) {
      std::memmove(
          dst.texel(dst_at.mip_level, dst_at.origin.x, dst_at.origin.y + y, dst_at.origin.z + z),
          src.texel(src_at.mip_level, src_at.origin.x, src_at.origin.y + y, src_at.origin.z + z),
          row);
    }
  }
  return {};
}

}  // namespace os::softgpu
