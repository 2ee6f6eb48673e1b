// The scroll and reveal request passes that run after the turn's commit decision: virtual row
// reveals, the caret reveal, bottom stick, pages and scroll to key, each with its bounded
// extra commits for virtual lists that need rows not mounted yet.
#include <algorithm>
#include <cmath>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/scroll/request.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"

namespace quon::runtime::frame {

namespace {

using scroll::Axis;
using scroll::kHorizontal;
using scroll::kVertical;

// The first node the key names, leaving subtrees skipped.
std::optional<uint32_t> named(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].named(key) && !rt.in_exiting_subtree(i)) return i;
  return std::nullopt;
}

scroll::ScrollState* state_of(Core& rt, NodeId id) {
  const auto it = scroll::own(rt).scrolls.find(id);
  return it == scroll::own(rt).scrolls.end() ? nullptr : &it->second;
}

// Commits when a virtual list needs a new row window.
void virtual_window_commit(Core& rt) {
  if (!scroll::virtual_needs_window(rt)) return;
  commit_for(rt, Cause::Virtual, Tx{}, {});
  scroll::step_scroll(rt, 0);
}

// "list/#2/section/#0" and "row" give "list/section/row".
std::string reveal_key(std::string_view list, std::string_view row) {
  std::string out;
  while (!list.empty()) {
    const size_t slash = list.find('/');
    const std::string_view seg = list.substr(0, slash);
    if (!seg.empty() && seg[0] != '#') {
      if (!out.empty()) out += '/';
      out += seg;
    }
    if (slash == std::string_view::npos) break;
    list.remove_prefix(slash + 1);
  }
  if (out.empty()) return std::string(row);
  return out + "/" + std::string(row);
}

// The position of the node's box relative to its scroller's visible origin: the scroller's
// own offset and those of the scrolling nodes between them.
float visible_shift(Core& rt, uint32_t node, uint32_t scroller, Axis axis) {
  double shift = 0;
  for (std::optional<uint32_t> p = node; p; p = rt.nodes[*p].parent) {
    if (const scroll::ScrollState* s = state_of(rt, rt.nodes[*p].id))
      shift += axis == kVertical ? s->offset_y : s->offset_x;
    if (*p == scroller) break;
  }
  return float(shift);
}

bool reveal_caret_on(Core& rt, uint32_t node, const Box& caret, Axis axis) {
  const std::optional<uint32_t> s = scroll::scroller_of(rt.nodes, node, axis);
  if (!s) return false;
  scroll::ScrollState* st = state_of(rt, rt.nodes[*s].id);
  if (!st) return false;
  const Node& sn = rt.nodes[*s];
  const bool v = axis == kVertical;
  const float extent = v ? sn.rect.h : sn.rect.w;
  const float origin = (v ? sn.abs.y0 : sn.abs.x0) + visible_shift(rt, node, *s, axis);
  const float start = (v ? caret.y0 : caret.x0) - origin;
  const float end = (v ? caret.y1 : caret.x1) - origin;
  const float c = end - start;
  const float m = std::min(st->reveal_margin, std::max((extent - c) * 0.5f, 0.0f));
  double delta = 0;
  if (start - m < 0) {
    delta = start - m;
  } else if (end + m > extent) {
    delta = end + m - extent;
  } else {
    return false;
  }
  double& offset = v ? st->offset_y : st->offset_x;
  const double max = v ? st->max_y : st->max_x;
  const double before = offset;
  offset = std::clamp(offset + delta, 0.0, max);
  (v ? st->velocity_y : st->velocity_x) = 0;
  (v ? st->glide_y : st->glide_x).reset();
  if (v) st->pinned = scroll::sticks_to_end(sn) && offset >= max - 0.5;
  st->input_moved = true;
  return offset != before;
}

struct Noted {
  NodeId scroller = 0;
  float height = 0;
  double before = 0;
  bool animate = false;
  bool sticks = false;
  bool gliding = false;
  float glide_velocity = 0;
};

void bottom_stick(Core& rt, TurnLocal& t) {
  scroll::step_scroll(rt, 0);
  std::vector<Noted> noted;
  for (const BottomStick& r : t.more.bottom_stick) {
    const std::optional<uint32_t> n = named(rt, r.key);
    if (!n) continue;
    const std::optional<uint32_t> s = scroll::scroller_of(rt.nodes, *n, kVertical);
    if (!s) continue;
    scroll::ScrollState* st = state_of(rt, rt.nodes[*s].id);
    if (!st) continue;
    noted.push_back({rt.nodes[*s].id, rt.nodes[*s].rect.h, st->offset_y, r.animate,
                     scroll::sticks_to_end(rt.nodes[*s]), st->glide_y.has_value(),
                     st->glide_y.value_or(0.0f)});
    st->offset_y = st->max_y;
    st->pinned = true;
    st->glide_y.reset();
    st->target_y.reset();
    st->velocity_y = 0;
  }
  for (int repeat = 0; repeat < kStickRepeats && scroll::virtual_needs_window(rt); ++repeat) {
    commit_for(rt, Cause::Virtual, Tx{}, {});
    scroll::step_scroll(rt, 0);
    for (const Noted& n : noted)
      if (scroll::ScrollState* st = state_of(rt, n.scroller)) st->offset_y = st->max_y;
  }
  for (const Noted& n : noted) {
    scroll::ScrollState* st = state_of(rt, n.scroller);
    if (!st) continue;
    if (n.animate && !rt.host_state.reduced_motion && !rt.turn_state.snap &&
        st->max_y - n.before > 0.5) {
      // A glide never covers more than two heights.
      st->offset_y = std::max(n.before, st->max_y - 2.0 * double(n.height));
      st->pinned = false;
      st->glide_y = n.gliding ? n.glide_velocity : 0;
      st->spring.reset();
    } else {
      st->offset_y = st->max_y;
      st->pinned = n.sticks;
    }
  }
  virtual_window_commit(rt);
}

