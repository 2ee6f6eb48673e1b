// Growth stacks and content slides, stepped at a fixed 240 Hz: leaving rows collapse, deferred
// targets apply from their time, lifts move the viewport, and held layout moves shrink with
// their row's growth before they spring back to zero.
#include <algorithm>
#include <cmath>

#include "quon/motion/spring.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll {

namespace {

constexpr float kStep = 1.0f / 240;
constexpr float kRest = 1.0f / 128;
constexpr float kRestSpeed = 0.5f;
constexpr float kRestLead = 0.01f;
constexpr float kOpposes = 1.0f / 64;

// The node's index in the current table: the commit's map, else the last paint's, each only
// when it still names the node.
std::optional<uint32_t> node_index(const Core& rt, NodeId id) {
  for (const NodeMap<uint32_t>* map : {&rt.commit_state.id_index, &rt.paint_state.paint_index}) {
    const auto at = map->find(id);
    if (at != map->end() && at->second < rt.nodes.size() && rt.nodes[at->second].id == id)
      return at->second;
  }
  return std::nullopt;
}

bool at_rest(const quon::motion::GrowTrack& t) {
  return std::fabs(t.current - t.target) <= kRest && std::fabs(t.velocity) <= kRestSpeed &&
         t.lead <= kRestLead;
}

}  // namespace

float ContentSlides::follow(NodeId node, NodeId row, const quon::motion::GrowTrack& track,
                            float moved) {
  const auto held =
      std::find_if(list.begin(), list.end(), [&](const Slide& s) { return s.node == node; });
  if (held != list.end()) {
    moved += held->offset;
    *held = list.back();
    list.pop_back();
  }
  const float c = track.current, g = track.target;
  if (moved * (g - c) < 0 && std::fabs(g - c) > kOpposes) {
    list.push_back({true, c, node, row, moved, 0});
    return 0;
  }
  return moved;
}

void ContentSlides::land(NodeId row) {
  std::erase_if(list, [&](const Slide& s) { return s.row == row; });
}

bool ContentSlides::step(NodeId row, const quon::motion::GrowTrack& track, uint64_t steps,
                         float duration, float bounce) {
  const float c = track.current, g = track.target;
  const float span = float(steps) * kStep;
  const quon::motion::Spring spring = quon::motion::Spring::clamped(duration, bounce);
  for (Slide& s : list) {
    if (s.row != row) continue;
    if (s.tracking) {
      const float d = g - s.base;
      if (std::fabs(d) > kOpposes && d * s.offset < 0) {
        const float ratio = std::clamp((g - c) / d, 0.0f, 1.0f);
        const float shrunk = s.offset * ratio;
        if (span > 0) s.velocity = (shrunk - s.offset) / span;
        s.offset = shrunk;
        s.base = c;
      } else {
        s.tracking = false;
      }
    }
    if (steps > 0 && !s.tracking) {
      for (uint64_t k = 0; k < steps; ++k) {
        const quon::motion::Spring::State at = spring.sample(s.offset, s.velocity, 0.0f, kStep);
        s.offset = at.position;
        s.velocity = at.velocity;
      }
    }
  }
  std::erase_if(list, [](const Slide& s) {
    return std::fabs(s.offset) <= kRest && (s.tracking || std::fabs(s.velocity) <= kRestSpeed);
  });
  return std::any_of(list.begin(), list.end(), [&](const Slide& s) { return s.row == row; });
}

void ContentSlides::keep(const std::vector<NodeId>& rows) {
  std::erase_if(list, [&](const Slide& s) {
    return std::find(rows.begin(), rows.end(), s.row) == rows.end();
  });
}

void growth_rows::retire(std::vector<NodeId>& rows, const RowMap<double>& leaving,
                         NodeMap<quon::motion::GrowTrack>& tracks) {
  std::erase_if(rows, [&](NodeId row) {
    if (!leaving.contains(row)) return false;
    const auto t = tracks.find(row);
    if (t != tracks.end() && !(t->second.current <= 0.01f && t->second.target <= 0)) return false;
    if (t != tracks.end()) tracks.erase(t);
    return true;
  });
}

