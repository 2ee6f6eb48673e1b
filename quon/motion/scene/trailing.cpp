// Riders of a parent's trailing edge: children that keep their distance to the parent's right
// edge while its width animates, without animations of their own.
#include "quon/motion/scene/scene.h"

namespace quon::motion {

Pair Scene::trailing_shift(uint32_t slot) const {
  const uint32_t parent = nodes_[slot].parent;
  if (parent == kNone) return {0, 0};
  const Edges p = world_edges(parent);
  return {(p.right - p.left) - nodes_[parent].rest.w, p.v_right - p.v_left};
}

void Scene::shift_riders(uint32_t slot, float dx) {
  for (uint32_t c = at(slot).first_child; c != kNone; c = nodes_[c].next_sibling) {
    Node& n = nodes_[c];
    if (!n.ride_trailing) continue;
    n.rest.x += dx;
    if (n.path) n.path->destination.x += dx;
    mark_dirty(c);
    const SlotRef& r = n.slots[prop::FRAME];
    if (r.set != 0 && store_.alive(r.track) &&
        store_.track_id(r.track).generation == r.generation) {
      const float d[4] = {dx, 0, dx, 0};
      store_.shift_track(r.track, d);
    }
  }
}

void Scene::set_ride_trailing(NodeId id, bool on) {
  const auto s = slot(id);
  if (!s || nodes_[*s].ride_trailing == on) return;
  nodes_[*s].ride_trailing = on;
  mark_dirty(*s);
}

}  // namespace quon::motion
