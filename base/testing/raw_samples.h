// Tests and benchmarks: golden or input files of raw samples in the machine's byte order.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace base::testing {

// The whole file as values of T (a trailing partial value is dropped); empty when the file
// cannot be read.
template <typename T>
std::vector<T> read_raw_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

}  // namespace base::testing
