// The fn key of one window, which the window layer does not report as a key: a local monitor
// of the application's flags-changed events notes each fn transition of the window (true for
// down, false for up), and the host takes them as it steps. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "os/appkit/event_monitor.h"
#include "os/window/window.h"

namespace quon::platform {

class FnKey {
 public:
  // None for a window that is no AppKit view in a window, or when the system gives no monitor.
  static std::optional<FnKey> create(const os::window::Window& window);

  FnKey(FnKey&& other) noexcept;
  FnKey& operator=(FnKey&& other) noexcept;
  FnKey(const FnKey&) = delete;
  FnKey& operator=(const FnKey&) = delete;
  // Removes the monitor.
  ~FnKey();

  // The transitions noted since the last take, oldest first; the list is left empty.
  std::vector<bool> take();

 private:
  FnKey(os::appkit::MonitorId monitor, std::shared_ptr<std::vector<bool>> noted)
      : monitor_(monitor), noted_(std::move(noted)) {}

  std::optional<os::appkit::MonitorId> monitor_;
  std::shared_ptr<std::vector<bool>> noted_;
};

}  // namespace quon::platform
