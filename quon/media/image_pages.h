// The image store's pages as the renderer mirrors them: RGBA8 pixels with straight alpha
// (sRGB-encoded), each page with a dirty row range. The media stage owns the store; this is
// the part of it the renderer reads and clears.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quon::media {

struct ImagePage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
  bool dirty = false;
  uint32_t dirty_from = 0;  // dirty rows [from, to)
  uint32_t dirty_to = 0;

  void mark_all_dirty() {
    dirty = true;
    dirty_from = 0;
    dirty_to = height;
  }
};

class ImagePages {
 public:
  std::vector<std::optional<ImagePage>> pages;
};

}  // namespace quon::media
