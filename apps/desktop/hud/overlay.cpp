// The HUD's overlay: its clock, showing and placing the panel, the hooks the overlay runtime
// calls, and the handle through which the main window's state reaches it.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "apps/desktop/hud/hud.h"

namespace vorlane::hud {

namespace {

namespace ov = quon::window::overlay;

constexpr float kIconScale = 2;

// Asks the overlay runtime for its next frame at once.
void next_frame(Tx& tx) {
  tx.wake_after(0, 0);
}

}  // namespace

double Overlay::seconds() const {
  return std::chrono::duration<double>(time->now() - clock).count();
}

std::optional<std::pair<float, float>> overlay_position(double w, double h) {
  if (!(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0)) return std::nullopt;
  return std::pair{float(std::max((w - kWidth) * 0.5, 0.0)),
                   float(std::max(h * 0.83 - kHeight * 0.5, 0.0))};
}

void show_or_hide_overlay(Overlay& o, Action action) {
  switch (action) {
    case Action::Nothing:
      return;
    case Action::Hide:
      if (!o.visible) return;
      o.visible = false;
      if (o.overlay) o.overlay->hide();
      return;
    case Action::Show: {
      if (!o.overlay) return;
      std::optional<std::pair<float, float>> at;
      if (o.display_bounds)
        if (const auto bounds = o.display_bounds())
          at = overlay_position(bounds->first, bounds->second);
      o.overlay->set_placement(ov::Placement::primary());
      if (at) {
        o.overlay->set_rect(ov::OverlayRect{.kind = ov::OverlayRect::Kind::At,
                                            .a = at->first,
                                            .b = at->second,
                                            .c = kWidth,
                                            .d = kHeight});
      } else {
        o.overlay->reset_rect();
        o.overlay->set_size(kWidth, kHeight);
      }
      o.overlay->show();
      o.visible = true;
      return;
    }
  }
}

void overlay_setup(Overlay& o, std::function<void()> wake) {
  o.assets.reset();
  o.assets.emplace(std::move(wake), kIconScale);
}

bool overlay_poll(Overlay& o, Tx& tx) {
  if (o.hud.phase == Phase::Hidden) return false;
  show_or_hide_overlay(o, o.hud.tick(o.seconds()));
  if (o.hud.phase != Phase::Hidden) next_frame(tx);
  return true;
}

El overlay_view(const Overlay& o) {
  return view(o.hud, o.assets ? &*o.assets : nullptr);
}

HudHandle::HudHandle(OverlayHandle handle) : handle_(std::move(handle)) {
  handle_.update([h = handle_](Overlay& o, Tx&) {
    o.overlay = h;
    return false;
  });
}

void HudHandle::sync(bool recording, bool busy, bool show_indicator) {
  handle_.update([=](Overlay& o, Tx& tx) {
    const double now = o.seconds();
    show_or_hide_overlay(o, o.hud.sync(recording, busy, show_indicator, now));
    if (o.hud.phase != Phase::Hidden) next_frame(tx);
    return true;
  });
}

void HudHandle::set_level(float level) {
  handle_.update([level](Overlay& o, Tx&) {
    o.hud.set_level(level);
    return false;
  });
}

}  // namespace vorlane::hud
