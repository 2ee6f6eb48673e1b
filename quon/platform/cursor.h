// The window's mouse cursor: the cursor an element asks for made into the system's. Standard
// kinds go through the window layer; the move cursor, the invisible cursor and custom images
// are native cursors, the images converted once and kept in a small per-thread cache. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/appkit/ns_cursor.h"
#include "os/window/window.h"
#include "quon/element/cursor.h"
#include "quon/platform/cursor_image.h"

namespace quon::platform {

inline constexpr size_t kCursorCacheEntries = 32;
inline constexpr uint64_t kCursorCacheBytes = 8u << 20;
inline constexpr std::chrono::milliseconds kCursorReassert{50};

// Converted custom cursors, least recently used first; a failed conversion is kept too (with
// no cursor), so it is reported once.
class CursorCache {
 public:
  // The calling thread's cache.
  static CursorCache& thread();

  // An entry for the image at exactly this scale, moved to the most recent end: whether there
  // is one, and its cursor.
  std::pair<bool, os::appkit::CursorRef> lookup(const cursor::CursorImage& image, float scale);
  // The cached cursor, else the image converted now; none when it cannot be made (one line on
  // standard error).
  os::appkit::CursorRef cursor(const cursor::CursorImage& image, float scale);

  size_t size() const { return entries_.size(); }
  uint64_t total_bytes() const { return total_bytes_; }

 private:
  struct Entry {
    cursor::CursorImage image;
    float scale = 0;
    os::appkit::CursorRef cursor;
    uint64_t bytes = 0;
  };
  std::vector<Entry> entries_;
  uint64_t total_bytes_ = 0;
};

// A native cursor from straight-alpha pixels, the hot spot in pixels, at `scale` pixels per
// point; the failure's text.
std::expected<os::appkit::CursorRef, std::string> ns_cursor_from_rgba(const Rgba& pixels,
                                                                      uint32_t hot_x,
                                                                      uint32_t hot_y, float scale);
// The system cursor file of that name, or the invisible cursor; per thread, made on first use.
os::appkit::CursorRef load_cursor(std::optional<std::string> name);
// Sets the native cursor of the kind at once; the arrow for anything that fails.
void set_system_cursor(const cursor::Cursor& c);
// The native half of applying a cursor: none when a custom image was set natively, else the
// cursor the window layer is to show.
std::optional<cursor::Cursor> apply_native(os::window::Window& window, const cursor::Cursor& c);
// Sets the cached cursor of the image again (no conversion).
void reassert_image(const cursor::CursorImage& image);

class OsCursor {
 public:
  OsCursor();

  // Shows the wanted cursor while the pointer is inside the window; the arrow once when it
  // leaves.
  void apply(os::window::Window& window, const cursor::Cursor& wanted, bool inside);
  // Sets the current custom image again.
  void reassert();
  // 50 ms after `now` while a custom image is current.
  std::optional<os::window::Instant> reassert_at(os::window::Instant now) const;
  const std::optional<cursor::Cursor>& current() const { return current_; }

 private:
  void show(os::window::Window& window, const cursor::Cursor& c);

  std::optional<cursor::Cursor> current_;
  std::shared_ptr<const os::window::CustomCursor> invisible_;
  float image_scale_ = 0;
};

}  // namespace quon::platform
