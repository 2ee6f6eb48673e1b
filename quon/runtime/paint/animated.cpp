// Current values of animated element properties.
#include "quon/runtime/paint/animated.h"

#include <algorithm>

#include "quon/motion/scene/scene.h"
#include "quon/motion/value.h"

namespace quon::runtime::paint::animated {

std::span<const float> lanes(const quon::motion::Scene& scene, NodeId node,
                             quon::motion::PropId prop) {
  const quon::motion::AnimationStore& store = scene.store();
  const auto track = store.find(node, prop);
  if (!track || !store.alive(*track)) return {};
  const auto v = store.values_of(*track, store.track_id(*track).generation);
  return v ? *v : std::span<const float>{};
}

bool live(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop) {
  const quon::motion::AnimationStore& store = scene.store();
  const auto track = store.find(node, prop);
  return track && store.alive(*track);
}

Color color(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop,
            const Color& rest) {
  const auto v = lanes(scene, node, prop);
  if (v.size() != 4) return rest;
  // Colour tracks run in premultiplied OKLab; the reader gives straight linear RGBA back.
  const quon::motion::value::LinearRgba c = quon::motion::value::read_linear_color_lanes(v);
  return {c.r, c.g, c.b, c.a};
}

float amount(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop) {
  if (!scene.slot(node)) return 0;
  const auto v = lanes(scene, node, prop);
  return v.empty() ? 0 : v[0];
}

Shadow shadow(const quon::motion::Scene& scene, NodeId node, const Shadow& own, size_t k) {
  Shadow s = own;
  if (k >= kAnimatedShadows) return s;
  // The geometry track holds (offset x, offset y, blur, spread) as a rectangle, whose lanes are
  // its edges.
  const auto g = lanes(scene, node, quon::motion::prop::shadow(uint8_t(k)));
  if (g.size() == 4) {
    const quon::motion::Rect r = quon::motion::Lanes<quon::motion::Rect>::read(g);
    s.x = r.x;
    s.y = r.y;
    s.blur = std::max(r.w, 0.0f);
    s.spread = r.h;
  }
  return s;
}

}  // namespace quon::runtime::paint::animated
