// NSApplication as the window registry expects it: the activation policy, hiding and
// unhiding, the event being handled now with its type and time stamp, the system uptime that
// time stamps count from, the delegate, and the standard user defaults. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/appkit/object_runtime.h"

namespace os::appkit {

enum class ActivationPolicy : uint8_t { Regular, Accessory, Prohibited };

// The NSEvent types whose class the input time is matched against, by AppKit's numbers;
// Other stands for every type not listed.
enum class EventType : uint8_t {
  Other = 0,
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  MouseEntered = 8,
  MouseExited = 9,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  Rotate = 18,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  Magnify = 30,
  SmartMagnify = 32,
};

struct NSEvent {
  EventType type = EventType::Other;
  double timestamp = 0;  // seconds of system uptime
  // keyCode: the macOS virtual key code of a key or flags-changed event.
  uint16_t key_code = 0;
  // modifierFlags.
  uint64_t modifier_flags = 0;
  // The window number of the event's window; 0 for an event without a window.
  uint32_t window_number = 0;
  // characters and charactersIgnoringModifiers of a key event, and isARepeat.
  std::string characters{};
  std::string characters_ignoring_modifiers{};
  bool is_repeat{};
  // locationInWindow: in the window's base coordinates (origin at its bottom left), points.
  double location_x = 0, location_y = 0;
};

class NSApplication {
 public:
  static NSApplication& shared();

  ActivationPolicy activation_policy() const { return policy_; }
  void set_activation_policy(ActivationPolicy policy) { policy_ = policy; }
  bool is_hidden() const { return hidden_; }
  void hide() { hidden_ = true; }
  void unhide() {
    hidden_ = false;
    ++unhides_;
  }
  uint32_t unhide_count() const { return unhides_; }
  void activate_ignoring_other_apps() { ++activations_; }
  uint32_t activations() const { return activations_; }

  // The event the application is handling now, if any.
  std::optional<NSEvent> current_event() const { return current_; }
  void set_current_event(std::optional<NSEvent> event) { current_ = event; }

  // The delegate object; setting it again makes the application re-read its methods.
  std::shared_ptr<Object> delegate() const { return delegate_; }
  void set_delegate(std::shared_ptr<Object> delegate) {
    delegate_ = std::move(delegate);
    ++delegate_sets_;
  }
  uint32_t delegate_sets() const { return delegate_sets_; }

  void reset();

 private:
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  bool hidden_ = false;
  uint32_t unhides_ = 0;
  uint32_t activations_ = 0;
  std::optional<NSEvent> current_;
  std::shared_ptr<Object> delegate_;
  uint32_t delegate_sets_ = 0;
};

// NSProcessInfo systemUptime: seconds since boot, unless the simulated desktop sets it.
double system_uptime();

// NSUserDefaults standardUserDefaults stringForKey:.
std::optional<std::string> user_default_string(const std::string& key);
void set_user_default(const std::string& key, std::optional<std::string> value);

// NSEvent doubleClickInterval, in seconds.
double double_click_interval();

}  // namespace os::appkit
