// Backend selection, the fallback message and the backend description.
#include "quon/gpu/choice.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "base/log.h"
#include "base/no_destructor.h"

namespace quon::gpu {
namespace {

// 0 not set, 1 the generic backend, 2 the own Metal backend.
std::atomic<uint8_t> app_choice{0};

struct Wanted {
  std::mutex mutex;
  std::optional<std::pair<uint64_t, uint64_t>> features;
  std::once_flag printed;
};

Wanted& wanted() {
  static base::NoDestructor<Wanted> w;
  return *w;
}

std::optional<std::string> env_backend() {
  const char* v = std::getenv("QUON_GPU_BACKEND");
  if (!v) return std::nullopt;
  std::string s(v);
  if (s == "metal" || s == backend::kGenericValue) return s;
  return std::nullopt;
}

std::string feature_names(uint64_t native, uint64_t webgpu) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 64; ++bit) {
    if (webgpu >> bit & 1) names.push_back(fmt::format("FEATURE_{}", bit));
  }
  for (int bit = 0; bit < 64; ++bit) {
    if (native >> bit & 1) names.push_back(fmt::format("NATIVE_FEATURE_{}", bit));
  }
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : " | ") + n;
  return out;
}

}  // namespace

void set_app_gpu_backend(std::optional<GpuBackend> choice) {
  app_choice = !choice ? 0 : *choice == GpuBackend::Soft ? 1 : 2;
}

std::optional<GpuBackend> app_gpu_backend() {
  switch (app_choice.load()) {
    case 1:
      return GpuBackend::Soft;
    case 2:
      return GpuBackend::Metal;
    default:
      return std::nullopt;
  }
}

namespace backend {

bool metal_chosen() {
  if (auto v = env_backend()) return *v == "metal";
  return app_gpu_backend().value_or(GpuBackend::Metal) == GpuBackend::Metal;
}

bool falls_back(uint64_t native, uint64_t webgpu) {
  webgpu &= ~(kTimestampQueryBit | kImmediatesBit);
  if (native == 0 && webgpu == 0) return false;
  if (env_backend() || app_gpu_backend()) return false;
  Wanted& w = wanted();
  {
    std::lock_guard lock(w.mutex);
    w.features = {native, webgpu};
  }
  std::call_once(w.printed, [&] {
    base::log_line("quon: ", fmt::format("the compositor wants {}, which Quon's Metal backend "
                                         "lacks; drawing with {}",
                                         feature_names(native, webgpu), kGenericName));
  });
  return true;
}

bool serves(const gpu::Device* device, uint64_t native, uint64_t webgpu) {
  if (!device || !*device) return true;
  if (device->adapter_info().backend != BackendKind::Metal) return true;
  return !falls_back(native, webgpu);
}

std::string describe(const gpu::Device& device) {
  AdapterInfo info = device.adapter_info();
  bool own = info.backend == BackendKind::Metal;
  std::string label = own ? "Quon's Metal backend" : fmt::format("{} Soft", kGenericName);
  std::string reason;
  auto env = env_backend();
  if (env && (*env == "metal") == own) {
    reason = "QUON_GPU_BACKEND=" + *env;
  } else if (own) {
    reason = app_gpu_backend() == GpuBackend::Metal ? "App::gpu_backend chose it" : "the default";
  } else if (app_gpu_backend() == GpuBackend::Soft) {
    reason = "App::gpu_backend chose it";
  } else {
    Wanted& w = wanted();
    std::lock_guard lock(w.mutex);
    if (w.features) {
      reason = fmt::format("a compositor wants {}, which Quon's Metal backend lacks",
                           feature_names(w.features->first, w.features->second));
    }
  }
  if (reason.empty()) return fmt::format("{} on {}", label, info.name);
  return fmt::format("{} on {} ({})", label, info.name, reason);
}

}  // namespace backend
}  // namespace quon::gpu
