// The image atlas's pages as the renderer mirrors them: RGBA8 pixels with the rows changed
// since the last upload, and the shelf packer's state. A page whose pixels are empty is
// released and has no texture.
#pragma once

#include <cstdint>
#include <vector>

namespace quon::media {

struct ImagePage {
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, zero-filled when allocated
  bool dirty = false;
  uint32_t dirty_top = 0;  // changed rows [top, bottom)
  uint32_t dirty_bottom = 0;
  uint32_t width = 0, height = 0;
  uint32_t cursor_x = 0, shelf_y = 0, shelf_height = 0;
  bool used_last_frame = false, used_this_frame = false;

  void mark_all_dirty() {
    dirty = true;
    dirty_top = 0;
    dirty_bottom = height;
  }
};

class ImagePages {
 public:
  std::vector<ImagePage> pages;
};

}  // namespace quon::media
