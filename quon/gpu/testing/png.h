// PNG files of RGBA8 pixels for the golden images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quon::gpu::testing {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool write_png(const std::string& path, const Image& image);
std::optional<Image> read_png(const std::string& path);

}  // namespace quon::gpu::testing
