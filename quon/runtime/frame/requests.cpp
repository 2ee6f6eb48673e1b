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
#include "quon/runtime/scroll/jumps.h"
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

const scroll::ScrollState* state_of(const Core& rt, NodeId id) {
  const auto it = rt.scroll_stage.scrolls.find(id);
  return it == rt.scroll_stage.scrolls.end() ? nullptr : &it->second;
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
  const scroll::ScrollState* st = state_of(rt, rt.nodes[*s].id);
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
  return scroll::jump_by(rt, *s, axis, delta);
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
    const std::optional<scroll::EndPin> pin = scroll::pin_to_end(rt, rt.nodes[*s].id);
    if (!pin) continue;
    noted.push_back({rt.nodes[*s].id, rt.nodes[*s].rect.h, pin->before, r.animate,
                     scroll::sticks_to_end(rt.nodes[*s]), pin->glide.has_value(),
                     pin->glide.value_or(0.0f)});
  }
  for (int repeat = 0; repeat < kStickRepeats && scroll::virtual_needs_window(rt); ++repeat) {
    commit_for(rt, Cause::Virtual, Tx{}, {});
    scroll::step_scroll(rt, 0);
    for (const Noted& n : noted)
      scroll::back_to_end(rt, n.scroller);
  }
  for (const Noted& n : noted) {
    const scroll::ScrollState* st = state_of(rt, n.scroller);
    if (!st) continue;
    if (n.animate && !rt.host_state.reduced_motion && !rt.turn_state.snap &&
        st->max_y - n.before > 0.5) {
      // A glide never covers more than two heights.
      scroll::glide_to_end(rt, n.scroller, std::max(n.before, st->max_y - 2.0 * double(n.height)),
                           n.gliding ? n.glide_velocity : 0);
    } else {
      scroll::rest_at_end(rt, n.scroller, n.sticks);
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
    if (!frame::own(rt).content_moving && motion::pending(rt)) frame::own(rt).content_moving = true;
    frame::own(rt).hover_answer = input::HoverDecision::Free;
    scroll::clear_keeps(rt);
    if (!state_of(rt, rt.nodes[*s].id)) continue;
    const double page_height = double(rt.nodes[*s].rect.h * 0.9f);
    scroll::jump_by(rt, *s, kVertical, double(r.pages) * page_height);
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
