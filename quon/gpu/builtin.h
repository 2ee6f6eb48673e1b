// The built-in backend: the GPU interface executed directly on the soft GPU.
#pragma once

#include "os/softgpu/device.h"
#include "quon/gpu/gpu.h"

namespace quon::gpu::builtin {

struct Options {
  unsigned threads = 0;  // rasterizer threads; 0: one per core
};

Instance create_instance(Options options = {});

// The soft GPU behind a device or queue of the built-in backend (for tests: stepping the
// timeline, injecting failures), or nullptr for another backend's device.
os::softgpu::Device* soft_device(const Device& device);
os::softgpu::Device* soft_device(const Queue& queue);
// The soft GPU's storage behind a texture or buffer of this backend, or nullptr.
os::softgpu::Texture* soft_texture(const Texture& texture);
os::softgpu::Buffer* soft_buffer(const Buffer& buffer);

}  // namespace quon::gpu::builtin
