// NSCursor objects: the class's standard cursors, cursors made from an image with a hot spot
// (initWithImage:hotSpot: over a bitmap, image data or a referenced file), and `set`, which
// shows one at once. On this machine the simulated system keeps the cursor last set.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/appkit/cursor.h"

namespace os::appkit {

// A retained NSCursor.
struct NSCursor {
  std::optional<SystemCursor> system;  // one of the class's own cursors
  std::string source;                  // an image cursor: "bitmap", "data" or the file's path
  std::vector<uint8_t> premultiplied;  // a bitmap's RGBA rows, top first
  uint32_t pixels_wide = 0, pixels_high = 0;
  double width = 0, height = 0;  // the image's size, points
  double hot_x = 0, hot_y = 0;   // points
};
using CursorRef = std::shared_ptr<const NSCursor>;

CursorRef standard_cursor(SystemCursor kind);
// A device-RGB bitmap of premultiplied RGBA (alpha last) retagged as sRGB, in an image of
// `width` x `height` points, with the hot spot in points; the step that answered nil as text.
std::expected<CursorRef, std::string> bitmap_cursor(std::vector<uint8_t> premultiplied,
                                                    uint32_t pixels_wide, uint32_t pixels_high,
                                                    double width, double height, double hot_x,
                                                    double hot_y);
// initWithData: of encoded image data (GIF, PNG); none when the data is no image.
CursorRef data_cursor(std::span<const uint8_t> data, double hot_x, double hot_y);
// initByReferencingFile: of an image file, its hot spot at the image's centre; none when the
// file is missing.
CursorRef file_cursor(const std::string& path);
// [cursor set].
void set_cursor(const CursorRef& cursor);

namespace sim {
// The cursor last set; none after a reset.
CursorRef current_cursor();
uint64_t cursor_set_count();
// Bitmap cursors fail with this text until cleared (none).
void fail_bitmap_cursors(std::optional<std::string> refusal);
uint64_t bitmap_cursors_made();
void reset_cursors();
}  // namespace sim

}  // namespace os::appkit
