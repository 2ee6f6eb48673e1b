// The window's image atlas: paint places each shown pixel source at the mip its drawn size
// needs, packed on shelves of shared 1024 by 1024 pages (a big image gets a page of its own);
// texels are copied only when the source's version changed, and the renderer uploads the
// changed rows. What a frame did not use is forgotten when the frame ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "quon/element/media_refs.h"
#include "quon/media/image_pages.h"
#include "quon/text/glyph_emission.h"

namespace quon::media {

// Where an image was placed: its texel rectangle (x, y, width, height) in a page, the page,
// and whether the texels are a decoded chain's (premultiplied in linear light).
struct Placement {
  std::array<uint32_t, 4> texels{};
  uint64_t page = 0;
  bool from_decoded = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// An image shown inline in text: its identity (a new identity is a new image), size and
// straight RGBA pixels.
using ImageEntry = text::InlineImage;

class ImageAtlas {
 public:
  static constexpr uint32_t kPageSize = 1024;

  explicit ImageAtlas(std::shared_ptr<ImagePages> pages = nullptr);
  virtual ~ImageAtlas() = default;

  // Places the source for a drawing of `width` by `height` device pixels of the whole image;
  // none for an empty source or one above 8192 pixels a side.
  std::optional<Placement> place(const element::Pixels& pixels, float width, float height);
  // Places an inline image of the text system at its full size.
  virtual std::optional<Placement> place_inline(const ImageEntry& image, float width, float height);
  // Forgets the slots on pages no paint used this frame (a small page 0 keeps its own),
  // releases big pages left empty and drops trailing pages without slots.
  virtual void end_frame();

  // The pages the renderer uploads.
  const std::shared_ptr<ImagePages>& pages() const { return pages_; }
  size_t placements() const { return slots_.size(); }

 private:
  struct Slot {
    size_t page = 0;
    uint64_t version = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;
  };
  struct Key {
    uint64_t id = 0;
    uint32_t level = 0;
    bool inline_image = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  std::optional<Placement> place_level(const Key& key, uint64_t version, const uint8_t* rgba,
                                       uint32_t w, uint32_t h, bool from_decoded);
  Slot room(uint32_t w, uint32_t h);

  std::shared_ptr<ImagePages> pages_;
  std::unordered_map<Key, Slot, KeyHash> slots_;
};

}  // namespace quon::media
