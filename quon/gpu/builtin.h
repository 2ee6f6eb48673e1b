// The built-in backend: the GPU interface executed directly on the soft GPU.
#pragma once

#include <cstddef>
#include <span>

#include "quon/gpu/gpu.h"

namespace os::softgpu {
class Device;
class Texture;
class Buffer;
}  // namespace os::softgpu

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

// Level 0, layer 0 of a texture of this backend as its storage holds it, rows top first with
// no padding between them; empty for another backend's texture. Later work changes the bytes.
std::span<const std::byte> texels(const Texture& texture);

}  // namespace quon::gpu::builtin
