// The commands a submission carries, and their execution on the soft GPU.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "os/softgpu/render.h"

namespace os::softgpu {

class QuerySet {
 public:
  explicit QuerySet(uint32_t count) : values_(count) {}
  uint32_t count() const { return static_cast<uint32_t>(values_.size()); }
  std::vector<uint64_t>& values() { return values_; }

 private:
  std::vector<uint64_t> values_{};
};

struct CopyBufferToBuffer {
  std::shared_ptr<Buffer> src{};
  uint64_t src_offset{};
  std::shared_ptr<Buffer> dst{};
  uint64_t dst_offset{};
  uint64_t size{};
};

struct CopyBufferToTexture {
  std::shared_ptr<Buffer> src{};
  BufferLayout layout{};
  std::shared_ptr<Texture> dst{};
  TextureLocation at{};
  Extent3d extent{};
};

struct CopyTextureToBuffer {
  std::shared_ptr<Texture> src{};
  TextureLocation at{};
  std::shared_ptr<Buffer> dst{};
  BufferLayout layout{};
  Extent3d extent{};
};

struct CopyTextureToTexture {
  std::shared_ptr<Texture> src{};
  TextureLocation src_at{};
  std::shared_ptr<Texture> dst{};
  TextureLocation dst_at{};
  Extent3d extent{};
};

// Bytes the queue took at write time, landing in a buffer or texture when the queue gets there.
struct WriteBuffer {
  std::vector<std::byte> data{};
  std::shared_ptr<Buffer> dst{};
  uint64_t dst_offset{};
};

struct WriteTexture {
  std::vector<std::byte> data{};
  BufferLayout layout{};
  std::shared_ptr<Texture> dst{};
  TextureLocation at{};
  Extent3d extent{};
};

struct ClearBuffer {
  std::shared_ptr<Buffer> dst{};
  uint64_t offset{};
  uint64_t size{};
};

struct WriteTimestamp {
  std::shared_ptr<QuerySet> set{};
  uint32_t index{};
};

struct ResolveQuerySet {
  std::shared_ptr<QuerySet> set{};
  uint32_t first{};
  uint32_t count{};
  std::shared_ptr<Buffer> dst{};
  uint64_t dst_offset{};
};

struct Dispatch {
  std::shared_ptr<const ComputeEntry> entry{};
  Bindings bindings{};
  std::array<uint32_t, 3> workgroups{1, 1, 1};
  std::optional<BufferBinding> indirect{};  // three u32 counts read when the pass runs
};

struct ComputePass {
  std::vector<Dispatch> dispatches{};
};

using Command = std::variant<CopyBufferToBuffer, CopyBufferToTexture, CopyTextureToBuffer,
                             CopyTextureToTexture, WriteBuffer, WriteTexture, ClearBuffer,
                             WriteTimestamp, ResolveQuerySet, RenderPass, ComputePass>;

// Runs every workgroup of the dispatch; workgroups are spread over the pool.
void run_dispatch(const Dispatch& dispatch, WorkerPool& pool);

}  // namespace os::softgpu
