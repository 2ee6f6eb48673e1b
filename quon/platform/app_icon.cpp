// The waiting icon's slot, its decoding and its application.
#include "quon/platform/app_icon.h"

#include <utility>

#include "os/appkit/ns_menu.h"
#include "os/dispatch/main_queue.h"
#include "quon/platform/cursor_image.h"

namespace quon::platform::app_icon {

Pending& pending() {
  static Pending p;
  return p;
}

std::shared_ptr<os::appkit::MenuImage> decode(std::span<const uint8_t> bytes) {
  const auto image = decode_image(bytes);
  if (!image || image->width == 0 || image->height == 0) return nullptr;
  auto out = std::make_shared<os::appkit::MenuImage>();
  out->width = image->width;
  out->height = image->height;
  return out;
}

void apply() {
  if (!os::dispatch::is_main()) return;
  std::optional<std::vector<uint8_t>> bytes;
  {
    // A holder that failed while holding the lock leaves nothing half-written here.
    std::lock_guard lock(pending().mutex);
    bytes = std::exchange(pending().bytes, std::nullopt);
  }
  if (!bytes) return;
  if (auto image = decode(*bytes)) os::appkit::application_menus().icon = std::move(image);
}

}  // namespace quon::platform::app_icon
