// The heads-up display shown while dictating: a pill with the icon and five level bars in an
// overlay of its own. The main window reaches it only through HudHandle; every overlay frame
// advances HudState by the elapsed time and rebuilds the pill from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/shell/shell.h"
#include "base/clock.h"
#include "quon/element/el.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"
#include "quon/window/overlay/requests.h"

namespace vorlane::hud {

using quon::element::El;
using quon::element::Tx;

enum class Phase : uint8_t { Hidden = 0, Entering = 1, Shown = 2, Leaving = 3 };
enum class Mode : uint8_t { Idle = 0, Listening = 1, Processing = 2 };
enum class Action : uint8_t { Nothing = 0, Show = 1, Hide = 2 };

inline constexpr std::string_view kOverlayKey = "vorlane-hud";
inline constexpr float kWidth = 200, kHeight = 120;
inline constexpr double kEnterSeconds = 0.42, kLeaveSeconds = 0.34;
inline constexpr float kResetBar = 0.15f;

struct HudState {
  Phase phase = Phase::Hidden;
  double phase_start = 0;  // overlay-clock seconds
  double last_tick = 0;
  float level = 0;  // [0, 1]
  std::array<float, 5> bars{kResetBar, kResetBar, kResetBar, kResetBar, kResetBar};
  Mode mode = Mode::Idle;

  // The engine's flags at overlay-clock time `now`; gives what the panel must do.
  Action sync(bool recording, bool busy, bool show_indicator, double now);
  // NaN and infinities count as 0; the rest is clamped to [0, 1].
  void set_level(float value);
  // Advances the bars and the phase to `now`; gives Nothing or Hide.
  Action tick(double now);
};

struct Pose {
  float scale = 1, opacity = 1;
};
Pose pose_at(Phase phase, double phase_start, double now);

// Its own image cache and the icon rasterised at 20 points and the given scale.
struct HudAssets {
  // Blocks until the icon is rasterised (or failed).
  HudAssets(std::function<void()> wake, float scale);

  std::unique_ptr<quon::media::ImageCache> cache;
  quon::media::Image icon;
};

// The embedded icon artwork (black shapes) and its rewrite into a mask through which the
// accent gradient shows.
std::string_view icon_svg();
std::string icon_mask_svg(std::string_view svg);

El view(const HudState& hud, const HudAssets* assets);

// Width and height of the main display in points, when the platform answers.
using DisplayBounds = std::function<std::optional<std::pair<double, double>>()>;

// The panel's origin on a display of w × h points: centred, 17 % up from the bottom edge;
// none unless both are positive finite numbers.
std::optional<std::pair<float, float>> overlay_position(double w, double h);

struct Overlay;
using OverlayHandle = quon::window::overlay::OverlayHandle<Overlay>;

// The overlay runtime's state.
struct Overlay {
  HudState hud;
  std::optional<HudAssets> assets;
  // The overlay clock: seconds of `time` since `clock`.
  std::shared_ptr<base::Clock> time = base::system_clock();
  base::Clock::Instant clock = time->now();
  std::optional<OverlayHandle> overlay;
  bool visible = false;
  DisplayBounds display_bounds;

  Overlay() = default;
  explicit Overlay(std::shared_ptr<base::Clock> source, DisplayBounds bounds = {})
      : time(std::move(source)), clock(time->now()), display_bounds(std::move(bounds)) {}
  double seconds() const;
};

void show_or_hide_overlay(Overlay& o, Action action);

// The overlay's hooks: setup loads the assets (scale 2), poll animates while the pill is not
// hidden and answers whether it did, view builds the pill.
void overlay_setup(Overlay& o, std::function<void()> wake);
bool overlay_poll(Overlay& o, Tx& tx);
El overlay_view(const Overlay& o);

// The main window's control of the HUD: each call is applied on the overlay's own turn.
class HudHandle final : public shell::HudControl {
 public:
  // Hands the overlay its own handle, with which it shows, hides and places the panel.
  explicit HudHandle(OverlayHandle handle);
  void sync(bool recording, bool busy, bool show_indicator) override;
  void set_level(float level) override;

 private:
  OverlayHandle handle_;
};

}  // namespace vorlane::hud
