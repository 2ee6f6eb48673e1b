#include "model_runner/session.h"

#include <fmt/format.h>

namespace vorlane::model_runner {

TensorInput f32_input(const char* name, std::vector<int64_t> shape, std::span<const float> data) {
  return {name, ElementType::Float, std::move(shape), data.data(), data.size_bytes()};
}

TensorInput i32_input(const char* name, std::vector<int64_t> shape, std::span<const int32_t> data) {
  return {name, ElementType::Int32, std::move(shape), data.data(), data.size_bytes()};
}

TensorInput i64_input(const char* name, std::vector<int64_t> shape, std::span<const int64_t> data) {
  return {name, ElementType::Int64, std::move(shape), data.data(), data.size_bytes()};
}

std::string shape_text(std::span<const int64_t> shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

}  // namespace vorlane::model_runner
