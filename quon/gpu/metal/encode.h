// The own backend's command encoder, its render and compute passes, and the finished command
// buffer: one Metal command buffer made on first use, with the keep list of what it uses.
#pragma once

#include "quon/gpu/backend.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {

// What a finished encoder hands to submit; empty once submitted.
struct Recorded {
  std::shared_ptr<os::metal::CommandBuffer> buffer;
  KeepList keep;
  bool drawable = false;
};

struct MetalCommandBuffer : backend::CommandBuffer {
  static inline const backend::TypeId kType{"MetalCommandBuffer"};
  const backend::TypeId& type() const override { return kType; }
  std::shared_ptr<Shared> shared;
  std::mutex mutex;
  Recorded recorded;
  // Map requests made on the encoder, queued once the command buffer is submitted.
  std::vector<std::function<void()>> maps;
  ~MetalCommandBuffer() override {
    if (recorded.buffer) --shared->recording;
  }
};

// The recording an encoder shares with its passes.
struct MetalEncoder : backend::CommandEncoder, std::enable_shared_from_this<MetalEncoder> {
  static inline const backend::TypeId kType{"MetalEncoder"};
  const backend::TypeId& type() const override { return kType; }

  std::shared_ptr<Shared> shared;
  std::mutex mutex;  // guards the recording below
  std::shared_ptr<os::metal::CommandBuffer> buffer;
  os::metal::BlitCommandEncoder* blit = nullptr;
  KeepList keep;
  bool drawable = false;
  bool finished = false;
  std::vector<std::function<void()>> maps;

  ~MetalEncoder() override;

  // The caller holds `mutex`.
  os::metal::CommandBuffer& command_buffer();
  os::metal::BlitCommandEncoder& blit_encoder();
  void close_blit();

  void copy_buffer_to_buffer(const backend::Buffer& src, uint64_t src_offset,
                             const backend::Buffer& dst, uint64_t dst_offset,
                             uint64_t size) override;
  void copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                              Extent3d size) override;
  void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                              Extent3d size) override;
  void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                               Extent3d size) override;
  void clear_buffer(const backend::Buffer& b, uint64_t offset,
                    std::optional<uint64_t> size) override;
  std::unique_ptr<backend::ComputePass> begin_compute_pass(
      const ComputePassDescriptor& desc) override;
  std::unique_ptr<backend::RenderPass> begin_render_pass(const RenderPassDescriptor& desc) override;
  void write_timestamp(const backend::QuerySet& set, uint32_t index) override;
  void resolve_query_set(const backend::QuerySet& set, uint32_t first, uint32_t count,
                         const backend::Buffer& dst, uint64_t dst_offset) override;
  void map_buffer_on_submit(const backend::Buffer& b, MapMode mode, uint64_t offset, uint64_t size,
                            MapCallback callback) override;
  std::expected<std::shared_ptr<backend::CommandBuffer>, Error> finish() override;

 private:
  std::shared_ptr<BufferRaw> store(const backend::Buffer& b, bool destination);
};

std::shared_ptr<backend::CommandEncoder> create_encoder(const std::shared_ptr<Shared>& shared);

// The refusal every unsupported operation stops with.
[[noreturn]] void refuse(std::string_view what);

}  // namespace quon::gpu::metal
