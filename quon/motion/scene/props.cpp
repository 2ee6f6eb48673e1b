// Scene-level property access (resting values, jumps, animations, the same-target check) and the
// element properties the commit, hover and live bindings drive through it.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "quon/motion/scene/scene.h"

namespace quon::motion {
namespace {

template <typename T>
constexpr bool kIsColor = std::is_same_v<T, value::Color> || std::is_same_v<T, value::LinearRgba>;

template <typename T>
using LaneArray = std::array<float, Lanes<T>::count>;

template <typename T>
LaneArray<T> lanes_of(const T& v) {
  LaneArray<T> out{};
  write_lanes(v, out);
  return out;
}

Curve spring_or_instant(float duration, float bounce) {
  if (duration == 1e-6f && bounce == 0.0f) return Curve::instant();
  return Curve::spring(Spring::make(duration, bounce));
}

Anim anim_of(const Curve& curve) {
  Anim a;
  a.curve = curve;
  return a;
}

}  // namespace

size_t Scene::rest_lanes(uint32_t slot, PropId prop, std::span<float, 4> out) const {
  const Node& n = at(slot);
  switch (prop) {
    case prop::OPACITY:
      out[0] = n.opacity;
      return 1;
    case prop::FRAME:
      write_lanes(n.rest, out);
      return 4;
    case prop::OFFSET:
      out[0] = out[1] = 0.0f;
      return 2;
    case prop::SCALE:
    case prop::PRESENCE:
      out[0] = 1.0f;
      return 1;
    case prop::ROTATION:
    case prop::BLUR:
      out[0] = 0.0f;
      return 1;
    case prop::RADIUS:
      write_lanes(n.radii, out);
      return 4;
    case prop::FILL:
      write_lanes(n.fill, out);
      return 4;
    case prop::MASK:
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      return 4;
    default:
      return 0;
  }
}

bool Scene::prop_tracked(uint32_t slot, PropId prop) const {
  const Node& n = at(slot);
  if (prop < prop::SCENE_COUNT && n.slots[prop].set != 0) return true;
  return store_.find(n.id, prop).has_value();
}

template <typename T>
std::optional<T> Scene::rest_value(uint32_t slot, PropId prop) const {
  std::array<float, 4> lanes{};
  if (rest_lanes(slot, prop, lanes) != Lanes<T>::count) return std::nullopt;
  return read_lanes<T>(std::span<const float>(lanes).first(Lanes<T>::count));
}

template <typename T>
std::optional<T> Scene::get(NodeId node, PropId prop) const {
  const auto s = slot(node);
  if (!s) return std::nullopt;
  if (const auto track = store_.find(node, prop)) {
    store_.check_lanes(*track, Lanes<T>::count);
    const auto v = store_.values_of(*track, store_.track_id(*track).generation);
    return read_lanes<T>(*v);
  }
  return rest_value<T>(*s, prop);
}

template <typename T>
void Scene::ensure_prop_track(uint32_t slot, PropId prop, uint8_t category) {
  if (prop_tracked(slot, prop)) return;
  std::array<float, 4> lanes{};
  const size_t count = rest_lanes(slot, prop, lanes);
  if (count == 0 || count != Lanes<T>::count) return;
  const uint32_t track =
      store_.ensure(at(slot).id, prop, category, std::span<const float>(lanes).first(count));
  store_.set_raw(track, std::span<const float>(lanes).first(count));
  store_ref(slot, prop, store_.track_id(track), true);
}

template <typename T>
void Scene::animate_track(uint32_t slot, PropId prop, uint8_t category, const T& value,
                          const Anim& anim) {
  const NodeId id = at(slot).id;
  const auto lanes = lanes_of(value);
  if (const auto track = store_.find(id, prop)) {
    store_.check_lanes(*track, lanes.size());
    const bool changed = store_.animate_raw(*track, lanes, anim);
    store_ref(slot, prop, store_.track_id(*track), changed);
    return;
  }
  const auto r = store_.set(id, prop, category, value);
  store_ref(slot, prop, r.track, r.changed);
}

template <typename T>
void Scene::set_prop(NodeId node, PropId prop, uint8_t category, const T& value) {
  const auto lanes = lanes_of(value);
  if (same_target_check_) {
    if (const auto track = store_.find(node, prop); track && store_.is_live(*track)) {
      store_.check_lanes(*track, lanes.size());
      LaneArray<T> target{};
      store_.targets_of(*track, store_.track_id(*track).generation, target);
      if constexpr (kIsColor<T>) target = lanes_of(read_lanes<T>(target));
      bool same = true;
      for (size_t i = 0; i < lanes.size(); ++i)
        same = same && std::fabs(target[i] - lanes[i]) <= 0.001f;
      if (same) return;
    }
  }
  const auto s = slot(node);
  if (!s) return;
  if (!prop_tracked(*s, prop)) {
    std::array<float, 4> rest{};
    const size_t count = rest_lanes(*s, prop, rest);
    if (count == lanes.size() && std::equal(lanes.begin(), lanes.end(), rest.begin())) return;
  }
  const auto r = store_.set(node, prop, category, value);
  store_ref(*s, prop, r.track, r.changed);
}

template <typename T>
void Scene::animate_prop(NodeId node, PropId prop, uint8_t category, const T& value, float duration,
                         float bounce) {
  if (!slot(node)) return;
  animate_prop(node, prop, category, value, anim_of(spring_or_instant(duration, bounce)));
}

template <typename T>
void Scene::animate_prop(NodeId node, PropId prop, uint8_t category, const T& value,
                         const Anim& anim) {
  const auto s = slot(node);
  if (!s) return;
  bool skip = false;
  if (!prop_tracked(*s, prop)) {
    std::array<float, 4> rest{};
    const auto lanes = lanes_of(value);
    const size_t count = rest_lanes(*s, prop, rest);
    skip = count == lanes.size() && std::equal(lanes.begin(), lanes.end(), rest.begin());
  }
  if (!skip) {
    ensure_prop_track<T>(*s, prop, category);
    animate_track(*s, prop, category, value, anim);
  }
  intent(node, prop::kind_bits(prop), intent_value(anim.curve));
}

#define QUON_SCENE_VALUE_TYPE(T)                                                           \
  template std::optional<T> Scene::rest_value<T>(uint32_t, PropId) const;                  \
  template std::optional<T> Scene::get<T>(NodeId, PropId) const;                           \
  template void Scene::ensure_prop_track<T>(uint32_t, PropId, uint8_t);                    \
  template void Scene::animate_track<T>(uint32_t, PropId, uint8_t, const T&, const Anim&); \
  template void Scene::set_prop<T>(NodeId, PropId, uint8_t, const T&);                     \
  template void Scene::animate_prop<T>(NodeId, PropId, uint8_t, const T&, float, float);   \
  template void Scene::animate_prop<T>(NodeId, PropId, uint8_t, const T&, const Anim&);
QUON_SCENE_VALUE_TYPE(float)
QUON_SCENE_VALUE_TYPE(Pair)
QUON_SCENE_VALUE_TYPE(Rect)
QUON_SCENE_VALUE_TYPE(Corners)
QUON_SCENE_VALUE_TYPE(value::Color)
QUON_SCENE_VALUE_TYPE(value::LinearRgba)
#undef QUON_SCENE_VALUE_TYPE

template <typename T>
void Scene::sync_value(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                       ElementSpring alternate, const BoundRead<T>& read, bool decrease_uses_alt) {
  using Kind = typename BoundRead<T>::Kind;
  switch (read.kind) {
    case Kind::Jump:
      set_prop(node, prop, category, read.first);
      return;
    case Kind::Animate: {
      if (!spring.has()) {
        set_prop(node, prop, category, read.first);
        return;
      }
      ElementSpring use = spring;
      if constexpr (std::is_same_v<T, float>) {
        if (decrease_uses_alt && alternate.has()) {
          const auto current = get<float>(node, prop);
          if (current && *current > read.first) use = alternate;
        }
      }
      animate_prop(node, prop, category, read.first, use.duration, use.bounce);
      return;
    }
    case Kind::AnimateFrom: {
      if (!spring.has()) {
        set_prop(node, prop, category, read.second);
        return;
      }
      animate_prop(node, prop, category, read.first, spring.duration, spring.bounce);
      const ElementSpring second = alternate.has() ? alternate : spring;
      Anim a = anim_of(spring_or_instant(second.duration, second.bounce));
      a.delay = std::fmax(static_cast<float>(read.time), 0.0001f);
      animate_prop(node, prop, category, read.second, a);
      return;
    }
  }
}

void Scene::sync_prop(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                      ElementSpring alternate, const BoundRead<value::LinearRgba>& read) {
  sync_value(node, prop, category, spring, alternate, read, false);
}

void Scene::sync_prop(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                      ElementSpring alternate, const BoundRead<Pair>& read) {
  sync_value(node, prop, category, spring, alternate, read, false);
}

void Scene::sync_opacity(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                         ElementSpring alternate, const BoundRead<float>& read) {
  BoundRead<float> r = read;
  r.first = std::fmin(1.0f, std::fmax(0.0f, r.first));
  r.second = std::fmin(1.0f, std::fmax(0.0f, r.second));
  sync_value(node, prop, category, spring, alternate, r, true);
}

void Scene::sync_non_negative(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                              ElementSpring alternate, const BoundRead<float>& read) {
  BoundRead<float> r = read;
  r.first = r.first > 0.0f ? r.first : 0.0f;
  r.second = r.second > 0.0f ? r.second : 0.0f;
  sync_value(node, prop, category, spring, alternate, r, true);
}

void Scene::hand_off(NodeId from, NodeId to, float dx, float dy, const LayoutAnim& anim) {
  const auto fs = slot(from);
  const auto ts = slot(to);
  if (!fs || !ts) return;
  Node& target = nodes_[*ts];
  if (store_.reduced_motion()) {
    remove(from);
    // An invisible source is removed at once, and with it a target in its subtree.
    if (!target.live) return;
    typed_set(*ts, prop::PRESENCE, 7, 0.0f);
    const Anim enter = anim_of(
        spring_or_instant(target.transition.enter_duration, target.transition.enter_bounce));
    const float one[1] = {1.0f};
    animate_lanes(*ts, prop::PRESENCE, one, enter);
    nodes_[*ts].phase = Presence::Entering;
    note_key(*ts);
    return;
  }

  const auto [edges, velocities] = exact_world(*fs);
  const Node& source = nodes_[*fs];
  Corners radii = source.radii;
  if (const SlotRef& r = source.slots[prop::RADIUS]; r.set != 0) {
    if (const auto s = sample({r.track, r.generation}); s && s->count == 4) {
      radii = read_lanes<Corners>(std::span<const float>(s->values).first(4));
    }
  }
  value::Color fill = source.fill;
  if (const SlotRef& r = source.slots[prop::FILL]; r.set != 0) {
    if (const auto s = sample({r.track, r.generation}); s && s->count == 4) {
      fill = read_lanes<value::Color>(std::span<const float>(s->values).first(4));
    }
  }
  const Corners rest_radii = nodes_[*ts].radii;
  const value::Color rest_fill = nodes_[*ts].fill;

  typed_set(*ts, prop::PRESENCE, 7, 1.0f);
  nodes_[*ts].phase = Presence::Present;
  note_key(*ts);
  nodes_[*ts].hidden = Pose::standard();

  const Edges from_edges{edges[0] + dx, velocities[0], edges[1] + dy, velocities[1],
                         edges[2] + dx, velocities[2], edges[3] + dy, velocities[3]};
  start_path(*ts, from_edges, anim);

  typed_set(*ts, prop::RADIUS, 6, radii);
  animate_track(*ts, prop::RADIUS, 6, rest_radii, anim.horizontal);
  typed_set(*ts, prop::FILL, 5, fill);
  animate_track(*ts, prop::FILL, 5, rest_fill, anim.vertical);

  intent(to, 11, intent_value(anim.vertical.curve));
  remove_now(*fs);
}

void Scene::apply_layout(NodeId from, NodeId to, const LayoutAnim& anim, float dx, float dy) {
  const auto fs = slot(from);
  const auto ts = slot(to);
  if (!fs || !ts || store_.reduced_motion()) return;
  const auto [e, v] = exact_world(*fs);
  typed_set(*ts, prop::PRESENCE, 7, 1.0f);
  nodes_[*ts].phase = Presence::Present;
  note_key(*ts);
  nodes_[*ts].hidden = Pose::standard();
  start_path(*ts, Edges{e[0] + dx, v[0], e[1] + dy, v[1], e[2] + dx, v[2], e[3] + dy, v[3]}, anim);
  intent(to, 11, intent_value(anim.vertical.curve));
}

void Scene::travel_from(NodeId node, float x, float y, float w, float h, const LayoutAnim& anim) {
  const auto s = slot(node);
  if (!s || store_.reduced_motion()) return;
  typed_set(*s, prop::PRESENCE, 7, 1.0f);
  nodes_[*s].phase = Presence::Present;
  note_key(*s);
  nodes_[*s].hidden = Pose::standard();
  start_path(*s, Edges{x, 0, y, 0, x + w, 0, y + h, 0}, anim);
  intent(node, 1, intent_value(anim.vertical.curve));
}

}  // namespace quon::motion
