// The framework's own Metal backend of the GPU interface, over os/metal.
#pragma once

#include <cstdint>
#include <span>

#include "os/metal/metal.h"
#include "os/quartzcore/quartzcore.h"
#include "quon/gpu/gpu.h"

namespace quon::gpu::metal {

// An instance of the own backend over the system's Metal devices.
Instance create_instance();

// Whether a queue belongs to the own backend.
bool native(const Queue& queue);

// The Metal device behind a device of the own backend, or nullptr for another backend's.
os::metal::Device* metal_device(const Device& device);

// A texture of this backend over a Metal texture made elsewhere (a CoreVideo texture cache's);
// empty for another backend's device or no texture.
Texture wrap_texture(const Device& device, std::shared_ptr<os::metal::Texture> raw,
                     TextureDescriptor desc);

// The renaming write the staging belt's direct-write hook performs: answers whether the
// bytes were written (false for a buffer of another backend, or one whose contents must go
// through the GPU).
bool write_renaming(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes);

// A surface drawing into a Metal layer (the one backing a view, or given directly); a layer
// that is missing or no Metal layer stops the program.
Surface create_surface(std::shared_ptr<os::quartzcore::Layer> layer);

// Renames of all buffers of the process so far.
uint64_t renames();

}  // namespace quon::gpu::metal
