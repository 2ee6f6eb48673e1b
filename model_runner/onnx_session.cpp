#include "model_runner/onnx_session.h"

#include <fmt/format.h>

#include <malloc.h>

#include <atomic>
#include <limits>
#include <type_traits>
#include <utility>

#include "model_runner/ort_api.h"

namespace vorlane::model_runner {
namespace {

std::atomic<int64_t> g_run_nanoseconds{0};
std::atomic<int64_t> g_session_nanoseconds{0};

std::expected<const ort::Runtime*, Error> rt() {
  auto r = ort::runtime();
  if (!r) return std::unexpected(Error::onnx_runtime(r.error()));
  return *r;
}

std::expected<void, Error> check(const ort::Runtime& r, ort::OrtStatus* status) {
  std::string err = ort::take_status(r.api, status);
  if (!err.empty()) return std::unexpected(Error::onnx_runtime(err));
  return {};
}

int ort_type(ElementType t) {
  switch (t) {
    case ElementType::Float:
      return ort::kFloat;
    case ElementType::Int32:
      return ort::kInt32;
    case ElementType::Int64:
      return ort::kInt64;
    case ElementType::Other:
      break;
  }
  return 0;
}

struct Value {
  const ort::Api* api;
  ort::OrtValue* v = nullptr;
  Value(const ort::Api* a) : api(a) {}
  Value(Value&& o) noexcept : api(o.api), v(std::exchange(o.v, nullptr)) {}
  Value(const Value&) = delete;
  ~Value() { api->ReleaseValue(v); }
};

std::expected<Tensor, Error> copy_out(const ort::Runtime& r, ort::OrtValue* value) {
  const ort::Api& a = r.api;
  ort::OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto ok = check(r, a.GetTensorTypeAndShape(value, &info)); !ok) {
    return std::unexpected(ok.error());
  }
  std::unique_ptr<ort::OrtTensorTypeAndShapeInfo, void (*)(ort::OrtTensorTypeAndShapeInfo*)> owned(
      info, a.ReleaseTensorTypeAndShapeInfo);
  int type = 0;
  size_t rank = 0;
  size_t count = 0;
  Tensor out;
  if (auto ok = check(r, a.GetTensorElementType(info, &type)); !ok)
    return std::unexpected(ok.error());
  if (auto ok = check(r, a.GetDimensionsCount(info, &rank)); !ok)
    return std::unexpected(ok.error());
  out.shape.resize(rank);
  if (auto ok = check(r, a.GetDimensions(info, out.shape.data(), rank)); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = check(r, a.GetTensorShapeElementCount(info, &count)); !ok) {
    return std::unexpected(ok.error());
  }
  void* data = nullptr;
  if (count > 0) {
    if (auto ok = check(r, a.GetTensorMutableData(value, &data)); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto fill = [&](auto& vec) {
    using T = typename std::remove_reference_t<decltype(vec)>::value_type;
    const T* p = static_cast<const T*>(data);
    if (count > 0) vec.assign(p, p + count);
  };
  switch (type) {
    case ort::kFloat:
      out.type = ElementType::Float;
      fill(out.f32);
      break;
    case ort::kInt32:
      out.type = ElementType::Int32;
      fill(out.i32);
      break;
    case ort::kInt64:
      out.type = ElementType::Int64;
      fill(out.i64);
      break;
    default:
      out.type = ElementType::Other;
      break;
  }
  return out;
}

class OnnxSession final : public Session {
 public:
  OnnxSession(const ort::Runtime* r, ort::OrtSession* s) : rt_(r), session_(s) {}
  ~OnnxSession() override {
    rt_->api.ReleaseSession(session_);
    // The heap would keep what the session held (the weights: hundreds of MiB) for later use;
    // an unloaded model's memory goes back to the system.
    ::malloc_trim(0);
  }

  std::expected<std::vector<Tensor>, Error> run(
      std::span<const TensorInput> inputs, std::span<const char* const> output_names) override {
    struct Timer {
      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
      ~Timer() {
        g_session_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
      }
    } timer;
    const ort::Api& a = rt_->api;
    std::vector<Value> values;
    std::vector<const char*> names;
    std::vector<const ort::OrtValue*> raw;
    values.reserve(inputs.size());
    for (const TensorInput& in : inputs) {
      values.emplace_back(&a);
      auto ok =
          check(*rt_, a.CreateTensorWithDataAsOrtValue(rt_->cpu_memory, const_cast<void*>(in.data),
                                                       in.bytes, in.shape.data(), in.shape.size(),
                                                       ort_type(in.type), &values.back().v));
      if (!ok) return std::unexpected(ok.error());
      names.push_back(in.name);
      raw.push_back(values.back().v);
    }
    std::vector<ort::OrtValue*> outs(output_names.size(), nullptr);
    auto start = std::chrono::steady_clock::now();
    auto ran = check(*rt_, a.Run(session_, nullptr, names.data(), raw.data(), raw.size(),
                                 output_names.data(), output_names.size(), outs.data()));
    g_run_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    std::vector<Value> owned;
    for (ort::OrtValue* v : outs) {
      owned.emplace_back(&a);
      owned.back().v = v;
    }
    if (!ran) return std::unexpected(ran.error());
    std::vector<Tensor> result;
    for (Value& v : owned) {
      auto t = copy_out(*rt_, v.v);
      if (!t) return std::unexpected(t.error());
      result.push_back(std::move(*t));
    }
    return result;
  }

 private:
  const ort::Runtime* rt_;
  ort::OrtSession* session_;
};

// The runtime takes any int without checking it, so counts it cannot represent are refused here.
std::expected<int, Error> thread_count(unsigned n, const char* what) {
  if (n > static_cast<unsigned>(std::numeric_limits<int>::max())) {
    return std::unexpected(
        Error::onnx_runtime(fmt::format("{} thread count {} is out of range", what, n)));
  }
  return static_cast<int>(n);
}

}  // namespace

struct SessionBuilder::Options {
  const ort::Runtime* rt;
  ort::OrtSessionOptions* options;
  Options(const ort::Runtime* r, ort::OrtSessionOptions* o) : rt(r), options(o) {}
  Options(const Options&) = delete;
  ~Options() { rt->api.ReleaseSessionOptions(options); }
};

SessionBuilder::SessionBuilder(std::unique_ptr<Options> options) : options_(std::move(options)) {}
SessionBuilder::SessionBuilder(SessionBuilder&&) noexcept = default;
SessionBuilder& SessionBuilder::operator=(SessionBuilder&&) noexcept = default;
SessionBuilder::~SessionBuilder() = default;

std::expected<SessionBuilder, Error> SessionBuilder::create() {
  auto r = rt();
  if (!r) return std::unexpected(r.error());
  ort::OrtSessionOptions* options = nullptr;
  if (auto ok = check(**r, (*r)->api.CreateSessionOptions(&options)); !ok) {
    return std::unexpected(ok.error());
  }
  return SessionBuilder(std::make_unique<Options>(*r, options));
}

std::expected<void, Error> SessionBuilder::set_optimization_level_all() {
  return check(*options_->rt, options_->rt->api.SetSessionGraphOptimizationLevel(options_->options,
                                                                                 ort::kEnableAll));
}

std::expected<void, Error> SessionBuilder::set_intra_threads(unsigned n) {
  auto count = thread_count(n, "intra-operator");
  if (!count) return std::unexpected(count.error());
  return check(*options_->rt, options_->rt->api.SetIntraOpNumThreads(options_->options, *count));
}

std::expected<void, Error> SessionBuilder::set_inter_threads(unsigned n) {
  auto count = thread_count(n, "inter-operator");
  if (!count) return std::unexpected(count.error());
  return check(*options_->rt, options_->rt->api.SetInterOpNumThreads(options_->options, *count));
}

std::expected<void, Error> SessionBuilder::add_config_entry(const char* key, const char* value) {
  return check(*options_->rt,
               options_->rt->api.AddSessionConfigEntry(options_->options, key, value));
}

std::expected<std::unique_ptr<Session>, Error> SessionBuilder::commit_from_file(
    const std::filesystem::path& file) const {
  const ort::Runtime& r = *options_->rt;
  ort::OrtSession* session = nullptr;
  if (auto ok = check(r, r.api.CreateSession(r.env, file.c_str(), options_->options, &session));
      !ok) {
    return std::unexpected(ok.error());
  }
  // What the load freed (the parsed file's copies of the weights, hundreds of MiB) would stay in
  // the heap for as long as the model is loaded.
  ::malloc_trim(0);
  return std::make_unique<OnnxSession>(&r, session);
}

std::chrono::nanoseconds total_session_time() {
  return std::chrono::nanoseconds(g_session_nanoseconds.load());
}

std::chrono::nanoseconds total_run_time() {
  return std::chrono::nanoseconds(g_run_nanoseconds.load());
}

}  // namespace vorlane::model_runner
