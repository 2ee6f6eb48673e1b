// The OS cursor's state machine, the native cursors and the cursor cache.
#include "quon/platform/cursor.h"

#include <cmath>

#include <fmt/format.h>

#include "base/log.h"
#include "os/appkit/ns_window.h"

namespace quon::platform {

namespace {

using cursor::Kind;
using os::appkit::CursorRef;
using os::appkit::SystemCursor;

constexpr std::string_view kCursorFolder =
    "/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/"
    "HIServices.framework/Versions/A/Resources/cursors/{}/cursor.pdf";
constexpr float kImageScale = 2.0f;

// A 16 x 16 fully transparent GIF.
constexpr uint8_t kInvisibleGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x10, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x02, 0x0e, 0x84, 0x8f, 0xa9,
    0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0x3e, 0x05, 0x00, 0x3b};
static_assert(sizeof(kInvisibleGif) == 55);

std::optional<SystemCursor> standard_of(Kind k) {
  switch (k) {
    case Kind::Arrow:
      return SystemCursor::Arrow;
    case Kind::Pointer:
      return SystemCursor::PointingHand;
    case Kind::Text:
      return SystemCursor::IBeam;
    case Kind::Grab:
      return SystemCursor::OpenHand;
    case Kind::Grabbing:
      return SystemCursor::ClosedHand;
    case Kind::NotAllowed:
      return SystemCursor::OperationNotAllowed;
    case Kind::ResizeLeftRight:
      return SystemCursor::ResizeLeftRight;
    case Kind::ResizeUpDown:
      return SystemCursor::ResizeUpDown;
    case Kind::Crosshair:
      return SystemCursor::Crosshair;
    default:
      return std::nullopt;
  }
}

std::optional<os::window::CursorIcon> icon_of(Kind k) {
  using os::window::CursorIcon;
  switch (k) {
    case Kind::Arrow:
      return CursorIcon::Default;
    case Kind::Pointer:
      return CursorIcon::Pointer;
    case Kind::Text:
      return CursorIcon::Text;
    case Kind::Grab:
      return CursorIcon::Grab;
    case Kind::Grabbing:
      return CursorIcon::Grabbing;
    case Kind::NotAllowed:
      return CursorIcon::NotAllowed;
    case Kind::Move:
      return CursorIcon::Move;
    case Kind::ResizeLeftRight:
      return CursorIcon::ColResize;
    case Kind::ResizeUpDown:
      return CursorIcon::RowResize;
    case Kind::Crosshair:
      return CursorIcon::Crosshair;
    default:
      return std::nullopt;
  }
}

// The AppKit window of the window's content view.
std::shared_ptr<os::appkit::NSWindow> appkit_window(const os::window::Window& window) {
  std::shared_ptr<os::appkit::NSWindow> ns = window.ns_window();
  if (!ns || !ns->content_view || ns->content_view->window() != ns.get()) return nullptr;
  return ns;
}

}  // namespace

CursorCache& CursorCache::thread() {
  thread_local CursorCache cache;
  return cache;
}

std::pair<bool, CursorRef> CursorCache::lookup(const cursor::CursorImage& image, float scale) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (std::bit_cast<uint32_t>(entries_[i].scale) != std::bit_cast<uint32_t>(scale) ||
        !entries_[i].image.eq(image))
      continue;
    Entry e = std::move(entries_[i]);
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
    entries_.push_back(std::move(e));
    return {true, entries_.back().cursor};
  }
  return {false, nullptr};
}

CursorRef CursorCache::cursor(const cursor::CursorImage& image, float scale) {
  if (auto [found, c] = lookup(image, scale); found) return c;
  Entry e{image, scale, nullptr, 0};
  std::expected<CursorPixels, std::string> pixels = cursor_pixels(image, scale);
  std::string failure;
  if (!pixels) {
    failure = std::move(pixels.error());
  } else {
    const float s = std::isfinite(scale) && scale > 0 ? scale : kImageScale;
    std::expected<CursorRef, std::string> made =
        ns_cursor_from_rgba(pixels->image, pixels->hot_x, pixels->hot_y, s);
    if (made) {
      e.cursor = std::move(*made);
      e.bytes = uint64_t(pixels->image.width) * pixels->image.height * 4;
    } else {
      failure = std::move(made.error());
    }
  }
  if (!e.cursor)
    base::log_line("quon: ", fmt::format("cursor image ({} bytes) shows the arrow instead: {}",
                                         image.bytes.size(), failure));
  total_bytes_ += e.bytes;
  entries_.push_back(std::move(e));
  while (entries_.size() > 1 &&
         (total_bytes_ > kCursorCacheBytes || entries_.size() > kCursorCacheEntries)) {
    total_bytes_ -= entries_.front().bytes;
    entries_.erase(entries_.begin());
  }
  return entries_.back().cursor;
}

