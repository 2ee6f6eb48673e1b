#include "quon/window/native_background.h"

#include <mutex>
#include <unordered_map>

#include "base/no_destructor.h"

namespace quon::window {

namespace {

struct NativeBackgrounds {
  std::mutex mutex;
  std::unordered_map<os::window::WindowId, Rgb8> by_window;
};

NativeBackgrounds& native_backgrounds() {
  static base::NoDestructor<NativeBackgrounds> all;
  return *all;
}

}  // namespace

std::expected<void, std::string> set_native_background(os::window::Window& window, Rgb8 colour) {
  auto& all = native_backgrounds();
  std::lock_guard lock(all.mutex);
  all.by_window[window.id()] = colour;
  return {};
}

std::optional<Rgb8> native_background(os::window::WindowId id) {
  auto& all = native_backgrounds();
  std::lock_guard lock(all.mutex);
  auto it = all.by_window.find(id);
  if (it == all.by_window.end()) return std::nullopt;
  return it->second;
}

}  // namespace quon::window
