// The own backend's command encoder and finished command buffer: copies and buffer clears
// recorded into one Metal command buffer, with the keep list of what it uses.
#pragma once

#include "quon/gpu/backend.h"
#include "quon/gpu/metal/shared.h"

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

std::shared_ptr<backend::CommandEncoder> create_encoder(const std::shared_ptr<Shared>& shared);

}  // namespace quon::gpu::metal
