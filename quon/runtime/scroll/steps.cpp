// Scroll physics: momentum, glides and touch release per axis, with the stick-to-bottom stage
// and the slack on the vertical axis; and the services the frame turn's request passes call.
#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/motion/spring.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/touch.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll {

bool is_viewport(const Node& n) {
  return commit::NodeCold::of(n.cold).scroll_viewport != 2;
}

bool scrolls_on(const Node& n, Axis axis) {
  if (!is_viewport(n)) return false;
  const element::ScrollAxes mode = commit::NodeCold::of(n.cold).scroll_mode;
  return axis == kVertical ? mode != element::ScrollAxes::Horizontal
                           : mode != element::ScrollAxes::Vertical;
}

bool sticks_to_end(const Node& n) {
  return is_viewport(n) && (commit::NodeCold::of(n.cold).scroll_viewport & 1) != 0;
}

std::optional<uint32_t> scroller_of(std::span<const Node> nodes, uint32_t index, Axis axis) {
  std::optional<uint32_t> i = index;
  while (i && *i < nodes.size()) {
    if (scrolls_on(nodes[*i], axis)) return i;
    i = nodes[*i].parent;
  }
  return std::nullopt;
}

namespace {

constexpr float kDecay = 2.002f;
constexpr float kStopSpeed = 1.0f;
constexpr float kGlideDoneDistance = 0.1f, kGlideDoneSpeed = 4.0f;
constexpr double kTouchOmega = 14;
constexpr double kTouchDoneDistance = 0.1, kTouchDoneSpeed = 1.0;

// A non-finite offset is dropped to 0; the rest is limited to [0, max].
double limit(double offset, double max) {
  if (!std::isfinite(offset)) return 0;
  return std::clamp(offset, 0.0, max);
}

// Extents are made non-negative, NaN counting as 0.
double extent_of(double e) {
  return e > 0 ? e : 0;
}

// One momentum step of an axis; e = e^(-2.002 dt). A step with no elapsed time keeps the
// velocity, so a fling from an edge survives the turn's re-steps after layout changes.
void momentum(double& offset, double max, float& velocity, float dt, float e) {
  if (!std::isfinite(velocity) || !std::isfinite(offset)) {
    velocity = 0;
    if (!std::isfinite(offset)) offset = 0;
  }
  if (std::fabs(velocity) <= kStopSpeed) {
    velocity = 0;
    return;
  }
  if (!(dt > 0)) return;
  offset += double((1 - e) * velocity / kDecay);
  velocity = offset > 0 && offset < max ? velocity * e : 0;
}

input::PanAxis pan_axis_of(Axis axis) {
  return axis == kVertical ? input::PanAxis::Vertical : input::PanAxis::Horizontal;
}

PanStep touch_pan(Core& rt, NodeId id, double extent, float dt, float e, Axis axis) {
  const input::TouchTrack& pan = rt.input_state.touch;
  if (pan.pan_axis == input::PanAxis::None || pan.pan_axis != pan_axis_of(axis) ||
      pan.pan_node != id)
    return PanStep::NotHandled;
  const auto it = scroll::own(rt).scrolls.find(id);
  if (it == rt.scroll_stage.scrolls.end()) return PanStep::NotHandled;
  ScrollState& s = it->second;
  const bool vertical = axis == kVertical;
  double& max = vertical ? s.max_y : s.max_x;
  double& offset = vertical ? s.offset_y : s.offset_x;
  float& velocity = vertical ? s.velocity_y : s.velocity_x;
  max = extent_of(extent);
  if (pan.pan_touching) {
    s.moving = true;
    s.moved = true;
    return PanStep::Still;
  }
  s.moving = std::fabs(velocity) > 1;
  s.moved |= s.moving;
  s.input_moved = false;
  const double c = std::clamp(offset, 0.0, max);
  if (offset == c) {
    offset += double((1 - e) * velocity / kDecay);
    velocity *= e;
  } else {
    // Critically damped toward the edge, in f64.
    const double x0 = offset - c;
    const double v0 = double(velocity);
    const double a = v0 + kTouchOmega * x0;
    const double k = std::exp(-kTouchOmega * double(dt));
    offset = c + k * (x0 + a * double(dt));
    double v = k * (v0 - kTouchOmega * a * double(dt));
    if (std::fabs(offset - c) < kTouchDoneDistance && std::fabs(v) < kTouchDoneSpeed) {
      offset = c;
      v = 0;
    }
    velocity = float(v);
  }
  if (std::fabs(velocity) > 1) return PanStep::Moving;
  if (offset >= 0 && offset <= max) {
    input::end_pan(rt);
    return PanStep::Still;
  }
  return PanStep::Moving;
}

}  // namespace

