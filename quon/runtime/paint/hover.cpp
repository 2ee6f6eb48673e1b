// Hover amounts and the dimmed-children marks.
#include "quon/runtime/paint/hover.h"

#include <algorithm>
#include <string>

#include "quon/motion/ids.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint::hover {

namespace {

// The value of the node's one-lane track of the property, when it has one.
std::optional<float> track(const Core& rt, NodeId id, quon::motion::PropId prop) {
  if (!rt.scene.slot(id)) return std::nullopt;
  const auto lanes = animated::lanes(rt.scene, id, prop);
  if (lanes.empty()) return std::nullopt;
  return lanes[0];
}

float unit(float v) {
  return v > 0 ? std::min(v, 1.0f) : 0.0f;
}

}  // namespace

bool follows_pointer(const Node& n) {
  return n.hover_fill.a > 0 || n.hover_flag != 0;
}

float amount(const Core& rt, const Node& n, float parent_amount) {
  if (!follows_pointer(n)) return parent_amount;
  return unit(track(rt, n.id, quon::motion::prop::HOVER).value_or(0));
}

std::optional<std::pair<float, float>> group_pair(const Core& rt, const Node& n) {
  std::pair<float, float> pair{1, 1};
  if (n.visual && n.visual->group_opacity) {
    pair = {(*n.visual->group_opacity)[0], (*n.visual->group_opacity)[1]};
  } else if (n.group_rest_running == 0) {
    return std::nullopt;
  }
  if (auto rest = track(rt, n.id, quon::motion::prop::GROUP_REST)) pair.first = *rest;
  return pair;
}

float group_hover(const Core& rt, const Node& n, float parent_amount) {
  const input::InputState& in = rt.input_state;
  if (!in.focus_visible || !in.focus) return parent_amount;
  const std::string& f = *in.focus;
  const std::string& p = n.key_path;
  const bool inside = f.starts_with(p) && (f.size() == p.size() || f[p.size()] == '/');
  return inside ? 1.0f : parent_amount;
}

std::optional<float> loop_factor(const Core& rt, const Node& n) {
  if (rt.settle_state.loops.empty()) return std::nullopt;
  const auto it = rt.settle_state.loops.find(n.id);
  if (it == rt.settle_state.loops.end()) return std::nullopt;
  const uint8_t kind = it->second.spec().tag();
  if (kind < 4 || kind > 6) return std::nullopt;
  return it->second.sample_at(rt.host_state.reduced_motion, rt.scene.store().node_time(n.id),
                              rt.motion_time);
}

void prepass(Core& rt) {
  const size_t n = rt.nodes.size();
  paint::own(rt).dimmed_marks.assign(n, false);
  const auto& order = rt.child_order;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t node = i < order.size() ? order[i] : uint32_t(i);
    const Node& nd = rt.nodes[node];
    const float parent = nd.parent ? rt.paint_state.inh_table[*nd.parent].hover_amount : 0;
    paint::own(rt).inh_table[node].hover_amount = amount(rt, nd, parent);
    if (!nd.parent || rt.nodes[*nd.parent].dims_children == 0) continue;
    const auto pr = rt.scene.presented(nd.id);
    if (!pr) continue;
    float a = pr->opacity;
    if (const auto g = group_pair(rt, nd)) {
      const float h = group_hover(rt, nd, parent);
      a *= g->first + h * (g->second - g->first);
    }
    if (const auto l = loop_factor(rt, nd)) a *= *l;
    if (a > 0.001f && a < 1) paint::own(rt).dimmed_marks[*nd.parent] = true;
  }
}

}  // namespace quon::runtime::paint::hover

namespace quon::runtime::paint {

void PaintBuild::hover_prepass() {
  hover::prepass(rt);
}

}  // namespace quon::runtime::paint
