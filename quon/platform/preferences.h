// The system preferences the window hosts copy into their runtimes: a window's appearance,
// reduce motion, full keyboard access, the accent and focus-ring colours and the scroll-bar
// style, with the process-wide caches of the last two and the watchers that refresh them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quon/element/color.h"
#include "quon/element/scroll_bars.h"

namespace os::window {
class Window;
}  // namespace os::window

namespace quon::platform {

namespace preferences {
// "dark" and "light" overrides answer without asking (exact bytes); otherwise the window's
// theme, where anything but light counts as dark. Off the main thread the answer is the theme
// of the last main-thread read, since waiting on the main queue could deadlock.
bool window_dark(const os::window::Window& window, std::optional<std::string_view> override_text);
// The desktop's appearance: unknown on this platform.
std::optional<bool> desktop_dark();
bool reduced_motion();
bool full_keyboard_access();
}  // namespace preferences

namespace accent {
// Light accent, dark accent, light focus ring, dark focus ring (linear RGBA).
using AccentColors = std::array<Color, 4>;
// The built-in colours: the system blues, focus rings at half alpha.
AccentColors built_in();
// Reads the four colours from the system (main thread); an accent missing gives the built-in
// four, and one focus read alone is not used.
AccentColors read();
// The cached colours, read on the main thread the first time; off it, before any read, the
// built-in ones.
AccentColors system_accent();
// Reads and caches the colours and observes system colour changes, which re-read them and
// mark every window's content view for display; main thread, once per process.
void watch();
}  // namespace accent

namespace scroll_bars {
using Style = element::scroll_bars::Style;
using Show = element::scroll_bars::Show;
// Overlay scrollers, paging off, shown while scrolling.
inline constexpr Style kDefault{.overlay = true, .paging = false, .show = Show::WhenScrolling};
// Bits 0-7 overlay, 8-15 paging, 16-23 show.
uint32_t pack(const Style& style);
Style unpack(uint32_t packed);
// The cached style, read first on the main thread; off it, before any read, the default.
Style current();
// Reads the style again on the main thread and caches it; elsewhere the cached one.
Style reread();
// Reads and caches the style and observes changes of the preferred style, which re-read it
// and mark every window's content view for display; main thread, once per process.
void watch();
// The style and host in force on this thread for its lifetime; scopes nest.
using Scope = element::scroll_bars::Scope;
}  // namespace scroll_bars

}  // namespace quon::platform
