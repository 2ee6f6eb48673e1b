// The glyph atlas: single-channel coverage pages of 2048 rows, packed in shelves.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quon/text/glyph_quad.h"

namespace quon::text {

struct AtlasPage {
  std::vector<uint8_t> pixels;  // width * 2048 coverage bytes
  bool dirty = false;
  uint32_t dirty_from = 0;  // dirty rows [from, to)
  uint32_t dirty_to = 0;
};

struct AtlasSlot {
  uint32_t page = 0;  // from 1
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

class Atlas {
 public:
  static constexpr uint32_t kWidth = 2048;

  explicit Atlas(uint32_t max_pages = 8);

  // Page 1 is `primary`, page k > 1 is `pages[k - 2]`.
  AtlasPage primary;
  std::vector<AtlasPage> pages;
  // Cached layer key -> content version, refilled by the renderer every prepared frame.
  std::unordered_map<uint64_t, uint64_t> retained_layers;
  // The serial of the renderer the pages were last uploaded to (0: none): what the dirty rows
  // leave out is in that renderer's textures only.
  uint64_t uploaded_to = 0;

  uint32_t page_count() const { return 1 + static_cast<uint32_t>(pages.size()); }
  AtlasPage& page(uint32_t n) { return n <= 1 ? primary : pages[n - 2]; }
  const AtlasPage& page(uint32_t n) const { return n <= 1 ? primary : pages[n - 2]; }

  // A free rectangle on an existing page, or on a new one while the page limit allows.
  std::optional<AtlasSlot> allocate(uint32_t width, uint32_t height);
  // Copies coverage rows into the slot and marks them dirty.
  void write(const AtlasSlot& slot, const uint8_t* pixels, uint32_t pitch);
  // Forgets every allocation of the page and clears its pixels (marked dirty).
  void reset_page(uint32_t n);
  // Marks every page dirty from row 0 to 2048, as after a loss of the GPU's copy.
  void invalidate();

 private:
  struct Shelf {
    uint32_t y, height, x;
  };
  struct Packer {
    std::vector<Shelf> shelves;
    uint32_t next_y = 0;
  };
  std::optional<AtlasSlot> allocate_on(uint32_t n, uint32_t width, uint32_t height);
  void mark(AtlasPage& p, uint32_t from, uint32_t to);

  uint32_t max_pages_;
  std::vector<Packer> packers_;  // index = page - 1
};

}  // namespace quon::text
