#include "model_runner/ort_api.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/executable_path.h"

namespace vorlane::model_runner::ort {
namespace {
namespace fs = std::filesystem;

constexpr uint32_t kApiVersion = 17;
constexpr const char* kLibraryName = "libonnxruntime.so.1";
// glibc's own ceiling for its mmap threshold on 64-bit systems.
constexpr int kHeapBufferLimit = 32 << 20;

struct ApiBase {
  const void* const* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

template <typename F>
void slot(const void* const* table, size_t position, F& out) {
  out = reinterpret_cast<F>(const_cast<void*>(table[position]));
}

Api bind(const void* const* t) {
  Api a{};
  slot(t, 0, a.CreateStatus);
  slot(t, 1, a.GetErrorCode);
  slot(t, 2, a.GetErrorMessage);
  slot(t, 3, a.CreateEnv);
  slot(t, 7, a.CreateSession);
  slot(t, 9, a.Run);
  slot(t, 10, a.CreateSessionOptions);
  slot(t, 23, a.SetSessionGraphOptimizationLevel);
  slot(t, 24, a.SetIntraOpNumThreads);
  slot(t, 25, a.SetInterOpNumThreads);
  slot(t, 49, a.CreateTensorWithDataAsOrtValue);
  slot(t, 51, a.GetTensorMutableData);
  slot(t, 60, a.GetTensorElementType);
  slot(t, 61, a.GetDimensionsCount);
  slot(t, 62, a.GetDimensions);
  slot(t, 64, a.GetTensorShapeElementCount);
  slot(t, 65, a.GetTensorTypeAndShape);
  slot(t, 69, a.CreateCpuMemoryInfo);
  slot(t, 92, a.ReleaseEnv);
  slot(t, 93, a.ReleaseStatus);
  slot(t, 94, a.ReleaseMemoryInfo);
  slot(t, 95, a.ReleaseSession);
  slot(t, 96, a.ReleaseValue);
  slot(t, 99, a.ReleaseTensorTypeAndShapeInfo);
  slot(t, 100, a.ReleaseSessionOptions);
  slot(t, 130, a.AddSessionConfigEntry);
  return a;
}

std::vector<fs::path> candidates() {
  std::vector<fs::path> out;
  if (const char* env = std::getenv("VORLANE_ONNXRUNTIME_LIB"); env && *env) {
    out.emplace_back(env);
    return out;
  }
  if (auto exe = base::executable_path()) {
    fs::path dir = exe->parent_path();
    out.push_back(dir / kLibraryName);
    for (fs::path d = dir; !d.empty(); d = d.parent_path()) {
      out.push_back(d / ".deps" / "onnxruntime" / kLibraryName);
      if (d == d.parent_path()) break;
    }
  }
  return out;
}

std::expected<const Runtime*, std::string> load() {
  void* handle = nullptr;
  std::string tried;
  std::string path;
  for (const fs::path& p : candidates()) {
    std::error_code ec;
    if (!fs::exists(p, ec)) {
      tried += (tried.empty() ? "" : ", ") + p.string();
      continue;
    }
    handle = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected("cannot load " + p.string() + ": " + ::dlerror());
    path = p.string();
    break;
  }
  if (!handle) {
    // Last resort: the system's own search path.
    handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      return std::unexpected("cannot load " + std::string(kLibraryName) + " (tried " + tried +
                             " and the system search path)");
    }
    path = kLibraryName;
  }
  // A model's load parses the weights into buffers of 1 to 32 MiB, copies each and frees the
  // parsed one. glibc maps such buffers on their own and unmaps them when freed, until its
  // threshold has climbed past their size (it climbs only as they are freed), so the copies were
  // faulted in afresh; from the heap they reuse the freed memory, at the cost of a higher peak
  // during the load. The heap's free memory goes back after each load and release
  // (onnx_session.cpp).
  ::mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
  // The library stays loaded for the life of the process: sessions may outlive any owner.
  auto get_base = reinterpret_cast<const ApiBase* (*)()>(::dlsym(handle, "OrtGetApiBase"));
  if (!get_base) return std::unexpected(path + " has no OrtGetApiBase");
  const ApiBase* base = get_base();
  const void* const* table = base ? base->GetApi(kApiVersion) : nullptr;
  if (!table) return std::unexpected(path + " does not offer API version 17");
  static Runtime rt{};
  rt.api = bind(table);
  rt.library_path = path;
  rt.version = base->GetVersionString ? base->GetVersionString() : "";
  std::string err = take_status(rt.api, rt.api.CreateEnv(kLogError, "vorlane", &rt.env));
  if (!err.empty()) return std::unexpected("cannot create the environment: " + err);
  err = take_status(rt.api,
                    rt.api.CreateCpuMemoryInfo(kDeviceAllocator, kMemTypeDefault, &rt.cpu_memory));
  if (!err.empty()) return std::unexpected("cannot describe CPU memory: " + err);
  return &rt;
}

}  // namespace

std::string take_status(const Api& api, OrtStatus* status) {
  if (!status) return {};
  std::string message = api.GetErrorMessage(status);
  if (message.empty()) message = "error code " + std::to_string(api.GetErrorCode(status));
  api.ReleaseStatus(status);
  return message;
}

std::expected<const Runtime*, std::string> runtime() {
  static std::once_flag once;
  static std::expected<const Runtime*, std::string> result = std::unexpected(std::string());
  std::call_once(once, [] { result = load(); });
  return result;
}

}  // namespace vorlane::model_runner::ort
