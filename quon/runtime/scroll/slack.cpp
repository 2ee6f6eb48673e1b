// The bottom slack: how far a pinned viewport's presented edges moved on screen, eased back to
// 0 on the tail row's growth spring in fixed substeps so the motion is the same at any rate.
#include <algorithm>
#include <cmath>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/steps.h"

namespace quon::runtime::scroll::scroll_bottom {

namespace {

constexpr float kSubstep = 1.0f / 240;
// Whole substeps are counted with a hair of tolerance: 3 frames of 1/144 s hold 5 of them,
// which f32 rounding would otherwise cut to 4.
constexpr float kSubstepHair = 1e-6f;
constexpr double kGrowthPause = 0.12;
constexpr float kFloor = 1.0f / 128;
constexpr float kGap = 0.5f;
constexpr float kAligned = 0.01f;
constexpr float kChange = 1e-5f;

quon::motion::GrowthSettings settings_of(const element::GrowthSpec& g) {
  return {g.spring_duration, g.spring_bounce, g.max_lead,
          g.min_lead,        g.lead_decay,    g.duration_scale};
}

}  // namespace

bool step_slack(Core& rt, uint32_t v, std::optional<uint32_t> r, ScrollState& st, float dt) {
  Slack& slack = st.slack;
  if (!st.pinned && !(slack.amount() > 0) && !slack.changed) {
    slack.seen = false;
    return false;
  }
  if (!r) return false;
  const Node& vn = rt.nodes[v];
  const Node& row = rt.nodes[*r];
  const auto& spec = commit::NodeCold::of(row.cold).growth;
  const auto stack_at = scroll::own(rt).stacks.find(row.id);
  const quon::motion::Presented* shown = rt.scene.presented_record(vn.id, vn.scene_slot);
  if (!spec || stack_at == rt.scroll_stage.stacks.end() || !shown || rt.host_state.reduced_motion) {
    slack.clear();
    return false;
  }
  Stack& stack = stack_at->second;
  const float ride = std::exchange(stack.grown, 0.0f);

  const float pt = shown->rect.y;
  const float pb = shown->rect.y + shown->rect.h;
  const float room = std::max(stack.trail_inset - row.content_inset[3], 0.0f);
  const float gap = vn.abs.y1 - (row.abs.y1 - room);
  const quon::motion::Presented* row_shown = rt.scene.presented_record(row.id, row.scene_slot);
  const float rb = (row_shown ? row_shown->rect.y : pt) + (row.abs.y1 - row.abs.y0 - room);

  if (stack.grew) {
    slack.last_growth = rt.now;
    slack.easing = false;
    slack.track.velocity = 0;
  }

  const float s0 = slack.amount();
  float s = s0;
  if (st.pinned) {
    s = s0 - ride;
    if (slack.seen && st.tail_aligned && !slack.unsettled) {
      const float bottom =
          gap <= kGap ? pb - slack.seen_bottom : std::min(pb, rb) - std::min(slack.seen_bottom, rb);
      const float top = std::max(pt - slack.seen_top, 0.0f);
      s = s + bottom - top;
    }
    s = s > 0 ? s : 0;
    slack.track.current = s;
  }
  slack.seen = true;
  slack.seen_top = pt;
  slack.seen_bottom = pb;
  if (slack.unsettled && std::fabs(pt - vn.abs.y0) < kAligned &&
      std::fabs(pb - vn.abs.y1) < kAligned)
    slack.unsettled = false;

  bool substep = false;
  if (s <= kFloor) {
    slack.track = quon::motion::GrowTrack{};
    slack.easing = false;
    s = 0;
  } else if (slack.easing) {
    slack.carry += dt;
    substep = true;
  } else if (!stack.grew && rt.now - slack.last_growth >= kGrowthPause) {
    slack.easing = true;
    slack.track = quon::motion::GrowTrack::make(s, 0);
    slack.track.target = 0;
    slack.carry = dt;
    substep = true;
  }
  if (substep) {
    const quon::motion::GrowthSettings g = settings_of(*spec);
    while (slack.carry + kSubstepHair >= kSubstep) {
      slack.track.step(g, g.duration, g.bounce, false);
      slack.carry = std::max(slack.carry - kSubstep, 0.0f);
    }
    s = slack.track.current;
    if (slack.track.settled()) {
      slack.track = quon::motion::GrowTrack{};
      slack.easing = false;
      s = 0;
    }
  }
  slack.changed = std::fabs(s - s0) > kChange;
  return slack.changed || s > 0;
}

}  // namespace quon::runtime::scroll::scroll_bottom
