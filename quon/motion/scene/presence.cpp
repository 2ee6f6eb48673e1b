// Presence of scene nodes: inserting, entering, leaving, re-entering and removing, with the
// poses rebased so that the displayed look never jumps.
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.h"
#include "quon/motion/scene/scene.h"

namespace quon::motion {
namespace {

Curve presence_curve(float duration, float bounce) {
  if (duration == 1e-6f && bounce == 0.0f) return Curve::instant();
  return Curve::spring(Spring::make(duration, bounce));
}

// The eight mixable pose values (all but the level) as an array and back.
std::array<float, 8> mixable(const Pose& p) {
  return {p.opacity, p.scale, p.offset_x, p.offset_y, p.fraction_x, p.fraction_y, p.blur, p.edge};
}
Pose with_mixable(const std::array<float, 8>& v, float level) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], level};
}

}  // namespace

void Scene::animate_presence(uint32_t slot, float target, const Curve& curve, float delay) {
  Node& n = at(slot);
  if (!store_.find(n.id, prop::PRESENCE)) typed_set(slot, prop::PRESENCE, 7, 1.0f);
  Anim a;
  a.curve = curve;
  a.delay = delay;
  const float to[1] = {target};
  animate_lanes(slot, prop::PRESENCE, to, a);
}

void Scene::make_present(uint32_t slot) {
  Node& n = at(slot);
  n.generation += 1;
  n.phase = Presence::Present;
  note_key(slot);
  n.hidden = Pose::of_part(n.transition.enter, true);
  n.shown = Pose::standard();
  n.scale_origin = {n.transition.enter.scale_origin[0], n.transition.enter.scale_origin[1]};
  n.mask_feather = n.transition.enter.mask_feather;
  n.mask_edge = n.transition.enter.mask_edge;
  typed_set(slot, prop::PRESENCE, 7, 1.0f);
}

void Scene::enter_from_current(uint32_t slot) {
  Node& n = at(slot);
  const auto lane = lane0(n, prop::PRESENCE);
  const float p = lane.value_or(1.0f);
  n.generation += 1;
  n.phase = Presence::Entering;
  note_key(slot);
  if (lane && p <= 0.001f) {
    n.hidden = Pose::of_part(n.transition.enter, true);
  } else {
    const auto h = mixable(n.hidden);
    const auto sh = mixable(n.shown);
    const auto st = mixable(Pose::standard());
    std::array<float, 8> out{};
    const float q = std::fmax(1.0f - p, 0.001f);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = (h[i] * (1.0f - p) + sh[i] * p - st[i] * p) / q;
    n.hidden = with_mixable(out, n.hidden.level);
  }
  n.shown = Pose::standard();
  mark_dirty(slot);
  animate_presence(slot, 1.0f,
                   presence_curve(n.transition.enter_duration, n.transition.enter_bounce), 0.0f);
  intent(n.id, 20, n.transition.enter_duration);
}

void Scene::insert_delayed(NodeId id, const InsertSpec& spec, bool animate, float delay) {
  if (const auto existing = slot(id)) {
    const uint32_t s = *existing;
    nodes_[s].transition = spec.transition;
    if (nodes_[s].phase == Presence::Leaving) {
      if (!animate) {
        make_present(s);
        set_frame_drawn(id, spec.rect, LayoutAnim::instant(), {});
        return;
      }
      enter_from_current(s);
    }
    if (spec.rect == nodes_[s].rest || nodes_[s].path) return;
    set_frame_drawn(id, spec.rect, LayoutAnim::spring(0.4f, 0.0f), {});
    return;
  }

  uint32_t parent = kNone;
  bool visible = true;
  if (spec.parent) {
    const auto ps = slot(*spec.parent);
    if (!ps) {
      base::fatal(
          fmt::format("insert NodeId({}): parent NodeId({}) isn't in the scene", id, *spec.parent));
    }
    parent = *ps;
    const Node& pn = nodes_[parent];
    if (pn.phase == Presence::Leaving) {
      visible = false;
    } else if (pn.phase == Presence::Entering) {
      const auto lane = lane0(pn, prop::PRESENCE);
      visible = !(lane && *lane < 0.5f);
    }
  }
  const bool entering = animate && visible;

  uint32_t s;
  if (!free_slots_.empty()) {
    s = free_slots_.back();
    free_slots_.pop_back();
  } else {
    s = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    keys_.emplace_back();
    places_.emplace_back();
    queued_.push_back(0);
    recomputed_.push_back(0);
    record_list_.push_back(0);
    record_at_.push_back(0);
    if (write_log_on_) write_logged_.push_back(0);
  }
  places_[s] = Place{};
  record_list_[s] = 0;
  Node& n = nodes_[s];
  n = Node{};
  n.phase = entering ? Presence::Entering : Presence::Present;
  n.mask_feather = spec.transition.enter.mask_feather;
  n.mask_edge = spec.transition.enter.mask_edge;
  n.id = id;
  n.rest = spec.rect;
  n.radii = spec.radii;
  n.fill = spec.fill;
  n.scale_origin = {spec.transition.enter.scale_origin[0], spec.transition.enter.scale_origin[1]};
  n.transition = spec.transition;
  n.parent = parent;
  n.opacity = spec.opacity;
  n.hidden = Pose::of_part(spec.transition.enter, true);
  n.shown = Pose::standard();
  n.live = true;
  note_key(s);
  mark_dirty(s);

  uint32_t& first = parent == kNone ? first_root_ : nodes_[parent].first_child;
  uint32_t& last = parent == kNone ? last_root_ : nodes_[parent].last_child;
  n.prev_sibling = last;
  if (last != kNone) {
    nodes_[last].next_sibling = s;
  } else {
    first = s;
  }
  last = s;
  ids_[id] = s;
  structure_dirty_ = true;

  if (entering) {
    typed_set(s, prop::PRESENCE, 7, 0.0f);
    const float d = std::isfinite(delay) ? std::fmax(delay, 0.0f) : 0.0f;
    animate_presence(
        s, 1.0f, presence_curve(spec.transition.enter_duration, spec.transition.enter_bounce), d);
    intent(id, 20, spec.transition.enter_duration);
  } else if (store_.find(id, prop::PRESENCE)) {
    typed_set(s, prop::PRESENCE, 7, 1.0f);
  }
}

