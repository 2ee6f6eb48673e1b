// Reading an element property that the motion engine may be animating: the track's value while
// the node has a live track of it, else the static value.
#pragma once

#include <optional>
#include <span>

#include "quon/element/color.h"
#include "quon/element/visual.h"
#include "quon/motion/ids.h"
#include "quon/runtime/types.h"

namespace quon::motion {
class Scene;
}  // namespace quon::motion

namespace quon::runtime::paint::animated {

// The lanes of the node's live track of the property; empty without one.
std::span<const float> lanes(const quon::motion::Scene& scene, NodeId node,
                             quon::motion::PropId prop);

// A live track of the property exists for the node.
bool live(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop);

// The current colour: the track's four lanes replace all of the static colour.
Color color(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop,
            const Color& rest);

// A one-lane amount (hover, press): the track's value, 0 without one.
float amount(const quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop);

// Shadows past the fourth never animate.
inline constexpr size_t kAnimatedShadows = 4;
// Shadow k as it stands this frame: slot k's geometry track replaces offset, blur (at least 0)
// and spread; the colour is the caller's.
Shadow shadow(const quon::motion::Scene& scene, NodeId node, const Shadow& own, size_t k);

}  // namespace quon::runtime::paint::animated
