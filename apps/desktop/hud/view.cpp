// The pill: a dark rounded row with a faint ring, the icon and five level bars, scaled and
// faded by the phase's pose.
#include <algorithm>
#include <cmath>
#include <string>

#include "apps/desktop/hud/hud.h"
#include "apps/desktop/widgets/flex.h"
#include "quon/element/color.h"

namespace vorlane::hud {

namespace {

namespace flex = widgets::flex;
using quon::element::Color;

constexpr float kIcon = 20, kBarWidth = 3, kBarsHeight = 20;

Color hex(std::string_view text) {
  return quon::element::color::hex(text).value_or(Color{});
}

El bars_row(const HudState& hud) {
  El row = flex::items_center(El().row().key("hud-bars").gap(3).h(kBarsHeight));
  const Color from = hex("#8ce6e4f5"), to = hex("#5fb9bffa");
  for (size_t i = 0; i < hud.bars.size(); ++i) {
    const float v = std::clamp(hud.bars[i], 0.0f, 1.0f);
    row = std::move(row).child(El().key("hud-bar-" + std::to_string(i))
                                   .w(kBarWidth)
                                   .h(v * kBarsHeight)
                                   .rounded(1.5f * v)
                                   .gradient(from, to));
  }
  return row;
}

}  // namespace

El view(const HudState& hud, const HudAssets* assets) {
  El root = flex::content_center(flex::items_center(El().key("hud").w_full().h_full()));
  if (hud.phase == Phase::Hidden) return root;
  Pose pose = pose_at(hud.phase, hud.phase_start, hud.last_tick);
  if (!std::isfinite(pose.scale) || pose.scale < 0) pose.scale = 1;
  El icon = El().key("hud-icon").w(kIcon).h(kIcon);
  if (assets) icon = std::move(icon).child(El().w(kIcon).h(kIcon).pixels(assets->icon.pixels()));
  El pill =
      flex::items_center(El().row().key("hud-pill"))
          .gap(10)
          .pl(13)
          .pr(15)
          .py(9)
          .rounded(999)
          .bg(Color{0, 0, 0, 0.622f})
          .shadow(Color{0, 0, 0, 0.4f}, 4, 24)
          .alpha(pose.opacity)
          .zoom(pose.scale)
          .child(El().absolute(0, 0).w_full().h_full().rounded(999).border(hex("#ffffff14"), 1))
          .child(std::move(icon))
          .child(bars_row(hud));
  return std::move(root).child(std::move(pill));
}

}  // namespace vorlane::hud
