// The settle step: the second half of every frame, in its fixed order of phases.
#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/media/image_atlas.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/keep.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::settle {

namespace {

constexpr float kUnseenOpacity = 1.0f / 512;

}  // namespace

bool run(Core& rt, bool instant, double dt) {
  uint16_t sources = 0;
  bool more = false;
  std::optional<double> waiting;
  // Whether this frame may keep the last paint list: a quiet turn, and nothing below moves.
  bool still = frame::take_quiet(rt) && rt.paint_state.settled && rt.paint_state.painted &&
               !rt.paint_state.always_build && !rt.scene.trace();

  // 1. Clock; from here on this frame paints what input scrolled.
  double scaled = rt.time_scale > 0 ? dt * double(rt.time_scale) : 0.0;
  frame::motion_step_spent(rt);
  scroll::begin_frame(rt, float(scaled));
  rt.motion_time += scaled;
  rt.scene.set_time(rt.motion_time);
  if (rt.scene.trace()) {
    for (const Node& n : rt.nodes) {
      if (!n.cold) continue;
      rt.scene.trace_name(n.id, n.cold->trace_name ? std::optional<std::string>(*n.cold->trace_name)
                                                   : std::nullopt);
      rt.scene.trace_namespace(n.id, n.cold->trace_namespace);
    }
  }

  // 2. Loop offsets, as fractions of the node's laid-out size.
  for (const auto& [id, loop] : rt.settle_state.loops) {
    auto offset = loop.offset(rt.host_state.reduced_motion, rt.scene.store().node_time(id));
    if (!offset) continue;
    auto at = rt.paint_state.paint_index.find(id);
    if (at == rt.paint_state.paint_index.end() || at->second >= rt.nodes.size()) continue;
    const quon::motion::Rect& r = rt.nodes[at->second].rect;
    quon::motion::Pair target{(*offset)[0] * r.w, (*offset)[1] * r.h};
    if (rt.scene.get<quon::motion::Pair>(id, quon::motion::prop::OFFSET) == target) continue;
    still = false;
    rt.scene.set_prop(id, quon::motion::prop::OFFSET,
                      *quon::motion::prop::category(quon::motion::prop::OFFSET), target);
  }

  // 3. Exits nobody can see end now.
  if (rt.settle_state.cut_unseen_exits && !rt.nodes.empty()) {
    bool table_ready = false;
    for (size_t i = 0; i < rt.nodes.size(); ++i) {
      const Node& n = rt.nodes[i];
      float opacity =
          i < rt.paint_state.placements.size() ? rt.paint_state.placements[i].opacity : 1;
      bool drawn = i < rt.paint_state.on_screen.size() ? rt.paint_state.on_screen[i] != 0 : true;
      if (!(opacity < kUnseenOpacity || !drawn)) continue;
      if (!rt.scene.leaving(n.id)) continue;
      if (std::any_of(rt.settle_state.flying.begin(), rt.settle_state.flying.end(),
                      [&](const auto& f) { return f.first == n.id; }))
        continue;
      if (!table_ready) {
        // Per node: something of its subtree was drawn on screen. Children follow their parent,
        // so one backward pass folds every subtree into its root.
        settle::own(rt).visibility.assign(rt.nodes.size(), 0);
        for (size_t k = rt.nodes.size(); k-- > 0;) {
          if (k < rt.paint_state.on_screen.size() ? rt.paint_state.on_screen[k] != 0 : true)
            settle::own(rt).visibility[k] = 1;
          if (rt.settle_state.visibility[k] && rt.nodes[k].parent &&
              *rt.nodes[k].parent < rt.nodes.size())
            settle::own(rt).visibility[*rt.nodes[k].parent] = 1;
        }
        table_ready = true;
      }
      if (opacity < kUnseenOpacity || !rt.settle_state.visibility[i]) {
        rt.scene.unmount(n.id);
        still = false;
      }
    }
  }

  // 4. Scene frame.
  quon::motion::FrameResult frame = rt.scene.frame();
  bool ended = !frame.removed.empty();
  if (frame.animating) {
    waiting = rt.scene.store().waiting_until();
    if (!waiting) sources |= AnimSource::kTracks;
  }

  // 5-7. Compaction, group rest, flights.
  if (ended) compact_nodes(rt);
  if (release_group_rest(rt)) still = false;
  if (!rt.settle_state.flying.empty()) still = false;
  flight_upkeep(rt);

  // 8. Content slides and scrolling.
  if (scroll::step_content_slides(rt, float(scaled))) sources |= AnimSource::kGrowth;
  const settle::ScrollStep scrolled = settle::step_scroll_unless_resting(
      rt, float(scaled), still && !frame.animating && !ended && sources == 0);
  if (scrolled.moving) sources |= AnimSource::kScroll;

  // 9. Per-frame counters.
  sources |= scroll::count_frame(rt);

  still = still && !frame.animating && !ended && sources == 0;

  // 10. Scroll watchers; what they changed is presented again.
  if (!scrolled.resting && scroll_watchers(rt, instant)) {
    still = false;
    const bool woke = rt.host_state.visible && rt.wake->take_pending();
    if (frame::refresh_live(rt, woke)) sources |= AnimSource::kLive;
    const quon::motion::AnimationStore& store = rt.scene.store();
    sources &= uint16_t(~AnimSource::kTracks);
    if (store.running()) {
      waiting = store.waiting_until();
      if (!waiting) sources |= AnimSource::kTracks;
    }
    rt.scene.present();
  }

  // 11-12. Exit mask and paint. A still frame's table, exits and paint inputs are the last
  // frame's: it keeps their mask and paint list.
  if (!(still && rt.exit_mask_usable())) rt.rebuild_exit_mask();
  still = still && paint::input_stamp(rt) == rt.paint_state.built_stamp;
  if (still) {
    paint::keep_list(rt);
  } else {
    more = paint::build(rt) || more;
  }
  // The earliest loop wake painting asked for becomes the motion catch-up; glides still
  // settling inside a layer and scales still settling want the next frame.
  const paint::FrameAsks asks = paint::take_asks(rt);
  if (asks.loop_wake &&
      (!rt.turn_state.catch_up || rt.turn_state.catch_up->second > asks.loop_wake->clock))
    frame::set_catch_up(rt, asks.loop_wake->wall, asks.loop_wake->clock);
  more = asks.again || more;

  // 13. Settle loop.
  more = settle_loop(rt) || more;

  // 14. Live rectangles.
  more = publish_live_rects(rt) || more;

  // 15. Scroll-edge notices.
  if (!scrolled.resting) edge_notices(rt);

  // 16. Virtual lists' visible rows and layout reads.
  more = selection::update_virtual_windows(rt) || more;
  const bool settled = rt.turn_state.read_idle >= 4;
  frame::deliver_layout_reads(rt, settled, false);
  frame::deliver_layout_reads(rt, settled, true);

  // 17. Layout notices.
  bool noticed = layout_notices_step(rt);

  // 18. Rewind tape.
  record_tape(rt);

  // 19. Features that report their own motion.
  if (rt.paint_state.loops_running) sources |= AnimSource::kLoop;
  if (rt.paint_state.scale_settling || rt.settle_state.scale_pending)
    sources |= AnimSource::kScaleSettle;
  if (rt.paint_state.video_running) sources |= AnimSource::kVideo;

  // 20. Text flights over everything.
  fly_text_flights(rt);

  // 21. Wake for delayed motion, never pushed later by a later start.
  if (waiting && rt.host_state.visible && rt.time_scale > 0) {
    double until = rt.now + std::max(*waiting - rt.motion_time, 0.0) / double(rt.time_scale);
    if (!rt.turn_state.catch_up || rt.turn_state.catch_up->first > until)
      frame::set_catch_up(rt, until, *waiting);
  }

  // 22. The image atlas frees what this frame's paints did not place.
  if (rt.settle_state.image_atlas && !still) rt.settle_state.image_atlas->end_frame();

  // 23. Result.
  if (!rt.settle_state.text_flights.empty()) sources |= AnimSource::kTextFlight;
  settle::own(rt).anim_sources = sources;
  constexpr uint16_t kMoving = AnimSource::kTracks | AnimSource::kGrowth | AnimSource::kScroll |
                               AnimSource::kReveal | AnimSource::kLive;
  const bool again = !rt.settle_state.text_flights.empty() || (sources & kMoving) != 0 ||
                     rt.paint_state.loops_running || rt.paint_state.scale_settling ||
                     rt.settle_state.scale_pending || rt.paint_state.video_running || more ||
                     noticed;
  paint::end_frame(rt, again);
  return again;
}

}  // namespace quon::runtime::settle
