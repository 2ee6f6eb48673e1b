// Command encoding: the command buffer is made on first use and counted as recording until
// finished; copies and clears go through one blit encoder kept open between them, which a
// pass closes.
#include "quon/gpu/metal/encode.h"

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/format.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {
namespace {

const TextureRecord& texture_of(const gpu::Texture& t) {
  return *backend::as<MetalTexture>(t.impl(), "a Metal texture").record;
}

// The bytes from one row, and from one image, to the next of a buffer side of a texture copy;
// a zero pitch in `layout` means tightly packed.
struct Pitch {
  uint32_t row;
  uint64_t image;
};

Pitch pitch_of(const TexelCopyBufferLayout& layout, const TextureRecord& t, Extent3d size) {
  uint32_t texel = bytes_per_texel(t.desc.format);
  if (texel == 0) base::fatal("a copyable color format");
  uint32_t row = layout.bytes_per_row ? layout.bytes_per_row : size.width * texel;
  uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
  return {row, uint64_t{row} * rows};
}

}  // namespace

void refuse(std::string_view what) {
  base::fatal(fmt::format("Quon's Metal backend doesn't support {}{}", what, kStandardAdvice));
}

MetalEncoder::~MetalEncoder() {
  close_blit();
  if (buffer) --shared->recording;
}

os::metal::CommandBuffer& MetalEncoder::command_buffer() {
  if (finished) base::fatal("a command encoder used after finish");
  if (!buffer) {
    buffer = shared->queue->command_buffer_with_unretained_references();
    if (!buffer) base::fatal("a Metal command buffer");
    ++shared->recording;
  }
  return *buffer;
}

os::metal::BlitCommandEncoder& MetalEncoder::blit_encoder() {
  os::metal::CommandBuffer& cb = command_buffer();
  if (!blit) {
    blit = cb.blit_command_encoder();
    if (!blit) base::fatal("a Metal blit encoder");
  }
  return *blit;
}

void MetalEncoder::close_blit() {
  if (!blit) return;
  blit->end_encoding();
  blit = nullptr;
}

// The store a command reads or writes now; later renames leave it to this command.
std::shared_ptr<BufferRaw> MetalEncoder::store(const backend::Buffer& b, bool destination) {
  MetalBuffer& buffer = buffer_of(b);
  if (destination) buffer.store->pinned = true;
  auto raw = buffer.current();
  keep.push_back(raw);
  return raw;
}

void MetalEncoder::copy_buffer_to_buffer(const backend::Buffer& src, uint64_t src_offset,
                                         const backend::Buffer& dst, uint64_t dst_offset,
                                         uint64_t size) {
  if (size == 0) return;
  std::lock_guard lock(mutex);
  auto from = store(src, false);
  auto to = store(dst, true);
  blit_encoder().copy_buffer_to_buffer(*from->buffer, src_offset, *to->buffer, dst_offset, size);
}

void MetalEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& src,
                                          const TexelCopyTextureInfo& dst, Extent3d size) {
  if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
  std::lock_guard lock(mutex);
  auto from = store(src.buffer.impl(), false);
  const TextureRecord& t = texture_of(dst.texture);
  keep.push_back(t.raw);
  const auto [row, image] = pitch_of(src.layout, t, size);
  auto& blit = blit_encoder();
  for (uint32_t i = 0; i < size.depth_or_layers; ++i)
    blit.copy_buffer_to_texture(*from->buffer, src.layout.offset + image * i, row, 0,
                                {size.width, size.height, 1}, *t.raw, dst.origin.z + i,
                                dst.mip_level, {dst.origin.x, dst.origin.y, 0});
}

void MetalEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& src,
                                          const TexelCopyBufferInfo& dst, Extent3d size) {
  if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
  std::lock_guard lock(mutex);
  const TextureRecord& t = texture_of(src.texture);
  keep.push_back(t.raw);
  auto to = store(dst.buffer.impl(), true);
  const auto [row, image] = pitch_of(dst.layout, t, size);
  auto& blit = blit_encoder();
  for (uint32_t i = 0; i < size.depth_or_layers; ++i)
    blit.copy_texture_to_buffer(*t.raw, src.origin.z + i, src.mip_level,
                                {src.origin.x, src.origin.y, 0}, {size.width, size.height, 1},
                                *to->buffer, dst.layout.offset + image * i, row, 0);
}

void MetalEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& src,
                                           const TexelCopyTextureInfo& dst, Extent3d size) {
  if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
  std::lock_guard lock(mutex);
  const TextureRecord& from = texture_of(src.texture);
  const TextureRecord& to = texture_of(dst.texture);
  keep.push_back(from.raw);
  keep.push_back(to.raw);
  auto& blit = blit_encoder();
  for (uint32_t i = 0; i < size.depth_or_layers; ++i)
    blit.copy_texture_to_texture(*from.raw, src.origin.z + i, src.mip_level,
                                 {src.origin.x, src.origin.y, 0}, {size.width, size.height, 1},
                                 *to.raw, dst.origin.z + i, dst.mip_level,
                                 {dst.origin.x, dst.origin.y, 0});
}

void MetalEncoder::clear_buffer(const backend::Buffer& b, uint64_t offset,
                                std::optional<uint64_t> size) {
  std::lock_guard lock(mutex);
  // Pinned even when nothing is cleared.
  auto to = store(b, true);
  uint64_t total = buffer_of(b).desc.size;
  uint64_t length = size.value_or(total > offset ? total - offset : 0);
  if (length == 0) return;
  blit_encoder().fill_buffer_zero(*to->buffer, offset, length);
}

void MetalEncoder::write_timestamp(const backend::QuerySet&, uint32_t) {
  refuse("timestamps between passes");
}

void MetalEncoder::map_buffer_on_submit(const backend::Buffer& b, MapMode mode, uint64_t offset,
                                        uint64_t size, MapCallback callback) {
  // Mapped once the work submitted with this encoder completed: queued at submission.
  std::lock_guard lock(mutex);
  maps.push_back([b = buffer_of(b).shared_from_this(), mode, offset, size,
                  callback = std::move(callback)]() mutable {
    b->map_async(mode, offset, size, std::move(callback));
  });
}

std::expected<std::shared_ptr<backend::CommandBuffer>, Error> MetalEncoder::finish() {
  std::lock_guard lock(mutex);
  if (finished) base::fatal("a command encoder finished twice");
  close_blit();
  finished = true;
  auto out = std::make_shared<MetalCommandBuffer>();
  out->shared = shared;
  out->recorded.buffer = std::move(buffer);
  buffer.reset();
  out->recorded.keep = std::move(keep);
  keep = {};
  out->recorded.drawable = drawable;
  out->maps = std::move(maps);
  return out;
}

std::shared_ptr<backend::CommandEncoder> create_encoder(const std::shared_ptr<Shared>& shared) {
  auto encoder = std::make_shared<MetalEncoder>();
  encoder->shared = shared;
  {
    std::lock_guard lock(shared->mutex);
    encoder->keep = shared->take_keep_list();
  }
  return encoder;
}

}  // namespace quon::gpu::metal
