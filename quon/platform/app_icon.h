// The application icon replaced at run time: an encoded image waiting in a process-wide slot,
// applied on the main thread when the event loop starts. Nothing fills the slot in this
// system, so the application keeps the icon of its bundle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace os::appkit {
struct MenuImage;
}

namespace quon::platform::app_icon {

// The encoded image waiting to be applied, under its lock.
struct Pending {
  std::mutex mutex;
  std::optional<std::vector<uint8_t>> bytes;
};
Pending& pending();

// Main thread: takes the waiting image and, when it decodes, makes it the application's icon.
void apply();

// The image the bytes hold; none when they do not decode or give an empty size.
std::shared_ptr<os::appkit::MenuImage> decode(std::span<const uint8_t> bytes);

}  // namespace quon::platform::app_icon
