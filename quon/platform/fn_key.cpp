// The fn key's monitor and the transitions it notes.
#include "quon/platform/fn_key.h"

#include <utility>

namespace quon::platform {

std::optional<FnKey> FnKey::create(const os::window::Window& window) {
  const auto ns = window.ns_window();
  if (!ns || !ns->content_view || ns->content_view->window() != ns.get()) return std::nullopt;
  auto noted = std::make_shared<std::vector<bool>>();
  const uint32_t number = ns->window_number;
  // The handler keeps its own share of the list, so a moved watcher still takes what it notes;
  // events name their window by its number.
  auto monitor = os::appkit::add_local_monitor(
      os::appkit::kEventMaskFlagsChanged,
      [noted, number](const os::appkit::NSEvent& e) -> std::optional<os::appkit::NSEvent> {
        if (e.key_code == os::appkit::kVkFunction && e.window_number == number)
          noted->push_back((e.modifier_flags & os::appkit::kEventModifierFlagFunction) != 0);
        return e;
      });
  if (!monitor) return std::nullopt;
  return FnKey(*monitor, std::move(noted));
}

FnKey::FnKey(FnKey&& other) noexcept
    : monitor_(std::exchange(other.monitor_, std::nullopt)), noted_(std::move(other.noted_)) {}

FnKey& FnKey::operator=(FnKey&& other) noexcept {
  if (this != &other) {
    if (monitor_) os::appkit::remove_monitor(*monitor_);
    monitor_ = std::exchange(other.monitor_, std::nullopt);
    noted_ = std::move(other.noted_);
  }
  return *this;
}

FnKey::~FnKey() {
  if (monitor_) os::appkit::remove_monitor(*monitor_);
}

std::vector<bool> FnKey::take() {
  if (!noted_) return {};
  return std::exchange(*noted_, {});
}

}  // namespace quon::platform
