// The runtime's motion queries: what still moves, the clear colour and fill state of the root,
// animated colours and group-rest endings. They read the runtime's motion maps and the store's
// live list and never walk the node table unless asked about one node's lineage or subtree.
#include <cmath>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::motion {

namespace {

namespace prop = quon::motion::prop;

bool unsettled(const quon::motion::GrowTrack& t) {
  return std::fabs(t.current - t.target) > 1.0f / 128 || std::fabs(t.velocity) > 0.5f ||
         t.lead > 0.01f;
}

float encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

template <class Map>
const typename Map::mapped_type* lookup(const Map& map, NodeId id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

bool pending(const Core& rt) {
  if (!rt.settle_state.flying.empty()) return true;
  for (const auto& [id, stack] : rt.scroll_stage.stacks)
    if (stack.running) return true;
  for (const auto& [id, track] : rt.scroll_stage.growth)
    if (unsettled(track)) return true;
  for (const auto& [id, state] : rt.scroll_stage.scrolls)
    if (state.fully_moving()) return true;
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (uint32_t track : store.live()) {
    quon::motion::PropId p = store.track_prop(track);
    if (p == prop::FRAME || p == prop::OFFSET || p == prop::TRAVEL) return true;
  }
  return false;
}

bool lineage_moving(const Core& rt, uint32_t index) {
  if (index >= rt.nodes.size()) return false;
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (std::optional<uint32_t> at = index; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
    NodeId id = rt.nodes[*at].id;
    if (store.is_prop_animating(id, prop::FRAME) || store.is_prop_animating(id, prop::OFFSET) ||
        store.is_prop_animating(id, prop::TRAVEL))
      return true;
    if (const auto* s = lookup(rt.scroll_stage.stacks, id); s && s->running) return true;
    if (const auto* g = lookup(rt.scroll_stage.growth, id); g && unsettled(*g)) return true;
    if (const auto* v = lookup(rt.scroll_stage.scrolls, id); v && v->fully_moving()) return true;
  }
  return false;
}

bool subtree_moving(const Core& rt, std::string_view key) {
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (const Node& n : rt.nodes) {
    std::string_view path = n.key_path;
    bool under = path.starts_with(key) && (path.size() == key.size() || path[key.size()] == '/');
    if (!under) continue;
    if (store.is_prop_animating(n.id, prop::FRAME) || store.is_prop_animating(n.id, prop::TRAVEL))
      return true;
    if (const auto* g = lookup(rt.scroll_stage.growth, n.id); g && unsettled(*g)) return true;
    if (const auto* v = lookup(rt.scroll_stage.scrolls, n.id); v && v->visibly_moving())
      return true;
  }
  return false;
}

Color animated_color(const Core& rt, const Node& node, quon::motion::PropId p, Color fallback) {
  if (!rt.scene.store().is_prop_animating(node.id, p)) return fallback;
  auto c = rt.scene.get<quon::motion::value::LinearRgba>(node.id, p);
  return c ? Color{c->r, c->g, c->b, c->a} : fallback;
}

std::array<float, 4> clear_color(const Core& rt) {
  if (rt.host_state.transparent) return {0, 0, 0, 0};
  if (rt.nodes.empty()) return {0, 0, 0, 1};
  Color fill = animated_color(rt, rt.nodes[0], prop::FILL_COLOR, rt.nodes[0].fill);
  std::array<float, 4> out{fill.r, fill.g, fill.b, 1};
  if (rt.settle_state.encode_srgb) {
    for (size_t i = 0; i < 3; ++i)
      out[i] = encode(out[i]);
  }
  return out;
}

FillTone root_fill_state(const Core& rt) {
  if (rt.host_state.transparent || rt.nodes.empty()) return FillTone::Unknown;
  Color c = animated_color(rt, rt.nodes[0], prop::FILL_COLOR, rt.nodes[0].fill);
  if (!(c.a > 0.5f)) return FillTone::Unknown;
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b < 0.25f ? FillTone::Dark : FillTone::Light;
}

bool paint_pose_moving(const Core& rt, const Node& node) {
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (quon::motion::PropId p :
       {prop::FRAME, prop::TRAVEL, prop::PRESENCE, prop::OFFSET, prop::SCALE, prop::PRESS_SCALE,
        prop::ELEMENT_SCALE, prop::ROTATION}) {
    if (store.is_prop_animating(node.id, p)) return true;
  }
  if (paint_pose_springing(rt.scene, node.id)) return true;
  if (rt.host_state.reduced_motion) return false;
  const quon::motion::LoopTrack* loop = lookup(rt.settle_state.loops, node.id);
  return loop && loop->active(store.node_time(node.id));
}

std::vector<uint32_t> group_rest_settled(const Core& rt) {
  std::vector<uint32_t> out;
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (const quon::motion::MotionEvent& e : store.events()) {
    // Only settling tracks end a group rest; request completions do not.
    if (e.kind != quon::motion::MotionEvent::Kind::Settled || e.prop != prop::GROUP_REST) continue;
    auto it = rt.paint_state.paint_index.find(e.node);
    if (it == rt.paint_state.paint_index.end() || it->second >= rt.nodes.size()) continue;
    if (!rt.nodes[it->second].group_rest_running) continue;
    if (store.is_prop_animating(e.node, prop::GROUP_REST)) continue;
    out.push_back(it->second);
  }
  return out;
}

}  // namespace quon::runtime::motion