void Scene::remove(NodeId id) {
  const auto found = slot(id);
  if (!found) return;
  const uint32_t s = *found;
  Node& n = nodes_[s];
  if (n.phase == Presence::Leaving) return;

  const auto lane = lane0(n, prop::PRESENCE);
  const float p = lane.value_or(1.0f);
  bool faint = false;
  if (lane && p < 0.001f) {
    if (n.hidden.opacity * (1.0f - p) + n.shown.opacity * p < 0.001953125f) {
      remove_now(s);
      return;
    }
    faint = true;
  }

  n.generation += 1;
  n.phase = Presence::Leaving;
  n.exit_generation = n.generation;
  note_key(s);
  leaving_.push_back(s);
  const TransitionPart& exit = n.transition.exit;
  const Pose e = Pose::of_part(exit, false);
  const Pose current = n.hidden.mix(n.shown, p);
  if (p >= 0.999f) {
    n.hidden = e;
    n.shown = Pose::standard();
  } else if (faint) {
    n.shown = current;
    n.hidden = e;
  } else {
    const auto ev = mixable(e);
    const auto cv = mixable(current);
    std::array<float, 8> out{};
    const float d = std::fmax(p, 0.001f);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = ev[i] + (cv[i] - ev[i]) / d;
    n.shown = with_mixable(out, n.shown.level);
    n.hidden = e;
  }
  if (exit.scale != 1.0f) n.scale_origin = {exit.scale_origin[0], exit.scale_origin[1]};
  if (exit.mask_edge) {
    n.mask_feather = exit.mask_feather;
    n.mask_edge = exit.mask_edge;
  }
  mark_dirty(s);

  if (faint || (n.slots[prop::PRESENCE].set == 0 && !store_.find(id, prop::PRESENCE))) {
    typed_set(s, prop::PRESENCE, 7, 1.0f);
  }
  animate_presence(s, 0.0f, presence_curve(n.transition.exit_duration, n.transition.exit_bounce),
                   0.0f);
  intent(id, 20, n.transition.exit_duration);
}

void Scene::reenter(NodeId id) {
  const auto s = slot(id);
  if (!s || nodes_[*s].phase != Presence::Present) return;
  typed_set(*s, prop::PRESENCE, 7, 0.0f);
  enter_from_current(*s);
}

void Scene::enter_now(NodeId id) {
  const auto s = slot(id);
  if (s && nodes_[*s].phase == Presence::Entering) make_present(*s);
}

void Scene::land_waiting(NodeId id) {
  const auto s = slot(id);
  if (!s || nodes_[*s].phase != Presence::Entering) return;
  const auto lane = lane0(nodes_[*s], prop::PRESENCE);
  if (lane && *lane < 0.001f) make_present(*s);
}

void Scene::set_transition(NodeId id, const Transition& transition) {
  const auto s = slot(id);
  if (s && nodes_[*s].phase != Presence::Leaving) nodes_[*s].transition = transition;
}

void Scene::unmount(NodeId id) {
  if (const auto s = slot(id)) remove_now(*s);
}

void Scene::remove_now(uint32_t slot) {
  Node& n = at(slot);
  // A freed slot has no links left to undo; unlinking it again would cut the root list and
  // put the slot on the free list twice.
  if (!n.live) return;
  for (uint32_t c = n.first_child; c != kNone;) {
    const uint32_t next = nodes_[c].next_sibling;
    remove_now(c);
    c = next;
  }
  uint32_t& first = n.parent == kNone ? first_root_ : nodes_[n.parent].first_child;
  uint32_t& last = n.parent == kNone ? last_root_ : nodes_[n.parent].last_child;
  if (n.prev_sibling != kNone) {
    nodes_[n.prev_sibling].next_sibling = n.next_sibling;
  } else {
    first = n.next_sibling;
  }
  if (n.next_sibling != kNone) {
    nodes_[n.next_sibling].prev_sibling = n.prev_sibling;
  } else {
    last = n.prev_sibling;
  }
  std::erase(travelling_, slot);
  store_.remove_node(n.id);
  ids_.erase(n.id);
  if (write_log_on_) log_entry(n.id);
  n.live = false;
  note_key(slot);
  ++removals_;
  n.dirty = false;
  n.parent = n.first_child = n.last_child = n.next_sibling = n.prev_sibling = kNone;
  n.presented.reset();
  record_list_[slot] = 0;
  n.path.reset();
  n.slots = {};
  n.tracked = 0;
  free_slots_.push_back(slot);
  removed_.push_back(n.id);
  structure_dirty_ = true;
}

}  // namespace quon::motion
