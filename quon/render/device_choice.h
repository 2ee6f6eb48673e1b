// Choosing the GPU for a window or a headless target: the backend's instance, an adapter that
// can present (transparently when asked), the device with the framework's features and
// limits, and a fallback to another adapter when the first makes no device.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quon/gpu/gpu.h"

namespace quon::render {

// An instance, adapter, device and queue chosen together.
struct Gpu {
  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;

  // The instance for these extra features: the generic one when they force it or the
  // backend choice says so, else the own Metal backend's.
  static gpu::Instance instance_for(uint64_t native_features, uint64_t webgpu_features);
  // The device choice; errors are the texts the caller shows.
  static std::expected<Gpu, std::string> try_for(const gpu::Instance& instance,
                                                 const gpu::Surface* surface,
                                                 uint64_t native_features, uint64_t webgpu_features,
                                                 bool transparent);
  static std::expected<Gpu, std::string> try_with_features(const gpu::Instance& instance,
                                                           const gpu::Surface* surface,
                                                           uint64_t native_features,
                                                           uint64_t webgpu_features);
  // Requests the device with the framework's features and limits from the adapter.
  static std::expected<std::pair<gpu::Device, gpu::Queue>, std::string> request_device(
      const gpu::Adapter& adapter, uint64_t native_features, uint64_t webgpu_features);
};

// The one generic (built-in) instance of the process.
gpu::Instance generic_instance();

// The variables that pin the adapter: a part of its name (any case), or a power preference
// ("low" / "low-power", "high" / "high-performance").
inline constexpr const char* kAdapterNameVariable = "QUON_GPU_ADAPTER_NAME";
inline constexpr const char* kPowerPreferenceVariable = "QUON_GPU_POWER_PREFERENCE";

// The power preference a variable's value names, if any.
std::optional<gpu::PowerPreference> power_preference(const char* value);

// The names the GPU lines give a backend ("Metal" or "Soft") and a device type.
std::string_view backend_name(gpu::BackendKind b);
std::string_view device_type_name(gpu::DeviceType t);

// The announcement "quon: GPU {name} ({label}; {backend}, {type}[, {bus}]): {reason}".
std::string gpu_line(const gpu::AdapterInfo& info, std::string_view reason);

// An adapter and how it was picked: 0 by the adapter-name variable, 1 by the
// power-preference variable, 4 by the default low-power request.
struct AdapterPick {
  std::optional<std::string> name;
  gpu::Adapter adapter;
  int origin = 4;
};
std::expected<AdapterPick, std::string> pick_adapter(const gpu::Instance& instance,
                                                     const gpu::Surface* surface);

// The alpha mode a transparent window uses on this adapter: premultiplied, else
// post-multiplied, else inherit; nothing when the surface offers none of them.
std::optional<gpu::CompositeAlphaMode> transparent_alpha_mode(const gpu::Surface& surface,
                                                              const gpu::Adapter& adapter);

// The limits the framework requests, given what the adapter offers.
gpu::Limits requested_limits(const gpu::Limits& adapter);

namespace translucency {
// Whether an existing GPU (typically the prewarmed one) can serve this window.
bool serves(const Gpu& gpu, const gpu::Surface* surface, uint64_t native_features,
            uint64_t webgpu_features, bool transparent);
}  // namespace translucency

namespace gpu_events {
// Start-up timing events: 0 when a GPU set-up starts, 1 at the first present after it.
using Hook = std::function<void(int event)>;
void set_hook(Hook hook);
void starting();
void presented();
}  // namespace gpu_events

}  // namespace quon::render
