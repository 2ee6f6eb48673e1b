// Device choice: instance, adapter pick with the transparency re-pick, device request with the
// framework's limits, fallback; whether a GPU serves a window; the start-up events.
#include "quon/render/device_choice.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/choice.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/staging.h"

namespace quon::render {
namespace {

// The GPU set-up lock; recursive because a device choice looks up the generic instance, which
// takes it too.
std::recursive_mutex& setup_lock() {
  static std::recursive_mutex m;
  return m;
}

gpu::Features features_of(uint64_t webgpu) {
  gpu::Features f = gpu::Features::None;
  if (webgpu & gpu::backend::kTimestampQueryBit) f = f | gpu::Features::TimestampQuery;
  if (webgpu & gpu::backend::kImmediatesBit) f = f | gpu::Features::Immediates;
  return f;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool supports(const gpu::Surface* surface, const gpu::Adapter& adapter) {
  return !surface || !surface->capabilities(adapter).formats.empty();
}

int type_rank(gpu::DeviceType t) {
  switch (t) {
    case gpu::DeviceType::IntegratedGpu:
      return 0;
    case gpu::DeviceType::DiscreteGpu:
      return 2;
    case gpu::DeviceType::Other:
      return 3;
    case gpu::DeviceType::Cpu:
      return 4;
  }
  return 3;
}

// Every adapter the process can reach: the instance's own, then the other backend's.
std::vector<gpu::Adapter> every_adapter(const gpu::Instance& instance) {
  std::vector<gpu::Adapter> all = instance.enumerate_adapters();
  gpu::Instance generic = generic_instance();
  if (!(generic == instance)) {
    for (auto& a : generic.enumerate_adapters())
      all.push_back(a);
  }
  return all;
}

}  // namespace

std::string_view backend_name(gpu::BackendKind b) {
  return b == gpu::BackendKind::Metal ? "Metal" : gpu::backend::kGenericVariant;
}

gpu::Instance generic_instance() {
  std::lock_guard setup(setup_lock());
  static std::mutex cache_mutex;
  static gpu::Instance cached;
  std::lock_guard lock(cache_mutex);
  if (!cached) cached = gpu::builtin::create_instance();
  return cached;
}

gpu::Instance Gpu::instance_for(uint64_t native_features, uint64_t webgpu_features) {
  if (gpu::backend::falls_back(native_features, webgpu_features) || !gpu::backend::metal_chosen())
    return generic_instance();
  gpu::staging::set_direct(gpu::metal::write_renaming);
  return gpu::metal::create_instance();
}

std::string_view device_type_name(gpu::DeviceType t) {
  switch (t) {
    case gpu::DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case gpu::DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case gpu::DeviceType::Cpu:
      return "Cpu";
    case gpu::DeviceType::Other:
      return "Other";
  }
  return "Other";
}

std::optional<gpu::PowerPreference> power_preference(const char* value) {
  if (!value) return std::nullopt;
  std::string v = lower(value);
  if (v == "low" || v == "low-power") return gpu::PowerPreference::LowPower;
  if (v == "high" || v == "high-performance") return gpu::PowerPreference::HighPerformance;
  return std::nullopt;
}

std::string gpu_line(const gpu::AdapterInfo& info, std::string_view reason) {
  std::string line = "quon: GPU " + info.name + " (";
  line += info.backend == gpu::BackendKind::Metal ? "quon backend" : gpu::backend::kGenericName;
  line += "; ";
  line += backend_name(info.backend);
  line += ", ";
  line += device_type_name(info.device_type);
  if (!info.bus.empty()) line += ", " + info.bus;
  line += "): ";
  line += reason;
  return line;
}

std::expected<AdapterPick, std::string> pick_adapter(const gpu::Instance& instance,
                                                     const gpu::Surface* surface) {
  const char* wanted = std::getenv(kAdapterNameVariable);
  size_t offered = 0;
  std::optional<AdapterPick> pick;
  if (wanted) {
    auto all = instance.enumerate_adapters();
    offered = all.size();
    const std::string needle = lower(wanted);
    for (auto& a : all) {
      if (supports(surface, a) && lower(a.info().name).find(needle) != std::string::npos) {
        pick = AdapterPick{std::string(wanted), a, 0};
        break;
      }
    }
    if (!pick) {
      std::fprintf(stderr, "quon: no GPU adapter matches %s=%s; choosing as usual\n",
                   kAdapterNameVariable, wanted);
    }
  }
  if (!pick) {
    gpu::RequestAdapterOptions options;
    auto preference = power_preference(std::getenv(kPowerPreferenceVariable));
    options.power_preference = preference.value_or(gpu::PowerPreference::LowPower);
    if (surface) options.compatible_surface = *surface;
    auto adapter = instance.request_adapter(options);
    if (!adapter) return std::unexpected("no GPU adapter: " + adapter.error().message());
    pick = AdapterPick{wanted ? std::optional<std::string>(wanted) : std::nullopt, *adapter,
                       preference ? 1 : 4};
  }
  const char* log = std::getenv("QUON_GPU_LOG");
  static std::atomic<bool> announced{false};
  if (((log && std::string_view(log) != "0") || (wanted && offered > 1)) &&
      !announced.exchange(true)) {
    std::string_view reason = pick->origin == 0   ? std::string_view(kAdapterNameVariable)
                              : pick->origin == 1 ? std::string_view(kPowerPreferenceVariable)
                                                  : std::string_view("lowest power");
    std::fprintf(stderr, "%s\n", gpu_line(pick->adapter.info(), reason).c_str());
  }
  return *pick;
}

std::optional<gpu::CompositeAlphaMode> transparent_alpha_mode(const gpu::Surface& surface,
                                                              const gpu::Adapter& adapter) {
  auto modes = surface.capabilities(adapter).alpha_modes;
  for (auto want : {gpu::CompositeAlphaMode::PreMultiplied, gpu::CompositeAlphaMode::PostMultiplied,
                    gpu::CompositeAlphaMode::Inherit}) {
    if (std::find(modes.begin(), modes.end(), want) != modes.end()) return want;
  }
  return std::nullopt;
}

gpu::Limits requested_limits(const gpu::Limits& a) {
  const bool downlevel = a.max_inter_stage_shader_variables < 16 || a.max_color_attachments < 8 ||
                         a.max_compute_workgroup_storage_size < 16384;
  gpu::Limits l;
  l.max_texture_dimension_2d = a.max_texture_dimension_2d;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_uniform_buffer_binding_size = downlevel ? 16384 : 65536;
  l.max_storage_buffer_binding_size = 134217728;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 268435456;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.max_inter_stage_shader_variables = downlevel ? 15 : 16;
  l.min_uniform_buffer_offset_alignment = a.min_uniform_buffer_offset_alignment;
  l.min_storage_buffer_offset_alignment = a.min_storage_buffer_offset_alignment;
  l.max_color_attachments = downlevel ? 4 : 8;
  l.max_compute_workgroup_storage_size = downlevel ? 16352 : 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroups_per_dimension = 65535;
  return l;
}

std::expected<std::pair<gpu::Device, gpu::Queue>, std::string> Gpu::request_device(
    const gpu::Adapter& adapter, uint64_t, uint64_t webgpu_features) {
  uint64_t wanted = webgpu_features | gpu::backend::kTimestampQueryBit;
  if (adapter.info().backend == gpu::BackendKind::Metal) wanted |= gpu::backend::kImmediatesBit;
  auto requested = static_cast<gpu::Features>(static_cast<uint32_t>(features_of(wanted)) &
                                              static_cast<uint32_t>(adapter.features()));
  gpu::DeviceDescriptor d{"quon", requested, requested_limits(adapter.limits())};
  auto pair = adapter.request_device(d);
  if (!pair) return std::unexpected("no GPU device: " + pair.error().message());
  return *pair;
}

std::expected<Gpu, std::string> Gpu::try_for(const gpu::Instance& instance,
                                             const gpu::Surface* surface, uint64_t native_features,
                                             uint64_t webgpu_features, bool transparent) {
  std::lock_guard lock(setup_lock());
  auto pick = pick_adapter(instance, surface);
  if (!pick) return std::unexpected(pick.error());
  gpu::Adapter adapter = pick->adapter;

  if (surface && transparent && pick->origin > 1 && !transparent_alpha_mode(*surface, adapter)) {
    const bool first_is_cpu = adapter.info().device_type == gpu::DeviceType::Cpu;
    std::vector<gpu::Adapter> survivors;
    for (auto& a : every_adapter(instance)) {
      auto info = a.info();
      if (pick->name && lower(info.name) != lower(*pick->name)) continue;
      if (info.device_type == gpu::DeviceType::Cpu && !first_is_cpu) continue;
      if (!supports(surface, a) || !transparent_alpha_mode(*surface, a)) continue;
      survivors.push_back(a);
    }
    std::stable_sort(survivors.begin(), survivors.end(), [&](const auto& x, const auto& y) {
      auto key = [&](const gpu::Adapter& a) {
        bool named = pick->name && lower(a.info().name) == lower(*pick->name);
        return std::pair{named ? 0 : 1, type_rank(a.info().device_type)};
      };
      return key(x) < key(y);
    });
    if (!survivors.empty()) adapter = survivors.front();
  }

  auto made = request_device(adapter, native_features, webgpu_features);
  if (made) return Gpu{instance, adapter, made->first, made->second};

  const auto failed = adapter.info();
  for (auto& candidate : every_adapter(instance)) {
    auto info = candidate.info();
    if (info.name == failed.name && info.backend == failed.backend) continue;
    if (!supports(surface, candidate)) continue;
    if (transparent && surface && !transparent_alpha_mode(*surface, candidate)) continue;
    auto other = request_device(candidate, native_features, webgpu_features);
    if (!other) continue;
    base::log("quon: ", "{} ({}) made no device ({}); using {}", failed.name,
              backend_name(failed.backend), made.error(), info.name);
    return Gpu{instance, candidate, other->first, other->second};
  }
  return std::unexpected(made.error());
}

std::expected<Gpu, std::string> Gpu::try_with_features(const gpu::Instance& instance,
                                                       const gpu::Surface* surface,
                                                       uint64_t native_features,
                                                       uint64_t webgpu_features) {
  return try_for(instance, surface, native_features, webgpu_features, false);
}

namespace translucency {

bool serves(const Gpu& g, const gpu::Surface* surface, uint64_t native_features,
            uint64_t webgpu_features, bool transparent) {
  if (surface && !supports(surface, g.adapter)) return false;
  const uint32_t offered = static_cast<uint32_t>(g.adapter.features());
  const uint32_t have = static_cast<uint32_t>(g.device.features());
  const uint32_t asked = static_cast<uint32_t>(features_of(webgpu_features));
  if ((asked & offered & ~have) != 0) return false;
  auto alpha_ok = [&] {
    return !surface || transparent_alpha_mode(*surface, g.adapter).has_value();
  };
  if (g.device.adapter_info().backend == gpu::BackendKind::Metal) {
    if (gpu::backend::falls_back(native_features, webgpu_features)) return false;
    return transparent ? alpha_ok() : true;
  }
  return transparent ? alpha_ok() : true;
}

}  // namespace translucency

namespace gpu_events {
namespace {
std::mutex hook_mutex;
Hook hook;
std::atomic<bool> started{false};

void call(int event) {
  Hook h;
  {
    std::lock_guard lock(hook_mutex);
    h = hook;
  }
  if (h) h(event);
}
}  // namespace

void set_hook(Hook h) {
  std::lock_guard lock(hook_mutex);
  hook = std::move(h);
}

void starting() {
  started.store(true);
  call(0);
}

void presented() {
  if (started.exchange(false)) call(1);
}

}  // namespace gpu_events
}  // namespace quon::render
