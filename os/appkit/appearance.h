// The system settings the framework follows, as AppKit answers them: named appearances and
// the drawing appearance in force, the system colours by selector (each may be nil, and may
// fail to convert to sRGB), the preferred scroller style, Reduce Motion, full keyboard access,
// the shared application's windows, and the notifications posted when colours or the scroller
// style change. Main thread only.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/object_runtime.h"

namespace os::appkit {

class NSWindow;

inline constexpr const char* kAppearanceNameAqua = "NSAppearanceNameAqua";
inline constexpr const char* kAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline constexpr const char* kSystemColorsDidChangeNotification =
    "NSSystemColorsDidChangeNotification";
inline constexpr const char* kPreferredScrollerStyleDidChangeNotification =
    "NSPreferredScrollerStyleDidChangeNotification";

// An NSColor: its components in its own colour space, and whether colorUsingColorSpace: with
// the sRGB space gives a colour (a pattern colour does not).
struct NSColor {
  std::array<double, 4> components{};  // red, green, blue, alpha
  bool converts_to_srgb = true;

  // colorUsingColorSpace: [NSColorSpace sRGBColorSpace]; nil as none.
  std::optional<NSColor> using_srgb() const;
  double red_component() const { return components[0]; }
  double green_component() const { return components[1]; }
  double blue_component() const { return components[2]; }
  double alpha_component() const { return components[3]; }
};

class NSAppearance {
 public:
  explicit NSAppearance(std::string name) : name_(std::move(name)) {}
  // appearanceNamed:; nil as nullptr.
  static std::shared_ptr<NSAppearance> named(const std::string& name);

  const std::string& name() const { return name_; }
  // respondsToSelector: performAsCurrentDrawingAppearance:.
  bool responds_to_perform_as_current() const;
  // Runs the block synchronously with this appearance as the current drawing appearance.
  void perform_as_current_drawing_appearance(const std::function<void()>& block) const;

 private:
  std::string name_;
};

// performSelector: on the NSColor class for a system colour (controlAccentColor,
// keyboardFocusIndicatorColor); it answers for the current drawing appearance, the light one
// outside every block. Nil as none.
std::optional<NSColor> system_color(std::string_view selector);

// NSScroller preferredScrollerStyle: 0 legacy, 1 overlay.
int64_t preferred_scroller_style();

// NSUserDefaults standardUserDefaults boolForKey:: "1", "YES" or "true" as stored text.
bool user_default_bool(const std::string& key);

// [NSWorkspace sharedWorkspace] accessibilityDisplayShouldReduceMotion.
bool accessibility_display_should_reduce_motion();

// [NSApplication sharedApplication] isFullKeyboardAccessEnabled.
bool full_keyboard_access_enabled();

// [NSApplication sharedApplication] windows, in index order.
std::vector<NSWindow*> application_windows();

// Key-value observing as the window layer's delegate receives it: the change dictionary's
// values by key (nil values absent), an appearance held as std::shared_ptr<NSAppearance> and
// any other object as something else.
inline constexpr const char* kKeyValueChangeOldKey = "old";
inline constexpr const char* kKeyValueChangeNewKey = "new";
inline constexpr const char* kObserveValueSelector =
    "observeValueForKeyPath:ofObject:change:context:";
using ChangeDictionary = std::map<std::string, std::any>;
// The arguments of observeValueForKeyPath:ofObject:change:context:, nil as empty.
struct ObservedChange {
  std::optional<std::string> key_path;
  const Object* object = nullptr;
  std::shared_ptr<const ChangeDictionary> change;
  void* context = nullptr;
};
// Whether a change value is an NSAppearance (isKindOfClass:).
bool is_appearance(const std::any& value);

// The delegate class the window layer registers for its windows ("QuonWindowDelegate"), whose
// observer method takes an "effectiveAppearance" change only with appearances as both its old
// and new value; what reached it is kept for tests (sim::appearance::observed).
std::shared_ptr<Class> window_delegate_class();

}  // namespace os::appkit