bool step_content_slides(Core& rt, float dt) {
  ScrollStage& stage = scroll::own(rt);
  if (stage.stacks.empty()) return false;
  // The motion engine's fixed-step count: at most 240 steps, the remainder carried.
  const uint32_t steps = quon::motion::growth_steps(stage.slide_carry, double(dt));
  const bool reduced = rt.host_state.reduced_motion;
  NodeMap<quon::motion::GrowTrack>& tracks = stage.growth;

  std::vector<ScrollStage::Lift>& lifts = stage.lifts;
  std::vector<std::pair<NodeId, float>>& rides = stage.rides;
  lifts.clear();
  rides.clear();

  bool any = false;
  for (auto& [id, stack] : stage.stacks) {
    const std::optional<uint32_t> at = node_index(rt, id);
    if (!at) continue;
    const auto& spec = commit::NodeCold::of(rt.nodes[*at].cold).growth;
    if (!spec) continue;
    const quon::motion::GrowthSettings g{spec->spring_duration, spec->spring_bounce,
                                         spec->max_lead,        spec->min_lead,
                                         spec->lead_decay,      spec->duration_scale};
    bool grew = !stack.deferred.empty();
    bool running = grew;
    for (size_t k = 0; k < stack.rows.size(); ++k) {
      const NodeId r = stack.rows[k];
      const auto t = tracks.find(r);
      if (t == tracks.end()) continue;
      quon::motion::GrowTrack& track = t->second;
      const float before = track.current;
      if (const auto leave = stack.leaving.find(r);
          leave != stack.leaving.end() && rt.motion_time >= leave->second) {
        if (reduced) {
          track = quon::motion::GrowTrack{};
        } else {
          track.retarget(0);
        }
      }
      const auto deferred = stack.deferred.find(r);
      for (uint32_t j = steps; j >= 1; --j) {
        // Each step applies the deferred target once its own start time has come.
        const double start = rt.motion_time - stage.slide_carry - double(j) * kStep;
        if (deferred != stack.deferred.end() && start >= stack.deferred_from)
          track.retarget(deferred->second);
        track.step(g, g.duration, g.bounce, k + 2 == stack.rows.size());
      }
      const float lift = std::exchange(track.banked_lift, 0.0f);
      if (lift > 0) lifts.push_back({id, r, lift});
      if (track.follow_present)
        rides.push_back({r, (before - track.current) * track.follow_factor});
      if (at_rest(track)) track.follow_present = false;
      stack.grown += std::max(track.current - before, 0.0f);
      const bool grows = track.target > track.current + kRest;
      bool moves = std::fabs(track.current - track.target) > kRest ||
                   std::fabs(track.velocity) > kRestSpeed ||
                   std::fabs(track.current - before) > 0.00001f || track.lead > kRestLead;
      if (stack.slides.step(r, track, steps, g.duration, g.bounce)) moves = true;
      grew |= grows;
      running |= moves;
    }
    growth_rows::retire(stack.rows, stack.leaving, tracks);
    std::erase_if(stack.leaving, [&](const auto& e) {
      return std::find(stack.rows.begin(), stack.rows.end(), e.first) == stack.rows.end();
    });
    stack.slides.keep(stack.rows);
    stack.grew = grew;
    stack.running = running;
    any |= running;
  }

  const std::vector<float>& scales = rt.paint_state.presented_scales;
  const bool kept = !rt.settle_state.keeps.empty();
  for (const ScrollStage::Lift& l : lifts) {
    const std::optional<uint32_t> c = node_index(rt, l.stack);
    if (!c) continue;
    const Node& cn = rt.nodes[*c];
    if (!cn.parent) continue;
    const std::optional<uint32_t> v = scroller_of(rt.nodes, *cn.parent, kVertical);
    if (!v) continue;
    const auto st = stage.scrolls.find(rt.nodes[*v].id);
    if (st == stage.scrolls.end() || st->second.pinned) continue;
    st->second.offset_y += double(l.amount);
    st->second.max_y = std::max(st->second.max_y, st->second.offset_y);
    if (!kept) continue;
    const float scaled = *v < scales.size() ? l.amount * scales[*v] : l.amount;
    const std::optional<uint32_t> ri = node_index(rt, l.row);
    if (!ri) continue;
    settle::lift_keeps(rt, rt.nodes[*v].key_path, *ri, scaled);
  }
  if (!stage.riding.empty()) {
    for (const auto& [row, change] : rides) {
      const auto path = stage.riding.find(row);
      if (path == stage.riding.end()) continue;
      settle::ride_keeps(rt, path->second, change);
    }
  }
  return any;
}

}  // namespace quon::runtime::scroll
