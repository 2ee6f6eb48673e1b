// Notices of the settle step: scroll edges reached or left, and laid-out rectangles that changed.
#include <algorithm>
#include <cmath>

#include "quon/runtime/anchor.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/notices.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/reports.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

namespace {

std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

bool within_half_point(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  for (size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 0.5f)) return false;
  return true;
}

}  // namespace

std::optional<Box> drawn_box(const Core& rt, size_t i) {
  if (i >= rt.paint_state.presented_rects.size()) return std::nullopt;
  const auto& r = rt.paint_state.presented_rects[i];
  return Box{r[0], r[1], r[0] + r[2], r[1] + r[3]};
}

void edge_notices(Core& rt) {
  if (rt.scroll_stage.scrolls.empty()) return;
  for (size_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.handlers || (!n.handlers->on_scroll_end && !n.handlers->on_scroll_away)) continue;
    if (rt.in_exiting_subtree(uint32_t(i))) continue;
    const scroll::EdgeChange change = scroll::take_edge_changes(rt, n);
    if (change.at_end) input::queue(rt, input::act::ScrollAtEnd{n.key_path, *change.at_end});
    if (change.far) input::queue(rt, input::act::ScrollNearEnd{n.key_path, *change.far});
  }
}

bool layout_notices_step(Core& rt) {
  if (!rt.settle_state.rect_watchers && rt.settle_state.layout_notices.empty()) return false;
  const quon::motion::AnimationStore& store = rt.scene.store();
  auto moving = [&](uint32_t index) {
    // Up the parents, or from an anchored node to its target.
    for (std::optional<uint32_t> at = index; at && *at < rt.nodes.size();
         at = anchor::step_up(rt.nodes, *at)) {
      NodeId id = rt.nodes[*at].id;
      for (quon::motion::PropId p :
           {quon::motion::prop::FRAME, quon::motion::prop::TRAVEL, quon::motion::prop::PRESENCE,
            quon::motion::prop::OFFSET, quon::motion::prop::SCALE, quon::motion::prop::PRESS_SCALE,
            quon::motion::prop::ELEMENT_SCALE, quon::motion::prop::ROTATION}) {
        if (store.is_prop_animating(id, p)) return true;
      }
      if (auto g = rt.scroll_stage.growth.find(id);
          g != rt.scroll_stage.growth.end() && !g->second.settled())
        return true;
      if (auto s = rt.scroll_stage.stacks.find(id);
          s != rt.scroll_stage.stacks.end() && s->second.running)
        return true;
      if (auto v = rt.scroll_stage.scrolls.find(id); v != rt.scroll_stage.scrolls.end()) {
        const scroll::ScrollState& st = v->second;
        if (st.velocity_x != 0 || st.velocity_y != 0 || st.glide_x || st.glide_y) return true;
      }
    }
    return false;
  };

  decltype(rt.settle_state.layout_notices) fresh;
  fresh.reserve(rt.settle_state.layout_notices.size());
  bool queued = false;
  for (size_t i = 0; i < rt.nodes.size() && i < rt.paint_state.presented_rects.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.handlers || !n.handlers->on_layout) continue;
    if (rt.in_exiting_subtree(uint32_t(i))) continue;
    auto previous = rt.settle_state.layout_notices.find(n.id);
    bool flown =
        std::any_of(rt.settle_state.text_flights.begin(), rt.settle_state.text_flights.end(),
                    [&](const motion::TextFlight& f) { return f.lands_on(n.key_path, n.flight); });
    if (flown || moving(uint32_t(i))) {
      if (previous != rt.settle_state.layout_notices.end()) fresh.insert(*previous);
      continue;
    }
    const std::array<float, 4> screen = rt.paint_state.presented_rects[i];
    // The fingerprint of the layout position: the absolute layout box under the zooms of the
    // node and its parents.
    float zoom = 1;
    for (std::optional<uint32_t> at = uint32_t(i); at && *at < rt.nodes.size();
         at = rt.nodes[*at].parent)
      zoom *= rt.nodes[*at].zoom;
    std::array<float, 4> laid = xywh(n.abs);
    for (float& v : laid)
      v *= zoom;
    bool idle = rt.turn_state.read_idle >= 4;
    bool notify;
    bool moved = false;
    if (previous != rt.settle_state.layout_notices.end()) {
      if (within_half_point(previous->second.first, screen)) {
        fresh.insert(*previous);
        continue;
      }
      moved = !within_half_point(previous->second.second, laid);
      notify = !(idle && moved);
    } else {
      notify = !idle;
    }
    if (notify) {
      const bool flag = previous != rt.settle_state.layout_notices.end() && !moved;
      input::queue_layout_notice(rt, n.key_path, screen, flag);
      queued = true;
    }
    fresh[n.id] = {screen, laid};
  }
  settle::own(rt).layout_notices = std::move(fresh);
  return queued;
}

}  // namespace quon::runtime::settle
