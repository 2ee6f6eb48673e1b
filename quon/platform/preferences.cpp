// Reading the system preferences, the caches of the accent colours and the scroll-bar style,
// and the watchers that refresh them.
#include "quon/platform/preferences.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/run_reset.h"
#include "os/appkit/appearance.h"
#include "os/appkit/application.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/ns_window.h"
#include "os/dispatch/main_queue.h"
#include "os/window/window.h"

namespace quon::platform {

namespace {

// The theme of the last main-thread read, which off-main reads answer with.
std::mutex g_theme_lock;
std::optional<os::window::Theme> g_last_theme;

// Marks every window's content view as needing display, in the application's window order.
void redraw_all_windows() {
  for (os::appkit::NSWindow* w : os::appkit::application_windows())
    if (w && w->content_view) w->content_view->send("setNeedsDisplay:", {true});
}

// A notification block's failure stays inside it: one log line, and the application goes on.
template <class F>
void guarded_block(const char* what, F body) {
  try {
    body();
  } catch (const std::exception& e) {
    base::log_line("quon: ", std::string(what) + ": " + e.what());
  } catch (...) {
    base::log_line("quon: ", std::string(what) + ": unknown failure");
  }
}

float srgb_to_linear(double component) {
  const float c = float(std::clamp(component, 0.0, 1.0));
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// One system colour under the named appearance, decoded to linear light.
std::optional<Color> read_color(std::string_view selector, const char* appearance_name) {
  std::optional<Color> cell;
  const auto body = [&] {
    const std::optional<os::appkit::NSColor> color = os::appkit::system_color(selector);
    if (!color) return;
    const std::optional<os::appkit::NSColor> srgb = color->using_srgb();
    if (!srgb) return;
    cell = Color{srgb_to_linear(srgb->red_component()), srgb_to_linear(srgb->green_component()),
                 srgb_to_linear(srgb->blue_component()),
                 float(std::clamp(srgb->alpha_component(), 0.0, 1.0))};
  };
  const auto appearance = os::appkit::NSAppearance::named(appearance_name);
  if (appearance && appearance->responds_to_perform_as_current())
    appearance->perform_as_current_drawing_appearance(body);
  else
    body();
  return cell;
}

struct AccentCache {
  std::mutex lock;
  bool read = false;
  accent::AccentColors colors = accent::built_in();
  bool watched = false;  // its observer is installed
};
AccentCache& accent_cache() {
  static AccentCache cache;
  return cache;
}

struct StyleCache {
  std::mutex lock;
  std::optional<scroll_bars::Style> style;
  bool watched = false;
};
StyleCache& style_cache() {
  static StyleCache cache;
  return cache;
}

// What the system said and the observers installed with it: a reset desktop has neither, as in
// a new process.
void forget_the_system() {
  {
    AccentCache& c = accent_cache();
    const std::lock_guard lock(c.lock);
    c.read = false;
    c.colors = accent::built_in();
    c.watched = false;
  }
  {
    StyleCache& c = style_cache();
    const std::lock_guard lock(c.lock);
    c.style.reset();
    c.watched = false;
  }
  const std::lock_guard lock(g_theme_lock);
  g_last_theme.reset();
}
[[maybe_unused]] const bool kForgetsOnReset = (base::run_reset::on_reset(forget_the_system), true);

scroll_bars::Style read_style() {
  const std::optional<std::string> show = os::appkit::user_default_string("AppleShowScrollBars");
  const bool overlay = os::appkit::preferred_scroller_style() == 1;
  const bool paging = os::appkit::user_default_bool("AppleScrollerPagingBehavior");
  scroll_bars::Show s = scroll_bars::Show::Automatic;
  if (show == "WhenScrolling") s = scroll_bars::Show::WhenScrolling;
  if (show == "Always") s = scroll_bars::Show::Always;
  return {overlay, paging, s};
}

}  // namespace

namespace preferences {

bool window_dark(const os::window::Window& window, std::optional<std::string_view> override_text) {
  if (override_text == "dark") return true;
  if (override_text == "light") return false;
  std::optional<os::window::Theme> theme;
  if (os::dispatch::is_main()) {
    theme = window.theme();
    const std::lock_guard lock(g_theme_lock);
    g_last_theme = theme;
  } else {
    const std::lock_guard lock(g_theme_lock);
    theme = g_last_theme;
  }
  return theme != os::window::Theme::Light;
}

std::optional<bool> desktop_dark() {
  return std::nullopt;
}

bool reduced_motion() {
  return os::appkit::accessibility_display_should_reduce_motion();
}

bool full_keyboard_access() {
  return os::appkit::full_keyboard_access_enabled();
}

}  // namespace preferences

namespace accent {

AccentColors built_in() {
  return {Color{0, 0.194618f, 1, 1}, Color{0.003035f, 0.23074f, 1, 1}, Color{0, 0.194618f, 1, 0.5f},
          Color{0.003035f, 0.23074f, 1, 0.5f}};
}

AccentColors read() {
  const auto light = read_color("controlAccentColor", os::appkit::kAppearanceNameAqua);
  const auto dark = read_color("controlAccentColor", os::appkit::kAppearanceNameDarkAqua);
  const auto light_ring =
      read_color("keyboardFocusIndicatorColor", os::appkit::kAppearanceNameAqua);
  const auto dark_ring =
      read_color("keyboardFocusIndicatorColor", os::appkit::kAppearanceNameDarkAqua);
  if (!light || !dark) return built_in();
  AccentColors out{*light, *dark, *light, *dark};
  out[2].a *= 0.5f;
  out[3].a *= 0.5f;
  if (light_ring && dark_ring) {
    out[2] = *light_ring;
    out[3] = *dark_ring;
  }
  return out;
}

AccentColors system_accent() {
  AccentCache& c = accent_cache();
  const std::lock_guard lock(c.lock);
  if (c.read) return c.colors;
  if (!os::dispatch::is_main()) return built_in();
  c.colors = read();
  c.read = true;
  return c.colors;
}

void watch() {
  if (!os::dispatch::is_main()) return;
  {
    AccentCache& c = accent_cache();
    const std::lock_guard lock(c.lock);
    if (std::exchange(c.watched, true)) return;
  }
  const auto refresh = [] {
    const AccentColors colors = read();
    AccentCache& c = accent_cache();
    const std::lock_guard lock(c.lock);
    c.colors = colors;
    c.read = true;
  };
  refresh();
  os::appkit::notification_center::add_observer(
      os::appkit::kSystemColorsDidChangeNotification, nullptr, [refresh] {
        guarded_block("system colours could not be read", [&] {
          refresh();
          redraw_all_windows();
        });
      });
}

}  // namespace accent

namespace scroll_bars {

uint32_t pack(const Style& style) {
  return uint32_t(style.overlay) | uint32_t(style.paging) << 8 | uint32_t(style.show) << 16;
}

Style unpack(uint32_t packed) {
  return {(packed & 0xff) != 0, (packed >> 8 & 0xff) != 0, Show(packed >> 16 & 0xff)};
}

Style current() {
  StyleCache& c = style_cache();
  const std::lock_guard lock(c.lock);
  if (c.style) return *c.style;
  if (!os::dispatch::is_main()) return kDefault;
  c.style = read_style();
  return *c.style;
}

Style reread() {
  StyleCache& c = style_cache();
  const std::lock_guard lock(c.lock);
  if (os::dispatch::is_main()) c.style = read_style();
  return c.style.value_or(kDefault);
}

void watch() {
  if (!os::dispatch::is_main()) return;
  {
    StyleCache& c = style_cache();
    const std::lock_guard lock(c.lock);
    if (std::exchange(c.watched, true)) return;
  }
  reread();
  os::appkit::notification_center::add_observer(
      os::appkit::kPreferredScrollerStyleDidChangeNotification, nullptr, [] {
        guarded_block("the scroll-bar style could not be read", [] {
          reread();
          redraw_all_windows();
        });
      });
}

}  // namespace scroll_bars

}  // namespace quon::platform
