// The settle step: the second half of every frame, in its fixed order of phases.
#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/media/image_atlas.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

namespace {

constexpr float kUnseenOpacity = 1.0f / 512;

}  // namespace

bool Core::settle(bool instant, double dt) {
  uint16_t sources = 0;
  bool more = false;
  std::optional<double> waiting;

  // 1. Clock.
  double scaled = time_scale > 0 ? dt * double(time_scale) : 0.0;
  turn_state.motion_dt = 0;
  settle_state.scroll_dt = turn_state.advanced + float(scaled);
  turn_state.advanced = 0;
  motion_time += scaled;
  scene.set_time(motion_time);
  if (scene.trace()) {
    for (const Node& n : nodes) {
      if (!n.cold) continue;
      scene.trace_name(n.id, n.cold->trace_name ? std::optional<std::string>(*n.cold->trace_name)
                                                : std::nullopt);
      scene.trace_namespace(n.id, n.cold->trace_namespace);
    }
  }

  // 2. Loop offsets, as fractions of the node's laid-out size.
  for (const auto& [id, loop] : settle_state.loops) {
    auto offset = loop.offset(host_state.reduced_motion, scene.store().node_time(id));
    if (!offset) continue;
    auto at = paint_state.paint_index.find(id);
    if (at == paint_state.paint_index.end() || at->second >= nodes.size()) continue;
    const motion::Rect& r = nodes[at->second].rect;
    motion::Pair target{(*offset)[0] * r.w, (*offset)[1] * r.h};
    if (scene.get<motion::Pair>(id, motion::prop::OFFSET) == target) continue;
    scene.set_prop(id, motion::prop::OFFSET, *motion::prop::category(motion::prop::OFFSET), target);
  }

  // 3. Exits nobody can see end now.
  if (settle_state.cut_unseen_exits && !nodes.empty()) {
    bool table_ready = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      float opacity = i < paint_state.placements.size() ? paint_state.placements[i].opacity : 1;
      bool drawn = i < paint_state.on_screen.size() ? paint_state.on_screen[i] != 0 : true;
      if (!(opacity < kUnseenOpacity || !drawn)) continue;
      auto phase = scene.phase(n.id);
      if (!phase || phase->first != 2) continue;
      if (std::any_of(settle_state.flying.begin(), settle_state.flying.end(),
                      [&](const auto& f) { return f.first == n.id; }))
        continue;
      if (!table_ready) {
        // Per node: something of its subtree was drawn on screen. Children follow their parent,
        // so one backward pass folds every subtree into its root.
        settle_state.visibility.assign(nodes.size(), 0);
        for (size_t k = nodes.size(); k-- > 0;) {
          if (k < paint_state.on_screen.size() ? paint_state.on_screen[k] != 0 : true)
            settle_state.visibility[k] = 1;
          if (settle_state.visibility[k] && nodes[k].parent && *nodes[k].parent < nodes.size())
            settle_state.visibility[*nodes[k].parent] = 1;
        }
        table_ready = true;
      }
      if (opacity < kUnseenOpacity || !settle_state.visibility[i]) scene.unmount(n.id);
    }
  }

  // 4. Scene frame.
  motion::FrameResult frame = scene.frame();
  bool ended = !frame.removed.empty();
  if (frame.animating) {
    waiting = scene.store().waiting_until();
    if (!waiting) sources |= AnimSource::kTracks;
  }

  // 5-7. Compaction, group rest, flights.
  if (ended) compact_nodes();
  release_group_rest();
  flight_upkeep();

  // 8. Content slides and scrolling.
  if (step_content_slides(float(scaled))) sources |= AnimSource::kGrowth;
  step_scroll(settle_state.scroll_dt);
  for (const auto& [id, state] : scroll_stage.scrolls) {
    if (state.glide[0] || state.glide[1]) sources |= AnimSource::kScroll;
  }

  // 9. Per-frame counters.
  for (auto& [id, state] : scroll_stage.scrolls) {
    if (state.settle_countdown >= 2) sources |= AnimSource::kScroll;
    if (state.settle_countdown > 0) --state.settle_countdown;
  }
  for (auto& [id, stack] : scroll_stage.stacks)
    stack.frame_count = 0;
  for (auto& [id, reveal] : scroll_stage.reveals) {
    if (reveal.words.empty()) continue;
    double t = scene.store().node_time(id);
    bool all_old = std::all_of(reveal.words.begin(), reveal.words.end(), [&](const auto& w) {
      return t - w.second >= double(reveal.duration);
    });
    if (all_old) {
      reveal.words.clear();
    } else if (scene.store().node_time_scale(id) > 0) {
      sources |= AnimSource::kReveal;
    }
  }

  // 10. Scroll watchers; what they changed is presented again.
  if (scroll_watchers(instant)) {
    bool woke = false;
    if (host_state.visible) {
      woke = wake->pending();
      if (woke) wake->clear_pending();
    }
    if (refresh_live(woke)) sources |= AnimSource::kLive;
    const motion::AnimationStore& store = scene.store();
    sources &= uint16_t(~AnimSource::kTracks);
    if (store.running()) {
      waiting = store.waiting_until();
      if (!waiting) sources |= AnimSource::kTracks;
    }
    scene.present();
  }

  // 11-12. Exit mask and paint.
  rebuild_exit_mask();
  more = paint_build() || more;
  // The earliest loop wake painting asked for becomes the motion catch-up; glides still
  // settling inside a layer want the next frame.
  if (paint_state.loop_wake) {
    if (!turn_state.catch_up || turn_state.catch_up->second > paint_state.loop_wake->clock)
      turn_state.catch_up = std::pair{paint_state.loop_wake->wall, paint_state.loop_wake->clock};
    paint_state.loop_wake.reset();
  }
  more = paint_state.glides.unsettled || more;
  // A scale still settling (a stepped raster scale, a cache root between scales) is painted again.
  more = std::exchange(paint_state.another_frame, false) || more;

  // 13. Settle loop.
  more = settle_loop() || more;

  // 14. Live rectangles.
  more = publish_live_rects() || more;

  // 15. Scroll-edge notices.
  edge_notices();

  // 16. Layout reads.
  const bool settled = turn_state.read_idle >= 4;
  collect_layout_reads(settled, 0);
  collect_layout_reads(settled, 1);

  // 17. Layout notices.
  bool noticed = layout_notices_step();

  // 18. Rewind tape.
  record_tape();

  // 19. Features that report their own motion.
  if (settle_state.loops_running) sources |= AnimSource::kLoop;
  if (settle_state.scale_settling || settle_state.scale_pending)
    sources |= AnimSource::kScaleSettle;
  if (settle_state.video_running) sources |= AnimSource::kVideo;

  // 20. Text flights over everything.
  paint_text_flights();

  // 21. Wake for delayed motion, never pushed later by a later start.
  if (waiting && host_state.visible && time_scale > 0) {
    double until = now + std::max(*waiting - motion_time, 0.0) / double(time_scale);
    if (!turn_state.catch_up || turn_state.catch_up->first > until)
      turn_state.catch_up = std::pair{until, *waiting};
  }

  // 22. The image atlas frees what this frame's paints did not place; paint tags follow the
  // paint list.
  if (settle_state.image_atlas) settle_state.image_atlas->end_frame();
  if (settle_state.paint_tags_on && settle_state.paint_tags.size() < paint_state.paint.size())
    settle_state.paint_tags.resize(paint_state.paint.size(), 0);

  // 23. Result.
  if (!settle_state.text_flights.empty()) sources |= AnimSource::kTextFlight;
  settle_state.anim_sources = sources;
  constexpr uint16_t kMoving = AnimSource::kTracks | AnimSource::kGrowth | AnimSource::kScroll |
                               AnimSource::kReveal | AnimSource::kLive;
  const bool again = !settle_state.text_flights.empty() || (sources & kMoving) != 0 ||
                     settle_state.loops_running || settle_state.scale_settling ||
                     settle_state.scale_pending || settle_state.video_running || more || noticed;
  // Painting sets these again each frame it finds loops running or scales settling.
  settle_state.loops_running = settle_state.scale_settling = false;
  return again;
}

}  // namespace quon::runtime