bool scroll_offset::glide_axis(double& offset, std::optional<float>& glide, float duration,
                               float bounce, double target, float dt) {
  const quon::motion::Spring spring = quon::motion::Spring::clamped(duration, bounce);
  const quon::motion::Spring::State at =
      spring.sample(float(offset - target), glide.value_or(0.0f), 0.0f, double(dt));
  if (std::fabs(at.position) < kGlideDoneDistance && std::fabs(at.velocity) < kGlideDoneSpeed) {
    offset = target;
    glide.reset();
    return false;
  }
  offset = target + double(at.position);
  glide = at.velocity;
  return true;
}

double max_scroll_x(const Core& rt, uint32_t v) {
  const Box& vb = rt.nodes[v].abs;
  return scroll_bottom::live_children(rt, v).right.value_or(0.0) - double(vb.x1 - vb.x0);
}

PanStep step_touch_pan(Core& rt, NodeId viewport, double extent, float dt, Axis axis) {
  return touch_pan(rt, viewport, extent, dt, std::exp(-kDecay * dt), axis);
}

void skip_time(Core& rt, float step) {
  scroll::own(rt).scroll_time += step;
  step_content_slides(rt, step);
  step_scroll(rt, step);
}

void begin_frame(Core& rt, float dt) {
  ScrollStage& stage = scroll::own(rt);
  stage.slack_time = stage.scroll_time + dt;
  stage.scroll_time = 0;
  stage.moved_by_input = false;
}

void skip_step(Core& rt) {
  scroll::own(rt).slack_time = 0;
}

uint16_t count_frame(Core& rt) {
  ScrollStage& stage = scroll::own(rt);
  uint16_t sources = 0;
  for (auto& [id, stack] : stage.stacks)
    stack.grown = 0;
  for (auto& [id, state] : stage.scrolls) {
    if (state.active_frames >= 2) sources |= AnimSource::kScroll;
    if (state.active_frames > 0) --state.active_frames;
  }
  const quon::motion::AnimationStore& store = rt.scene.store();
  for (auto& [id, reveal] : stage.reveals) {
    if (reveal.words.empty()) continue;
    const double t = store.node_time(id);
    const bool all_old = std::all_of(reveal.words.begin(), reveal.words.end(), [&](const auto& w) {
      return t - w.second >= double(reveal.duration);
    });
    if (all_old) {
      reveal.words.clear();
    } else if (store.node_time_scale(id) > 0) {
      sources |= AnimSource::kReveal;
    }
  }
  return sources;
}

void note_painted(Core& rt, NodeId viewport, const Painted& painted) {
  const auto it = scroll::own(rt).scrolls.find(viewport);
  if (it == rt.scroll_stage.scrolls.end()) return;
  ScrollState& st = it->second;
  st.painted_y = painted.y;
  if (painted.tail_aligned) st.tail_aligned = *painted.tail_aligned;
  if (painted.x) st.painted_x = *painted.x;
}

void forget_dropped(Core& rt, std::span<const Node> old, std::span<const size_t> dropped) {
  ScrollStage& stage = scroll::own(rt);
  for (const size_t i : dropped) {
    const NodeId id = old[i].id;
    stage.reveals.erase(id);
    stage.scrolls.erase(id);
    stage.stacks.erase(id);
    stage.growth.erase(id);
  }
}

