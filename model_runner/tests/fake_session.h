// A scripted Session for decoding tests: records every run and answers from a callback.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model_runner/session.h"

namespace vorlane::model_runner::testing {

// The inputs of one run, copied: name -> values as float (integers converted) and shape.
struct RecordedRun {
  std::map<std::string, std::vector<float>> values;
  std::map<std::string, std::vector<int64_t>> shapes;
};

inline Tensor f32_tensor(std::vector<int64_t> shape, std::vector<float> data) {
  Tensor t;
  t.type = ElementType::Float;
  t.shape = std::move(shape);
  t.f32 = std::move(data);
  return t;
}

inline Tensor i64_tensor(std::vector<int64_t> shape, std::vector<int64_t> data) {
  Tensor t;
  t.type = ElementType::Int64;
  t.shape = std::move(shape);
  t.i64 = std::move(data);
  return t;
}

class FakeSession : public Session {
 public:
  using Answer = std::function<std::expected<std::vector<Tensor>, Error>(const RecordedRun&)>;
  explicit FakeSession(Answer answer, std::vector<RecordedRun>* log = nullptr)
      : answer_(std::move(answer)), log_(log) {}

  std::expected<std::vector<Tensor>, Error> run(std::span<const TensorInput> inputs,
                                                std::span<const char* const>) override {
    RecordedRun run;
    for (const TensorInput& in : inputs) {
      std::vector<float>& v = run.values[in.name];
      if (in.type == ElementType::Float) {
        auto* p = static_cast<const float*>(in.data);
        v.assign(p, p + in.bytes / sizeof(float));
      } else if (in.type == ElementType::Int32) {
        auto* p = static_cast<const int32_t*>(in.data);
        for (size_t i = 0; i < in.bytes / sizeof(int32_t); ++i)
          v.push_back(static_cast<float>(p[i]));
      } else if (in.type == ElementType::Int64) {
        auto* p = static_cast<const int64_t*>(in.data);
        for (size_t i = 0; i < in.bytes / sizeof(int64_t); ++i)
          v.push_back(static_cast<float>(p[i]));
      }
      run.shapes[in.name] = in.shape;
    }
    if (log_) log_->push_back(run);
    return answer_(run);
  }

 private:
  Answer answer_;
  std::vector<RecordedRun>* log_;
};

}  // namespace vorlane::model_runner::testing
