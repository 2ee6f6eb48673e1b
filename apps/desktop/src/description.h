// The application described to the framework: the main window's title, hooks, fonts and sizes,
// the options set on the application value after it, and the heads-up display's overlay.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "apps/desktop/hud/hud.h"
#include "apps/desktop/views/state.h"
#include "quon/app/run.h"
#include "quon/window/overlay/spec.h"

namespace vorlane::app {

using views::State;

// The embedded files (made at build time from the artwork and the fonts).
namespace assets {
std::span<const uint8_t> hero_jpeg();
std::span<const uint8_t> wordmark_svg();
std::span<const uint8_t> grain_png();
std::span<const uint8_t> geist_regular();
std::span<const uint8_t> geist_medium();
std::span<const uint8_t> geist_semibold();
}  // namespace assets

// The hooks the description names; the entry defines init, setup and poll.
State init();
void setup(State& state, quon::app::Waker wake);
bool poll(State& state, quon::element::Tx& tx, double now);

quon::app::AppSpec<State> description();
// The chrome, the two options, the close, reopen and native-window hooks, on a new value.
void apply_options(quon::app::App<State>& app);

// The main display's size in points (os::cg), none while it reports no bounds.
std::optional<std::pair<double, double>> main_display_size();
// The overlay "vorlane-hud" at the main display's bounds (os::cg).
quon::window::overlay::OverlaySpec<hud::Overlay> hud_overlay_spec();

}  // namespace vorlane::app