std::expected<CursorRef, std::string> ns_cursor_from_rgba(const Rgba& pixels, uint32_t hot_x,
                                                          uint32_t hot_y, float scale) {
  std::vector<uint8_t> pre(pixels.pixels.size());
  for (size_t i = 0; i + 3 < pre.size(); i += 4) {
    const uint32_t a = pixels.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      pre[i + c] = uint8_t((pixels.pixels[i + c] * a + 127) / 255);
    pre[i + 3] = uint8_t(a);
  }
  return os::appkit::bitmap_cursor(std::move(pre), pixels.width, pixels.height,
                                   pixels.width / double(scale), pixels.height / double(scale),
                                   hot_x / double(scale), hot_y / double(scale));
}

CursorRef load_cursor(std::optional<std::string> name) {
  if (!name) {
    thread_local CursorRef invisible = os::appkit::data_cursor(kInvisibleGif, 0, 0);
    return invisible;
  }
  if (*name == "move") {
    thread_local CursorRef move = os::appkit::file_cursor(fmt::format(kCursorFolder, "move"));
    return move;
  }
  return os::appkit::file_cursor(fmt::format(kCursorFolder, *name));
}

void set_system_cursor(const cursor::Cursor& c) {
  CursorRef native;
  if (c.kind == Kind::Custom)
    native = CursorCache::thread().cursor(c.image, kImageScale);
  else if (c.kind == Kind::Move)
    native = load_cursor("move");
  else if (c.kind == Kind::Hidden)
    native = load_cursor(std::nullopt);
  else if (const std::optional<SystemCursor> s = standard_of(c.kind))
    native = os::appkit::standard_cursor(*s);
  os::appkit::set_cursor(native ? native : os::appkit::standard_cursor(SystemCursor::Arrow));
}

std::optional<cursor::Cursor> apply_native(os::window::Window& window, const cursor::Cursor& c) {
  const std::shared_ptr<os::appkit::NSWindow> ns = appkit_window(window);
  if (!ns) return c;
  cursor::Cursor shown = c;
  if (c.kind == Kind::Custom) {
    if (CursorRef native = CursorCache::thread().cursor(c.image, kImageScale)) {
      ns->cursor_rects_enabled = false;
      os::appkit::set_cursor(native);
      return std::nullopt;
    }
    shown = Kind::Arrow;
  }
  if (!ns->cursor_rects_enabled) {
    ns->cursor_rects_enabled = true;
    ++ns->cursor_rect_invalidations;
    set_system_cursor(shown);
  }
  return shown;
}

void reassert_image(const cursor::CursorImage& image) {
  if (auto [found, c] = CursorCache::thread().lookup(image, kImageScale); found && c)
    os::appkit::set_cursor(c);
}

OsCursor::OsCursor()
    : invisible_(os::window::CustomCursor::from_rgba({0, 0, 0, 0}, 1, 1, 0, 0).value_or(nullptr)) {}

void OsCursor::apply(os::window::Window& window, const cursor::Cursor& wanted, bool inside) {
  if (inside && wanted.kind == Kind::Custom) {
    const std::optional<cursor::Cursor> old = std::exchange(current_, wanted);
    const float old_scale = std::exchange(image_scale_, kImageScale);
    if (old && old->kind == Kind::Custom && old->image.eq(wanted.image) &&
        old_scale == kImageScale) {
      reassert_image(wanted.image);
      return;
    }
    show(window, wanted);
  } else if (inside) {
    const std::optional<cursor::Cursor> old = std::exchange(current_, wanted);
    if (old && old->kind == wanted.kind) return;
    show(window, wanted);
  } else {
    if (!std::exchange(current_, std::nullopt)) return;
    show(window, Kind::Arrow);
  }
}

void OsCursor::show(os::window::Window& window, const cursor::Cursor& c) {
  const std::optional<cursor::Cursor> rest = apply_native(window, c);
  if (!rest) return;
  if (rest->kind == Kind::Hidden) {
    if (invisible_) window.set_custom_cursor(invisible_);
    return;
  }
  window.set_cursor(icon_of(rest->kind).value_or(os::window::CursorIcon::Default));
}

void OsCursor::reassert() {
  if (current_ && current_->kind == Kind::Custom) reassert_image(current_->image);
}

std::optional<os::window::Instant> OsCursor::reassert_at(os::window::Instant now) const {
  if (!current_ || current_->kind != Kind::Custom) return std::nullopt;
  return now + kCursorReassert;
}

}  // namespace quon::platform
