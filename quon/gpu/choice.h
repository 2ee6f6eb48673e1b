// Which backend draws: QUON_GPU_BACKEND, then the application's setting, then the own Metal
// backend. The built-in backend is the generic one here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quon/gpu/gpu.h"

namespace quon::gpu {

// The application's choice of backend (App::gpu_backend), kept process-wide.
enum class GpuBackend : uint8_t { Soft, Metal };
void set_app_gpu_backend(std::optional<GpuBackend> choice);
std::optional<GpuBackend> app_gpu_backend();

namespace backend {

// The generic backend's name in messages, and the QUON_GPU_BACKEND value that selects it.
inline constexpr std::string_view kGenericName = "the soft GPU";
inline constexpr std::string_view kGenericValue = "soft";
inline constexpr std::string_view kGenericVariant = "Soft";

// Feature words: bit 0 of the WebGPU word is timestamp queries, bit 1 immediates.
inline constexpr uint64_t kTimestampQueryBit = 1;
inline constexpr uint64_t kImmediatesBit = 2;

bool metal_chosen();
// True when the features exceed the own backend's and nothing forces a choice; records them
// and prints the fallback line once per process.
bool falls_back(uint64_t native_features, uint64_t webgpu_features);
// Whether a device (absent, generic, or own) can serve a compositor needing these features.
bool serves(const gpu::Device* device, uint64_t native_features, uint64_t webgpu_features);
// "{label} on {adapter} ({reason})" for the hosts' GPU log line.
std::string describe(const gpu::Device& device);

}  // namespace backend
}  // namespace quon::gpu
