// The window's image atlas as the runtime uses it: paint places an image for the size it is
// drawn at, and the settle step ends the frame, which frees what no paint placed. The
// renderer's image store (pages it mirrors to the GPU) implements it; the runtime may not
// include the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quon/text/glyph_emission.h"

namespace quon::media {

// Where an image was placed: its texel rectangle in a page, the page, and whether the stored
// texels are premultiplied.
struct AtlasPlace {
  std::array<uint32_t, 4> texels{};  // x, y, width, height
  uint64_t page = 0;
  bool premultiplied = false;
  friend bool operator==(const AtlasPlace&, const AtlasPlace&) = default;
};

// The image an entry names: its identity (a new identity is a new image), size and straight
// RGBA pixels. The text system's inline images are entries as they are.
using ImageEntry = text::InlineImage;

class ImageAtlas {
 public:
  virtual ~ImageAtlas() = default;
  // Places the image, choosing its mip for the requested drawing size (device pixels), and
  // marks it used this frame; none when it cannot be placed (nothing is drawn for it).
  virtual std::optional<AtlasPlace> place(const ImageEntry& image, float width, float height) = 0;
  // Frees the placements no paint used since the last call and clears the use flags.
  virtual void end_frame() = 0;
};

}  // namespace quon::media
