// What an element offers for dragging out of the window: files, text or PNG data for the
// receiving application, the operations it allows, and optionally an image to drag and a
// background to flatten that image onto.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quon::element {

// The picture under the pointer while a drag-out runs.
struct DragImage {
  enum class Placement : uint8_t { Pointer = 0, Frame = 1, Origin = 2 };
  std::vector<uint8_t> bytes;                // an encoded raster image
  std::optional<std::array<float, 2>> size;  // points; none: the image's own size
  Placement placement = Placement::Pointer;  // centred on the pointer, over the frame, at origin
  std::array<float, 2> origin{};             // window points, for Placement::Origin
  friend bool operator==(const DragImage&, const DragImage&) = default;
};

inline constexpr uint8_t kDragCopy = 1, kDragMove = 2, kDragLink = 4;

struct DragItem {
  std::vector<std::string> files;
  std::optional<std::vector<uint8_t>> png;  // image data offered to the receiver
  std::optional<std::string> text;
  uint8_t operations = kDragCopy;  // kDragCopy | kDragMove | kDragLink
  std::optional<DragImage> image;
  // Linear-light red, green and blue the image is flattened onto.
  std::optional<std::array<float, 3>> background;

  // An item with no files, no text and no image counts as nothing.
  bool empty() const { return files.empty() && !text && !png && !image; }
};

}  // namespace quon::element
