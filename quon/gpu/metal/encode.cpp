// Command encoding: the command buffer is made on first use and counted as recording until
// finished; copies and clears go through one blit encoder kept open between them.
#include "quon/gpu/metal/encode.h"

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {
namespace {

[[noreturn]] void not_built(std::string_view what) {
  base::fatal(fmt::format("Quon's Metal backend can't encode {} yet", what));
}

MetalBuffer& buffer_of(const backend::Buffer& b) {
  return const_cast<MetalBuffer&>(backend::as<MetalBuffer>(b, "a Metal buffer"));
}

const TextureRecord& texture_of(const gpu::Texture& t) {
  return *backend::as<MetalTexture>(t.impl(), "a Metal texture").record;
}

struct MetalEncoder : backend::CommandEncoder {
  static inline const backend::TypeId kType{"MetalEncoder"};
  const backend::TypeId& type() const override { return kType; }

  std::shared_ptr<Shared> shared;
  std::mutex mutex;  // guards the recording below
  std::shared_ptr<os::metal::CommandBuffer> buffer;
  os::metal::BlitCommandEncoder* blit = nullptr;
  KeepList keep;
  bool finished = false;

  ~MetalEncoder() override {
    if (buffer) --shared->recording;
  }

  os::metal::BlitCommandEncoder& blit_encoder() {
    if (finished) base::fatal("a command encoder used after finish");
    if (!buffer) {
      buffer = shared->queue->command_buffer_with_unretained_references();
      if (!buffer) base::fatal("a Metal command buffer");
      ++shared->recording;
    }
    if (!blit) {
      blit = buffer->blit_command_encoder();
      if (!blit) base::fatal("a Metal blit encoder");
    }
    return *blit;
  }

  // The store a command reads or writes now; later renames leave it to this command.
  std::shared_ptr<BufferRaw> store(const backend::Buffer& b, bool destination) {
    MetalBuffer& buffer = buffer_of(b);
    if (destination) buffer.store->pinned = true;
    auto raw = buffer.current();
    keep.push_back(raw);
    return raw;
  }

  void copy_buffer_to_buffer(const backend::Buffer& src, uint64_t src_offset,
                             const backend::Buffer& dst, uint64_t dst_offset,
                             uint64_t size) override {
    std::lock_guard lock(mutex);
    auto from = store(src, false);
    auto to = store(dst, true);
    blit_encoder().copy_buffer_to_buffer(*from->buffer, src_offset, *to->buffer, dst_offset, size);
  }

  void copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                              Extent3d size) override {
    std::lock_guard lock(mutex);
    auto from = store(src.buffer.impl(), false);
    const TextureRecord& t = texture_of(dst.texture);
    keep.push_back(t.raw);
    uint32_t row =
        src.layout.bytes_per_row
            ? src.layout.bytes_per_row
            : static_cast<uint32_t>(size.width * os::softgpu::texel_bytes(t.desc.format));
    uint32_t rows = src.layout.rows_per_image ? src.layout.rows_per_image : size.height;
    uint32_t image = row * rows;
    auto& blit = blit_encoder();
    for (uint32_t i = 0; i < std::max(size.depth_or_layers, 1u); ++i)
      blit.copy_buffer_to_texture(*from->buffer, src.layout.offset + uint64_t{image} * i, row, 0,
                                  {size.width, size.height, 1}, *t.raw, dst.origin.z + i,
                                  dst.mip_level, {dst.origin.x, dst.origin.y, 0});
  }

  void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                              Extent3d size) override {
    std::lock_guard lock(mutex);
    const TextureRecord& t = texture_of(src.texture);
    keep.push_back(t.raw);
    auto to = store(dst.buffer.impl(), true);
    uint32_t row =
        dst.layout.bytes_per_row
            ? dst.layout.bytes_per_row
            : static_cast<uint32_t>(size.width * os::softgpu::texel_bytes(t.desc.format));
    uint32_t rows = dst.layout.rows_per_image ? dst.layout.rows_per_image : size.height;
    uint32_t image = row * rows;
    auto& blit = blit_encoder();
    for (uint32_t i = 0; i < std::max(size.depth_or_layers, 1u); ++i)
      blit.copy_texture_to_buffer(*t.raw, src.origin.z + i, src.mip_level,
                                  {src.origin.x, src.origin.y, 0}, {size.width, size.height, 1},
                                  *to->buffer, dst.layout.offset + uint64_t{image} * i, row, 0);
  }

  void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                               Extent3d size) override {
    std::lock_guard lock(mutex);
    const TextureRecord& from = texture_of(src.texture);
    const TextureRecord& to = texture_of(dst.texture);
    keep.push_back(from.raw);
    keep.push_back(to.raw);
    auto& blit = blit_encoder();
    for (uint32_t i = 0; i < std::max(size.depth_or_layers, 1u); ++i)
      blit.copy_texture_to_texture(*from.raw, src.origin.z + i, src.mip_level,
                                   {src.origin.x, src.origin.y, 0}, {size.width, size.height, 1},
                                   *to.raw, dst.origin.z + i, dst.mip_level,
                                   {dst.origin.x, dst.origin.y, 0});
  }

  void clear_buffer(const backend::Buffer& b, uint64_t offset,
                    std::optional<uint64_t> size) override {
    std::lock_guard lock(mutex);
    uint64_t total = buffer_of(b).desc.size;
    uint64_t length = size.value_or(total > offset ? total - offset : 0);
    if (length == 0) return;
    auto to = store(b, true);
    blit_encoder().fill_buffer_zero(*to->buffer, offset, length);
  }

  std::unique_ptr<backend::ComputePass> begin_compute_pass(const ComputePassDescriptor&) override {
    not_built("compute passes");
  }
  std::unique_ptr<backend::RenderPass> begin_render_pass(const RenderPassDescriptor&) override {
    not_built("render passes");
  }
  void write_timestamp(const backend::QuerySet&, uint32_t) override { not_built("timestamps"); }
  void resolve_query_set(const backend::QuerySet&, uint32_t, uint32_t, const backend::Buffer&,
                         uint64_t) override {
    not_built("query resolves");
  }

  void map_buffer_on_submit(const backend::Buffer& b, MapMode mode, uint64_t offset, uint64_t size,
                            MapCallback callback) override {
    // Mapped once the work submitted with this encoder completed: queued at submission.
    std::lock_guard lock(mutex);
    maps.push_back([b = buffer_of(b).shared_from_this(), mode, offset, size,
                    callback = std::move(callback)]() mutable {
      b->map_async(mode, offset, size, std::move(callback));
    });
  }
  std::vector<std::function<void()>> maps;

  std::expected<std::shared_ptr<backend::CommandBuffer>, Error> finish() override {
    std::lock_guard lock(mutex);
    if (finished) base::fatal("a command encoder finished twice");
    finished = true;
    auto out = std::make_shared<MetalCommandBuffer>();
    out->shared = shared;
    if (blit) blit->end_encoding();
    out->recorded.buffer = std::move(buffer);
    out->recorded.keep = std::move(keep);
    out->maps = std::move(maps);
    return out;
  }
};

}  // namespace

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
