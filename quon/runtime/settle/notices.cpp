// Notices of the settle step: scroll edges reached or left, and laid-out rectangles that changed.
#include <algorithm>
#include <cmath>

#include "quon/runtime/anchor.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

namespace {

// The layout notice's kind; dispatch hands it to on_layout.
constexpr input::ActionKind kLayoutNotice = input::ActionKind::DrawnLayoutTx;

std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

bool within_half_point(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  for (size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 0.5f)) return false;
  return true;
}

}  // namespace

std::optional<Box> settle::drawn_box(const Core& rt, size_t i) {
  if (i >= rt.paint_state.presented_rects.size()) return std::nullopt;
  const auto& r = rt.paint_state.presented_rects[i];
  return Box{r[0], r[1], r[0] + r[2], r[1] + r[3]};
}

void settle::edge_notices(Core& rt) {
  if (rt.scroll_stage.scrolls.empty()) return;
  for (size_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.handlers || (!n.handlers->on_scroll_end && !n.handlers->on_scroll_away)) continue;
    auto it = scroll::own(rt).scrolls.find(n.id);
    if (it == rt.scroll_stage.scrolls.end() || rt.in_exiting_subtree(uint32_t(i))) continue;
    scroll::ScrollState& s = it->second;
    if (n.handlers->on_scroll_end) {
      bool at_end = s.offset_y >= s.max_y - 1;
      if (s.end_reached != at_end) {
        s.end_reached = at_end;
        input::own(rt).actions.push(input::act::ScrollAtEnd{n.key_path, at_end});
      }
    }
    if (n.handlers->on_scroll_away) {
      double end = s.alt_end ? std::min(s.max_y, *s.alt_end) : s.max_y;
      double remaining = end - s.offset_y;
      bool far = remaining > double(std::max(n.rect.h, n.handlers->scroll_away_threshold));
      if (s.near_end_far != far) {
        s.near_end_far = far;
        input::own(rt).actions.push(input::act::ScrollNearEnd{n.key_path, far});
      }
    }
  }
}

bool settle::layout_notices_step(Core& rt) {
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
      if (auto g = rt.settle_state.growth.find(id);
          g != rt.settle_state.growth.end() && !g->second.settled())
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
                    [&](const TextFlight& f) { return f.lands_on(n.key_path, n.flight); });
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
      // One queued layout notice per element.
      input::own(rt).actions.keep([&](const input::Queued& q) {
        return !(q.kind() == kLayoutNotice && *input::key_of(q.action) == n.key_path);
      });
      bool flag = previous != rt.settle_state.layout_notices.end() && !moved;
      input::own(rt).actions.push(input::act::DrawnLayoutTx{n.key_path, screen, uint8_t(flag)});
      queued = true;
    }
    fresh[n.id] = {screen, laid};
  }
  settle::own(rt).layout_notices = std::move(fresh);
  return queued;
}

}  // namespace quon::runtime
