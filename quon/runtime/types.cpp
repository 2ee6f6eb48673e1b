// Node naming, animation source names, raster scales and paint-only pose motion.
#include "quon/runtime/types.h"

#include <cmath>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/motion/flight.h"

namespace quon::runtime {

bool Node::named(std::string_view name) const {
  return name == key_path || motion::flight::selects(name, key_path, flight);
}

bool Node::anchored() const {
  return cold && cold->anchor.has_value();
}

std::vector<std::string_view> AnimSource::names(uint16_t sources) {
  static constexpr std::string_view kNames[] = {"tracks", "growth",       "scroll", "reveal",
                                                "loop",   "scale-settle", "video",  "text-flight",
                                                "live",   "virtual-fill"};
  std::vector<std::string_view> out;
  if ((sources & 0x3FF) == 0) return out;
  out.reserve(4);
  for (int bit = 0; bit < 10; ++bit) {
    if (sources & (1u << bit)) out.push_back(kNames[bit]);
  }
  return out;
}

float raster(ScaleMotion kind, float s) {
  float r = 1;
  switch (kind) {
    case ScaleMotion::Fixed:
      return 1;
    case ScaleMotion::Exact:
      r = s;
      break;
    case ScaleMotion::Stepped: {
      const float k = std::round(4 * std::log2(std::fmax(s, 0.0001f)));
      r = std::exp2(k / 4);
      break;
    }
  }
  return (r >= 0.0625f && r <= 4.0f) ? r : 1.0f;
}

bool paint_pose_springing(const quon::motion::Scene& scene, NodeId id) {
  static constexpr quon::motion::PropId kProps[] = {
      quon::motion::prop::ICON_TURN,       quon::motion::prop::shadow_color(0),
      quon::motion::prop::shadow_color(1), quon::motion::prop::shadow_color(2),
      quon::motion::prop::shadow_color(3), quon::motion::prop::shadow(0),
      quon::motion::prop::shadow(1),       quon::motion::prop::shadow(2),
      quon::motion::prop::shadow(3)};
  for (quon::motion::PropId p : kProps) {
    if (scene.store().is_prop_animating(id, p)) return true;
  }
  return false;
}

}  // namespace quon::runtime
