// The upload staging belt: uploads are copied into mapped staging chunks and turned into copy
// commands later, in the caller's encoder (flush) or in one of the belt's own (submit). Chunks
// come back mapped through a channel once the GPU is done with them and are kept for reuse
// within fixed bounds.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "quon/gpu/gpu.h"

namespace quon::gpu {

class Staging {
 public:
  static constexpr uint64_t kChunkMin = 131072;
  static constexpr uint64_t kPendingLimit = 16777216;
  static constexpr size_t kFreeChunksMax = 8;
  static constexpr uint64_t kFreeChunkBytesMax = 1048576;
  static constexpr uint64_t kFreeBytesMax = 4194304;

  Staging(Device device, Queue queue);

  // Queues a write of whole 4-byte words; empty data does nothing. Fails, queuing nothing,
  // when the length is not a multiple of 4 or no staging memory can be had.
  std::expected<void, Error> write_buffer(const Buffer& dst, uint64_t offset,
                                          std::span<const std::byte> data);
  // Queues whole rows of the texture's full width into mip level 0 from `first_row`; a partial
  // last row is ignored. Fails with "a color format" for formats without a texel size.
  std::expected<void, Error> write_texture_rows(const Texture& dst, uint32_t first_row,
                                                std::span<const std::byte> data);
  // Records the pending copies into the caller's encoder; the chunks are mapped again after
  // that encoder's work has run.
  void flush(const CommandEncoder& encoder);
  // Records the pending copies into an encoder of its own ("quon uploads") and submits it.
  void submit();
  // Chunks whose re-mapping failed or never happened; a change means uploads were lost.
  uint64_t lost() const { return lost_->load(); }

  // What the belt holds, for tests and statistics, after taking in returned chunks.
  struct Census {
    std::vector<uint64_t> active_sizes{};
    std::vector<uint64_t> free_sizes{};
    std::vector<uint64_t> copy_offsets{};  // where each pending copy starts in its chunk
    uint64_t pending_bytes = 0;
  };
  Census census() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<std::atomic<uint64_t>> lost_;
  std::shared_ptr<std::atomic<bool>> pending_;
};

namespace staging {

// A backend's own path for plain buffer writes: answers true when it wrote the data itself.
using DirectWrite =
    std::function<bool(const Buffer& dst, uint64_t offset, std::span<const std::byte> data)>;

// Installs the process-wide direct-write hook; only the first installation takes effect.
void set_direct(DirectWrite hook);

}  // namespace staging
}  // namespace quon::gpu