void page(Core& rt, TurnLocal& t) {
  scroll::step_scroll(rt, 0);
  for (const PageRequest& r : t.more.pages) {
    const std::optional<uint32_t> n = named(rt, r.key);
    if (!n) continue;
    const std::optional<uint32_t> s = scroll::scroller_of(rt.nodes, *n, kVertical);
    if (!s) continue;
    if (!frame::own(rt).content_moving && motion_pending(rt)) frame::own(rt).content_moving = true;
    frame::own(rt).hover_answer = input::HoverDecision::Free;
    scroll::clear_keeps(rt);
    scroll::ScrollState* st = state_of(rt, rt.nodes[*s].id);
    if (!st) continue;
    const double page_height = double(rt.nodes[*s].rect.h * 0.9f);
    st->offset_y = std::clamp(st->offset_y + double(r.pages) * page_height, 0.0, st->max_y);
    st->velocity_y = 0;
    st->glide_y.reset();
    st->input_moved = true;
    st->pinned = scroll::sticks_to_end(rt.nodes[*s]) && st->offset_y >= st->max_y - 0.5;
  }
  virtual_window_commit(rt);
}

void scroll_to_key(Core& rt, TurnLocal& t) {
  scroll::step_scroll(rt, 0);
  scroll::apply_scroll_requests(rt, t.more.scroll_to_key);
}

}  // namespace

std::string row_reveal_key(std::string_view list, std::string_view row) {
  return reveal_key(list, row);
}

void request_passes(Core& rt, TurnLocal& t) {
  t.reveals = !rt.turn_state.row_reveals.empty() || rt.turn_state.reveal_caret;
  std::vector<el::tx::ScrollReveal> targets = std::exchange(t.fx.reveals, {});
  for (auto& [list, row] : std::exchange(frame::own(rt).row_reveals, {})) {
    if (!t.hover_ran) targets.push_back({reveal_key(list, row), std::nullopt, false, false});
  }
  // Handlers' scroll requests follow the runtime's own.
  for (el::tx::ScrollRequest& r : std::exchange(t.fx.scroll_requests, {}))
    t.more.scroll_to_key.push_back(std::move(r));

  if (t.more.instant) {
    for (BottomStick& b : t.more.bottom_stick)
      b.animate = false;
    for (el::tx::ScrollRequest& s : t.more.scroll_to_key)
      s.spring.reset();
  }

  const bool caret = std::exchange(frame::own(rt).reveal_caret, false);
  const bool requests = t.more.has_requests();
  if (!targets.empty() || requests || caret) {
    // A scroll request ends every kept position and pending reveal.
    if (requests) scroll::clear_keeps(rt);
    for (const el::tx::ScrollReveal& r : targets)
      scroll::apply_reveal(rt, r, t.more.instant);
    if (requests || caret) scroll::step_scroll(rt, 0);
  }

  if (caret && rt.input_state.focus) {
    std::optional<uint32_t> n;
    for (uint32_t i = 0; i < rt.nodes.size() && !n; ++i)
      if (rt.nodes[i].key_path == *rt.input_state.focus) n = i;
    if (n) {
      if (std::optional<Box> box = frame::caret_rect(rt, rt.nodes, *n)) {
        // The caret is on screen; the reveal measures where the layout put it.
        for (std::optional<uint32_t> p = rt.nodes[*n].parent; p; p = rt.nodes[*p].parent) {
          if (const scroll::ScrollState* st = state_of(rt, rt.nodes[*p].id)) {
            const float dx = float(st->offset_x), dy = float(st->offset_y);
            *box = {box->x0 + dx, box->y0 + dy, box->x1 + dx, box->y1 + dy};
          }
        }
        bool moved = reveal_caret_on(rt, *n, *box, kVertical);
        moved |= reveal_caret_on(rt, *n, *box, kHorizontal);
        if (moved) virtual_window_commit(rt);
      }
    }
  }

  if (!t.more.bottom_stick.empty()) bottom_stick(rt, t);
  if (!t.more.pages.empty()) page(rt, t);
  if (!t.more.scroll_to_key.empty()) scroll_to_key(rt, t);
}

}  // namespace quon::runtime::frame
