// The settle loop's kept entries and pending reveals as the scrolling code changes them.
#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/keeps.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

using scroll::sticky::Keep;
using scroll::sticky::Reveal;

void keep_in_place(Core& rt, Keep keep) {
  SettleState& ss = settle::own(rt);
  std::erase_if(ss.keeps, [&](const Keep& k) { return k.viewport == keep.viewport; });
  scroll::sticky::drop_reveals_for(ss.reveals, keep.viewport);
  ss.keeps.push_back(std::move(keep));
}

void drop_keeps_naming(Core& rt, std::string_view viewport, std::span<const Node> nodes) {
  std::erase_if(settle::own(rt).keeps, [&](const Keep& k) {
    if (k.viewport != viewport) return false;
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node& n) { return n.key_path == k.key; });
  });
}

void hold_drawn(Core& rt, Keep keep) {
  std::vector<Keep>& keeps = settle::own(rt).keeps;
  std::erase_if(keeps, [&](const Keep& k) { return k.viewport == keep.viewport; });
  keeps.push_back(std::move(keep));
}

void pend_reveal(Core& rt, Reveal reveal) {
  std::vector<Reveal>& reveals = settle::own(rt).reveals;
  scroll::sticky::drop_reveals_for(reveals, reveal.viewport);
  reveals.push_back(std::move(reveal));
}

void keep_bottom_while_revealing(Core& rt, std::string_view viewport, bool keep_bottom) {
  for (Reveal& r : settle::own(rt).reveals)
    if (r.viewport == viewport) r.keep_bottom |= keep_bottom;
}

std::vector<Keep> set_keeps_aside(Core& rt) {
  return std::exchange(settle::own(rt).keeps, {});
}

void bring_back_keeps(Core& rt, std::vector<Keep> keeps) {
  settle::own(rt).keeps = std::move(keeps);
}

void lift_keeps(Core& rt, std::string_view viewport, uint32_t row, float amount) {
  for (Keep& keep : settle::own(rt).keeps) {
    if (keep.viewport != viewport) continue;
    const auto e = std::find_if(rt.nodes.begin(), rt.nodes.end(),
                                [&](const Node& nd) { return nd.key_path == keep.key; });
    if (e != rt.nodes.end() && uint32_t(e - rt.nodes.begin()) <= row) keep.dy -= amount;
  }
}

void ride_keeps(Core& rt, std::string_view sticky_path, float change) {
  const std::vector<float>& scales = rt.paint_state.presented_scales;
  for (Keep& keep : settle::own(rt).keeps) {
    if (keep.sticky_path != sticky_path) continue;
    const auto vp = std::find_if(rt.nodes.begin(), rt.nodes.end(),
                                 [&](const Node& nd) { return nd.key_path == keep.viewport; });
    const size_t vi = size_t(vp - rt.nodes.begin());
    keep.dy += vp != rt.nodes.end() && vi < scales.size() ? change * scales[vi] : change;
  }
}

void end_keeps(Core& rt) {
  settle::own(rt).keeps.clear();
  settle::own(rt).reveals.clear();
}

}  // namespace quon::runtime::settle
