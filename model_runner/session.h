// The small interface the decoding code runs models through: named tensors in, named tensors
// out. ONNX Runtime implements it (onnx_session.h); tests can implement it in C++.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "model_runner/error.h"

namespace vorlane::model_runner {

enum class ElementType { Float, Int32, Int64, Other };

// An input over memory the caller owns for the duration of the run.
struct TensorInput {
  const char* name;
  ElementType type;
  std::vector<int64_t> shape;
  const void* data;
  size_t bytes;
};

TensorInput f32_input(const char* name, std::vector<int64_t> shape, std::span<const float> data);
TensorInput i32_input(const char* name, std::vector<int64_t> shape, std::span<const int32_t> data);
TensorInput i64_input(const char* name, std::vector<int64_t> shape, std::span<const int64_t> data);

// An output copied out of the runtime; only the vector of its element type is filled.
struct Tensor {
  ElementType type = ElementType::Other;
  std::vector<int64_t> shape;
  std::vector<float> f32;
  std::vector<int64_t> i64;
  std::vector<int32_t> i32;
};

// "[1, 1024, 50]".
std::string shape_text(std::span<const int64_t> shape);

class Session {
 public:
  virtual ~Session() = default;
  // Runs the model and gives the requested outputs in the order of `output_names`.
  virtual std::expected<std::vector<Tensor>, Error> run(
      std::span<const TensorInput> inputs, std::span<const char* const> output_names) = 0;
};

}  // namespace vorlane::model_runner