bool step_scroll(Core& rt, float dt) {
  const float slack_time = std::exchange(scroll::own(rt).slack_time, 0.0f);
  // Only viewports with a scroll state step: without any, the table is not walked.
  if (rt.nodes.empty() || rt.scroll_stage.scrolls.empty()) return false;
  const float e = std::exp(-kDecay * dt);
  bool answer = false;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!is_viewport(n) || rt.in_exiting_subtree(i)) continue;
    const auto it = scroll::own(rt).scrolls.find(n.id);
    if (it == rt.scroll_stage.scrolls.end()) continue;
    ScrollState& s = it->second;
    const bool vertical = scrolls_on(n, kVertical);
    // One scan over the live children serves every extent and the tail row.
    const scroll_bottom::Children children = scroll_bottom::live_children(rt, i);
    // Whether the viewport moves reads the velocity from before the horizontal step decays it.
    const float velocity_x = s.velocity_x;
    if (scrolls_on(n, kHorizontal)) {
      const double m = children.right.value_or(0.0) - double(n.abs.x1 - n.abs.x0);
      if (const PanStep p = touch_pan(rt, n.id, m, dt, e, kHorizontal); p != PanStep::NotHandled) {
        answer |= p == PanStep::Moving;
      } else {
        s.max_x = extent_of(m);
        if (s.glide_x) {
          const GlideSpring spring = s.spring.value_or(GlideSpring{});
          scroll_offset::glide_axis(s.offset_x, s.glide_x, spring.duration, spring.bounce,
                                    std::min(s.target_x, s.max_x), dt);
        } else {
          momentum(s.offset_x, s.max_x, s.velocity_x, dt, e);
        }
        s.offset_x = limit(s.offset_x, s.max_x);
        answer |= s.glide_x || std::fabs(s.velocity_x) > 1;
      }
    }
    const double extent = vertical ? scroll_bottom::tail_rows(rt, i, children) : 0.0;
    if (const PanStep p = touch_pan(rt, n.id, extent, dt, e, kVertical); p != PanStep::NotHandled) {
      answer |= p == PanStep::Moving;
      continue;
    }
    const scroll_bottom::Tail tail = scroll_bottom::tail_stage(rt, i, s, extent, children);

    s.moving = s.input_moved || std::fabs(s.velocity_y) > 1 || std::fabs(velocity_x) > 1;
    s.moved |= s.moving;
    s.input_moved = false;
    s.max_y = extent_of(extent);
    const bool sticks = sticks_to_end(n);
    if (s.pinned && sticks) {
      s.offset_y = scroll_bottom::pinned_offset(s, tail);
      s.velocity_y = 0;
      s.glide_y.reset();
    } else if (s.glide_y) {
      answer |= scroll_bottom::glide(s, dt);
    } else {
      momentum(s.offset_y, s.max_y, s.velocity_y, dt, e);
      answer |= std::fabs(s.velocity_y) > 1;
    }
    s.offset_y = limit(s.offset_y, s.max_y);
    scroll_bottom::latch(s, tail, sticks);
    if (sticks && slack_time > 0 && vertical)
      answer |= scroll_bottom::step_slack(rt, i, children.tail(), s, slack_time);
  }
  return answer;
}

void clear_keeps(Core& rt) {
  settle::end_keeps(rt);
}

ScrollState* scroll_state(Core& rt, NodeId id) {
  auto& scrolls = scroll::own(rt).scrolls;
  if (scrolls.empty()) return nullptr;
  const auto it = scrolls.find(id);
  return it == scrolls.end() ? nullptr : &it->second;
}

const ScrollState* scroll_state(const Core& rt, NodeId id) {
  return scroll_state(const_cast<Core&>(rt), id);
}

bool virtual_needs_window(const Core& rt, std::string_view list_key,
                          const element::VirtualList& list) {
  const auto& paths = rt.path_ids.path_ids;
  const auto id = paths.find(list_key);
  if (id == paths.end()) return false;
  const auto at = rt.commit_state.id_index.find(id->second);
  if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size() ||
      rt.in_exiting_subtree(at->second))
    return false;
  const auto viewport = paths.find(list.viewport_path);
  if (viewport == paths.end()) return false;
  const ScrollState* s = scroll_state(rt, viewport->second);
  if (!s) return false;
  return list.needs_window(s->pinned, std::max(float(s->offset_y) - list.list_top, 0.0f));
}

bool virtual_needs_window(const Core& rt) {
  for (const auto& [path, list] : rt.commit_state.virtual_lists)
    if (virtual_needs_window(rt, path, list)) return true;
  return false;
}

}  // namespace quon::runtime::scroll
