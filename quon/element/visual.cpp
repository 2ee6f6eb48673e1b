// Copying a visual part: owned records are copied, shared ones gain a count.
#include "quon/element/visual.h"

namespace quon {

VisualCold::VisualCold(const VisualCold& o)
    : native_surface(o.native_surface),
      shadows(o.shadows.begin(), o.shadows.end()),
      gradient(o.gradient ? std::make_unique<ColorPair>(*o.gradient) : nullptr),
      gradient_stops(o.gradient_stops
                         ? std::make_unique<Gradient>(Gradient{
                               {o.gradient_stops->stops.begin(), o.gradient_stops->stops.end()},
                               o.gradient_stops->kind})
                         : nullptr),
      shape(o.shape),
      pixels(o.pixels),
      clip(o.clip),
      icon(o.icon),
      border_color_alt(o.border_color_alt),
      dash(o.dash),
      clip_fade(o.clip_fade),
      outline(o.outline),
      group_opacity(o.group_opacity),
      backdrop_blur(o.backdrop_blur),
      enter_delay(o.enter_delay),
      fit(o.fit) {}

}  // namespace quon
