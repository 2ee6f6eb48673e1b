// A dense f32 matrix stored row by row.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vorlane::model_runner {

struct Matrix {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<float> data;  // rows x cols, row-major

  Matrix() = default;
  Matrix(size_t r, size_t c) : rows(r), cols(c), data(r * c, 0.0f) {}

  float& at(size_t r, size_t c) { return data[r * cols + c]; }
  float at(size_t r, size_t c) const { return data[r * cols + c]; }
  std::span<float> row(size_t r) { return {data.data() + r * cols, cols}; }
  std::span<const float> row(size_t r) const { return {data.data() + r * cols, cols}; }
};

}  // namespace vorlane::model_runner
