// The runtime's image atlas over the image pages the renderer mirrors: images are packed
// into pages in rows, each at the mip its drawing size needs, and a placement lives for as
// long as paint keeps placing it; what a frame did not use is freed when the frame ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quon/media/image_atlas.h"
#include "quon/media/image_pages.h"

namespace quon::render {

class ImageStore final : public media::ImageAtlas {
 public:
  static constexpr uint32_t kPageSize = 1024;  // texels per side
  static constexpr size_t kMaxPages = 16;

  explicit ImageStore(std::shared_ptr<media::ImagePages> pages = nullptr);

  std::optional<media::AtlasPlace> place(const media::ImageEntry& image, float width,
                                         float height) override;
  void end_frame() override;

  // The pages the renderer uploads.
  const std::shared_ptr<media::ImagePages>& pages() const { return pages_; }
  // Placements kept, over every image and mip.
  size_t placements() const { return slots_.size(); }

 private:
  struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
  };
  struct Shelf {
    uint32_t y = 0, h = 0, x = 0;  // x: where the shelf's free part starts
  };
  struct Space {
    std::vector<Shelf> shelves;
    std::vector<Rect> free;  // rectangles given back by freed placements
    uint32_t top = 0;        // rows taken by shelves
    uint32_t live = 0;       // placements on the page
  };
  struct Slot {
    uint32_t page = 0;
    Rect rect;
    bool used = false;
  };
  struct Key {
    uint64_t id = 0;
    uint32_t mip = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  std::optional<std::pair<uint32_t, Rect>> allocate(uint32_t w, uint32_t h);
  std::optional<Rect> allocate_in(Space& s, uint32_t w, uint32_t h);
  void write(uint32_t page, const Rect& r, const std::vector<uint8_t>& rgba);

  std::shared_ptr<media::ImagePages> pages_;
  std::vector<Space> spaces_;
  std::unordered_map<Key, Slot, KeyHash> slots_;
};

// The mip of an image of w × h texels that is drawn at the requested size: the smallest
// halving still at least as large as the drawing on both axes, and never larger than a page.
uint32_t choose_mip(uint32_t w, uint32_t h, float width, float height, uint32_t page);
// The image halved `mip` times, each step averaging 2 × 2 texels weighted by alpha.
std::vector<uint8_t> mip_pixels(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h,
                                uint32_t mip);

}  // namespace quon::render
