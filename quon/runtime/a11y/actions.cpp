// Assistive actions: one request of an assistive client becomes at most one queued runtime
// action (a press, a link activation, a secondary press or an accessibility action), or is
// refused.
#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/element/a11y_spec.h"
#include "quon/element/handlers.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/emit.h"
#include "quon/runtime/a11y/text_lines.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"

namespace quon::runtime::a11y {

std::optional<int32_t> stepper_index(const element::A11yRange& range, double wanted) {
  if (!range.step || !(*range.step > 0)) return std::nullopt;
  const double lo = std::fmin(range.min, range.max), hi = std::fmax(range.min, range.max);
  const double count = std::round((std::clamp(wanted, lo, hi) - range.value) / *range.step);
  if (std::isnan(count)) return std::nullopt;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return int32_t(std::clamp(count, kLow, kHigh));
}

namespace apply_a11y_action_detail {

using os::ax::Action;
using Kind = input::A11yRequest::Kind;
namespace act = input::act;

constexpr uint64_t kLowBits = 0xFFFF;
constexpr uint64_t kFirstLink = 0x8000;

std::optional<uint32_t> element_of(const Core& rt, uint64_t target) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (a11y_tree::node_id(rt.nodes[i].id) == (target & ~kLowBits)) return i;
  return std::nullopt;
}

// The laid-out rectangle when it has a size, else the one stored on the node.
Box element_rect(const Node& n) {
  if (n.placed[2] <= 0 && n.placed[3] <= 0) return n.abs;
  return {n.placed[0], n.placed[1], n.placed[0] + n.placed[2], n.placed[1] + n.placed[3]};
}

const element::A11yRange* range_of(const Node& n) {
  const element::A11ySpec* spec = commit::NodeCold::of(n.cold).a11y_spec.get();
  return spec && spec->extra && spec->extra->range ? &*spec->extra->range : nullptr;
}

template <class T>
const T* payload(const os::ax::ActionRequest& r) {
  return r.data ? std::get_if<T>(&*r.data) : nullptr;
}

input::Action a11y(const Node& n, input::A11yRequest request) {
  return act::A11y{n.key_path, std::move(request)};
}

input::A11yRequest plain_request(Kind kind) {
  input::A11yRequest r;
  r.kind = kind;
  return r;
}

input::A11yRequest point_request(float x, float y) {
  input::A11yRequest r = plain_request(Kind::ScrollTo);
  r.x = x;
  r.y = y;
  return r;
}

input::A11yRequest selection_request(uint32_t anchor, uint32_t focus) {
  input::A11yRequest r = plain_request(Kind::SetSelection);
  r.start = anchor;
  r.end = focus;
  return r;
}

input::A11yRequest focus_request(std::optional<uint64_t> link) {
  input::A11yRequest r;
  r.kind = Kind::Focus;
  r.flag = link ? 1 : 0;
  r.link = link.value_or(0);
  return r;
}

input::A11yRequest step_request(int32_t count) {
  input::A11yRequest r;
  r.kind = Kind::Step;
  r.amount = count;
  return r;
}

input::A11yRequest text_request(Kind kind, const std::string& text) {
  input::A11yRequest r;
  r.kind = kind;
  r.text = text;
  return r;
}

input::A11yRequest scroll_request(const os::ax::ActionRequest& request, int32_t dx, int32_t dy) {
  input::A11yRequest r;
  r.kind = Kind::ScrollBy;
  r.dx = dx;
  r.dy = dy;
  const auto* unit = payload<os::ax::ScrollUnit>(request);
  r.flag = unit && *unit == os::ax::ScrollUnit::Item ? 0 : 1;
  return r;
}

// The byte offset of one end of a requested selection: a text line of the same element.
std::optional<uint32_t> selection_end(const std::vector<a11y_text::Line>& lines, uint64_t target,
                                      const os::ax::TextPosition& end) {
  if ((end.node & ~kLowBits) != (target & ~kLowBits) || (end.node & kLowBits) == 0)
    return std::nullopt;
  return a11y_text::byte_at(lines, size_t(end.node & kLowBits) - 1, end.character);
}

std::optional<input::Action> on_link(const Core& rt, uint32_t i, uint64_t link,
                                     const os::ax::ActionRequest& request, bool focusable) {
  const Node& n = rt.nodes[i];
  switch (request.action) {
    case Action::Click:
      return act::Link{n.key_path, link};
    case Action::Focus:
      if (!focusable) return std::nullopt;
      return a11y(n, focus_request(link));
    case Action::ShowContextMenu:
      for (const selection::links::LinkBox& b :
           selection::links::link_boxes(rt, i, element_rect(n))) {
        if (b.link != link) continue;
        const auto local = input::local_point(rt, i, b.rect.x0, b.rect.y1);
        return act::LinkSecondary{n.key_path, link, local[0], local[1]};
      }
      return std::nullopt;
    case Action::ScrollIntoView:
      return a11y(n, plain_request(Kind::ScrollIntoView));
    default:
      return std::nullopt;
  }
}

std::optional<input::Action> on_element(const Core& rt, uint32_t i,
                                        const os::ax::ActionRequest& request, bool focusable) {
  const Node& n = rt.nodes[i];
  const element::A11ySpec* spec = commit::NodeCold::of(n.cold).a11y_spec.get();
  std::optional<bool> expanded;
  if (spec && spec->expanded) expanded = *spec->expanded;
  const bool press = n.handlers && n.handlers->on_press;
  const bool step = n.focus_spec && n.focus_spec->on_step;
  const bool scrolls = commit::NodeCold::of(n.cold).scroll_viewport != 2;
  const auto* text = payload<std::string>(request);
  switch (request.action) {
    case Action::Click:
      if (press) return act::Press{n.key_path, {}};
      if (n.input) return a11y(n, focus_request(std::nullopt));
      return std::nullopt;
    case Action::Focus:
      if (!focusable) return std::nullopt;
      return a11y(n, focus_request(std::nullopt));
    case Action::Collapse:
      if (expanded != true || !press) return std::nullopt;
      return act::Press{n.key_path, {}};
    case Action::Expand:
      if (expanded != false || !press) return std::nullopt;
      return act::Press{n.key_path, {}};
    case Action::Decrement:
    case Action::Increment:
      if (!step) return std::nullopt;
      return a11y(n, step_request(request.action == Action::Increment ? 1 : -1));
    case Action::ReplaceSelectedText:
      if (!input::focus::editable(n) || !text) return std::nullopt;
      return a11y(n, text_request(Kind::ReplaceText, *text));
    case Action::ScrollDown:
    case Action::ScrollLeft:
    case Action::ScrollRight:
    case Action::ScrollUp: {
      if (!scrolls) return std::nullopt;
      const int32_t dx = request.action == Action::ScrollLeft    ? -1
                         : request.action == Action::ScrollRight ? 1
                                                                 : 0;
      const int32_t dy = request.action == Action::ScrollUp     ? -1
                         : request.action == Action::ScrollDown ? 1
                                                                : 0;
      return a11y(n, scroll_request(request, dx, dy));
    }
    case Action::ScrollIntoView:
      return a11y(n, plain_request(Kind::ScrollIntoView));
    case Action::SetScrollOffset: {
      const auto* offset = payload<os::ax::ScrollOffset>(request);
      if (!scrolls || !offset) return std::nullopt;
      return a11y(n, point_request(float(offset->x), float(offset->y)));
    }
    case Action::SetTextSelection: {
      const auto* selection = payload<os::ax::TextSelection>(request);
      if (!input::focus::editable(n) || !selection) return std::nullopt;
      const auto lines = a11y_text_lines(rt, i);
      if (!lines) return std::nullopt;
      const auto anchor = selection_end(*lines, request.target, selection->anchor);
      const auto focus = selection_end(*lines, request.target, selection->focus);
      if (!anchor || !focus) return std::nullopt;
      return a11y(n, selection_request(*anchor, *focus));
    }
    case Action::SetValue: {
      if (input::focus::editable(n)) {
        if (!text) return std::nullopt;
        return a11y(n, text_request(Kind::SetValue, *text));
      }
      const auto* number = payload<double>(request);
      const element::A11yRange* range = range_of(n);
      if (!step || !number || !range) return std::nullopt;
      const std::optional<int32_t> count = stepper_index(*range, *number);
      if (!count || *count == 0) return std::nullopt;
      return a11y(n, step_request(*count));
    }
    case Action::ShowContextMenu: {
      if (!n.handlers || !n.handlers->on_secondary_press) return std::nullopt;
      const Box r = element_rect(n);
      const auto local = input::local_point(rt, i, r.x0, r.y1);
      return act::SecondaryPress{n.key_path, {local[0], local[1], r.x0, r.y1}};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace apply_a11y_action_detail

bool apply_a11y_action(Core& rt, const os::ax::ActionRequest& request) {
  using namespace apply_a11y_action_detail;
  if (request.target == kRootNode) return false;
  const std::optional<uint32_t> i = element_of(rt, request.target);
  if (!i) return false;
  const Node& n = rt.nodes[*i];
  if (n.disabled || (rt.paint_state.modal_node && !paint::in_modal_scope(rt, *i)) ||
      rt.in_exiting_subtree(*i))
    return false;
  const bool focusable = ((n.focus_spec && n.focus_spec->focusable) || input::focus::editable(n)) &&
                         input::focus::is_focusable(rt, *i);
  const uint64_t low = request.target & kLowBits;
  std::optional<input::Action> chosen = low >= kFirstLink
                                            ? on_link(rt, *i, low - kFirstLink, request, focusable)
                                            : on_element(rt, *i, request, focusable);
  if (!chosen) return false;
  input::queue(rt, std::move(*chosen));
  return true;
}

}  // namespace quon::runtime::a11y
