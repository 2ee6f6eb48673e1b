// The heads-up display's stand-in.
#include "apps/desktop/src/hud_pending.h"

#include <cmath>

#include "quon/element/text_builders.h"

namespace vorlane::hud {

void HudHandle::sync(bool recording, bool busy, bool show_indicator) {
  handle_.update([recording, busy, show_indicator](Overlay& o, quon::element::Tx&) {
    o.hud.mode = !show_indicator ? 0 : recording ? 1 : busy ? 2 : 0;
    return true;
  });
}

void HudHandle::set_level(float level) {
  handle_.update([level](Overlay& o, quon::element::Tx&) {
    o.hud.level = std::isfinite(level) ? std::fmin(std::fmax(level, 0.0f), 1.0f) : 0.0f;
    return false;
  });
}

void overlay_setup(Overlay&, quon::window::overlay::Redraw<Overlay>) {}

bool overlay_poll(Overlay& overlay, quon::element::Tx&) {
  return overlay.hud.phase != 0;
}

quon::element::El overlay_view(const Overlay&) {
  return quon::element::el::col().key("hud").w_full().h_full();
}

}  // namespace vorlane::hud
