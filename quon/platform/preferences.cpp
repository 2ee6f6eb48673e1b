// The system's defaults for each preference: motion on, keyboard access off, the blue accent,
// overlay scroll bars shown while scrolling.
#include "quon/platform/preferences.h"

#include "os/appkit/application.h"

namespace quon::platform {

namespace preferences {
bool reduced_motion() {
  return false;
}
bool full_keyboard_access() {
  return false;
}
std::optional<bool> desktop_dark() {
  // The system writes the key only while the dark style is on.
  return os::appkit::user_default_string("AppleInterfaceStyle") == "Dark";
}
}  // namespace preferences

namespace accent {
void watch() {}
std::array<Color, 4> system_accent() {
  return {Color{0, 0.1946178f, 1, 1}, Color{0.003035f, 0.23074f, 1, 1},
          Color{0, 0.1946178f, 1, 0.5f}, Color{0.003035f, 0.23074f, 1, 0.5f}};
}
}  // namespace accent

namespace scroll_bars {
void watch() {}
std::array<uint8_t, 3> current() {
  return {1, 0, 1};
}
}  // namespace scroll_bars

}  // namespace quon::platform
