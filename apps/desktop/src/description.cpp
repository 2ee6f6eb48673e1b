// The application's description and the heads-up display's overlay description.
#include "apps/desktop/src/description.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "apps/desktop/shell/platform.h"
#include "apps/desktop/views/window.h"
#include "os/cg/display.h"

namespace vorlane::app {

namespace {

const std::array<std::span<const uint8_t>, 3>& fonts() {
  static const std::array<std::span<const uint8_t>, 3> files = {
      assets::geist_regular(), assets::geist_medium(), assets::geist_semibold()};
  return files;
}

bool capture_key(State& state, const quon::element::KeyEvent& key) {
  return views::capture_key(state, key);
}

}  // namespace

quon::app::AppSpec<State> description() {
  quon::app::AppSpec<State> spec;
  spec.title = "Vorlane";
  spec.init = init;
  spec.view = views::window_view;
  spec.scenes = {};
  spec.fonts = fonts();
  spec.families = {"Geist", "ui-monospace"};
  spec.size = {1024, 768};
  spec.setup = setup;
  spec.poll = poll;
  spec.key = capture_key;
  spec.min_size = quon::app::Size2{860, 520};
  return spec;
}

void apply_options(quon::app::App<State>& app) {
  app.chrome = quon::app::Chrome{quon::app::Size2{18, 18}, /*custom_titlebar=*/true,
                                 /*movable_by_background=*/true};
  // The text system's first glyph switch off, and keyboard navigation over the dark content.
  app.glyphs = true;
  app.keyboard_navigation = true;
  app.close_hook = views::close_hook;
  app.reopen_hook = views::reopen_hook;
  app.native_window = shell::platform::apply_dark_background;
}

std::optional<std::pair<double, double>> main_display_size() {
  const os::cg::DisplayRect bounds = os::cg::display_bounds(os::cg::main_display_id());
  if (!(bounds.width > 0 && bounds.height > 0)) return std::nullopt;
  return std::pair(bounds.width, bounds.height);
}

quon::window::overlay::OverlaySpec<hud::Overlay> hud_overlay_spec() {
  namespace overlay = quon::window::overlay;
  overlay::OverlaySpec<hud::Overlay> spec;
  spec.key = hud::kOverlayKey;
  spec.size = {hud::kWidth, hud::kHeight};
  spec.placement = overlay::Placement::primary();
  const auto display = main_display_size();
  if (auto at = display ? hud::overlay_position(display->first, display->second) : std::nullopt)
    spec.rect = overlay::OverlayRect{overlay::OverlayRect::Kind::At,
                                     overlay::HAlign::Start,
                                     false,
                                     at->first,
                                     at->second,
                                     hud::kWidth,
                                     hud::kHeight};
  spec.setup = hud::overlay_setup;
  spec.view = [](const hud::Overlay& o, quon::runtime::Cx&) { return hud::overlay_view(o); };
  return spec;
}

}  // namespace vorlane::app
