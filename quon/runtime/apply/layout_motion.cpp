// Layout motion of nodes the scene already held: arrived travel paths land, each node gets the
// curves it moves to its new frame with, flights restart from where they are, and corner radii
// and opacity follow.
#include <algorithm>
#include <cmath>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/upkeep.h"

namespace quon::runtime::apply {
namespace {

namespace prop = quon::motion::prop;

}  // namespace

void Pass::collect_settled() {
  if (rt_.apply_state.arrivals.empty()) return;
  // The scene ends a travel by itself once it has arrived; such a flight is over.
  std::erase_if(apply::own(rt_).arrivals, [this](const Arrival& a) {
    return rt_.scene.contains(a.id) && !rt_.scene.is_travelling(a.id);
  });
  settle::keep_arriving_launches(rt_);
  const float threshold = 0.25f / std::fmax(rt_.scale, 1.0f);
  for (const Arrival& a : rt_.apply_state.arrivals) {
    const auto lead = rt_.scene.path_lead(a.id);
    if (!lead) continue;
    const auto [dx, dy, vx, vy] = *lead;
    const bool rests = std::fmax(std::fabs(dx), std::fabs(dy)) <= threshold &&
                       std::fmax(std::fabs(vx / 60), std::fabs(vy / 60)) <= threshold;
    if (rests && std::find(scratch_.settled.begin(), scratch_.settled.end(), a.id) ==
                     scratch_.settled.end()) {
      scratch_.settled.push_back(a.id);
    }
  }
}

void Pass::layout_motion(uint32_t i, const Presence& at) {
  Node& n = fresh_[i];
  const NodeId id = n.id;
  quon::motion::Scene& scene = rt_.scene;
  const commit::NodeCold& c = cold(i);
  const bool still = n.no_motion != 0 || no_motion_;
  const std::optional<uint32_t> parent = n.parent;
  auto parent_shifted = [&] {
    return parent && scratch_.shift_marks.size() == live_ && scratch_.shift_marks[*parent] != 0;
  };
  const quon::motion::Rect placed = placed_rect(n);

  // Arrived paths land when their target moved since the flight started.
  const bool settled =
      std::find(scratch_.settled.begin(), scratch_.settled.end(), id) != scratch_.settled.end();
  if (!at.leaving && !still && settled) {
    const bool moved =
        parent_shifted() ||
        std::any_of(rt_.apply_state.arrivals.begin(), rt_.apply_state.arrivals.end(),
                    [&](const Arrival& a) { return a.id == id && !(a.frame == placed); });
    if (moved) {
      std::erase_if(apply::own(rt_).arrivals, [id](const Arrival& a) { return a.id == id; });
      settle::keep_arriving_launches(rt_);
      scene.land_path(id);
      path_landed_ = true;
    }
  }
  if (!at.leaving) scene.set_transition(id, c.transition.value_or(default_transition()));

  const bool container = parent_is_stack(i) || n.layout_kind == 2;
  const bool arriving = on_arrivals(id);
  const bool snap =
      tx_.snap_frames && !arriving && !scene.store().is_prop_animating(id, prop::FRAME);
  const bool managed = n.layout_kind == 1 || parent_is_stack(i);
  const bool no_layout_motion = no_motion_ || managed || n.no_motion != 0 || tx_.still_window;
  const quon::motion::Anim curve = tx_.layout_curve.value_or(spring_anim(node_spring(i)));
  const bool unseen_snap =
      scratch_.unseen.size() == live_ && scratch_.unseen[i] != 0 && !c.match_id.id && !arriving;

  quon::motion::LayoutAnim anim = quon::motion::LayoutAnim::instant();
  float shift = 0;
  const float new_y = scene_frame(fresh_, i).y;
  const auto current = scene.get<quon::motion::Rect>(id, prop::FRAME);
  if (!unseen_snap) {
    if (container && !still && !snap && !tx_.still_window) {
      anim.horizontal = curve;
      if (!arriving && current) shift = current->y - new_y;
      if (!tx_.spring && n.width_leads != 0) anim = anim.width_leads();
    } else if (!snap && !no_layout_motion) {
      anim.horizontal = anim.vertical = curve;
      if (!tx_.spring) {
        if (c.axis_springs) {
          anim.horizontal = spring_anim(c.axis_springs->x);
          anim.vertical = spring_anim(c.axis_springs->y);
        } else if (n.width_leads != 0) {
          anim = anim.width_leads();
        }
      }
    }
    // A parent whose first row sits away from its new place carries that offset to all its
    // rows, so that they slide together instead of jumping.
    if (n.layout_kind == 1 && !container && !still && !snap && !tx_.still_window && parent) {
      if (scratch_.first_row.size() != live_) scratch_.first_row.assign(live_, 0);
      if (!arriving && *parent + 1 == i && current &&
          std::fabs(current->y - new_y) > 1.0f / 64.0f) {
        scratch_.first_row[*parent] = current->y - new_y;
      }
      shift = scratch_.first_row[*parent];
    }
  }
  if (shift != 0) {
    if (scratch_.frame_shift.size() != live_) scratch_.frame_shift.assign(live_, 0);
    scratch_.frame_shift[i] = shift;
  }

  const quon::motion::Rect frame = scene_frame(fresh_, i);
  if (arriving) {
    const auto entry =
        std::find_if(rt_.apply_state.arrivals.begin(), rt_.apply_state.arrivals.end(),
                     [id](const Arrival& a) { return a.id == id; });
    if (!(entry->frame == placed) || parent_shifted()) {
      for (Arrival& a : apply::own(rt_).arrivals) {
        if (a.id == id) a.frame = placed;
      }
      if (has_instant_curve(anim.horizontal) || has_instant_curve(anim.vertical)) {
        const quon::motion::Anim s = spring_anim(node_spring(i));
        anim.horizontal = anim.vertical = s;
        anim.edges.reset();
      }
      // The flight goes on from where it is drawn, with what is left of its launch offset.
      quon::motion::DrawnShift drawn;
      drawn.offset = settle::restart_launch(rt_, id);
      anim.travel = true;
      scene.set_frame_drawn(id, frame, anim, drawn);
    }
  } else if (!has_binding(i, commit::LiveBinding::kFrame)) {
    const auto target = scene.store().target<quon::motion::Rect>(id, prop::FRAME);
    if (const auto heading = target ? target : current) {
      const bool moves = (!has_instant_curve(anim.horizontal) && heading->x != frame.x) ||
                         (!has_instant_curve(anim.vertical) && heading->y != frame.y);
      if (moves) mark(scratch_.shift_marks, i) = 1;
    }
    scene.set_frame_drawn(id, frame, anim);
  }

  const SpringPair spring = node_spring(i);
  if (still || unseen_snap) {
    scene.set_prop(id, prop::RADIUS, 6, n.radii);
  } else {
    scene.animate_prop(id, prop::RADIUS, 6, n.radii, spring[0], spring[1]);
  }

  if (has_binding(i, commit::LiveBinding::kOpacity)) return;
  if (still || unseen_snap) {
    scene.set_prop(id, prop::OPACITY, 3, n.opacity);
  } else if (c.opacity_curve) {
    const auto heading = scene.store().target<float>(id, prop::OPACITY);
    const float target = heading ? *heading : scene.get<float>(id, prop::OPACITY).value_or(1.0f);
    if (target != n.opacity) scene.animate_prop(id, prop::OPACITY, 3, n.opacity, *c.opacity_curve);
  } else {
    scene.animate_prop(id, prop::OPACITY, 3, n.opacity, spring[0], spring[1]);
  }
}

}  // namespace quon::runtime::apply
