// The settle step end to end over a small table, and its notice and tape phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "quon/element/scroll_pos.h"
#include "quon/motion/tape.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/pixel_snap.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

class SettleStep : public testing::TableTest {
 protected:
  Rc<Handlers> handlers(bool end, bool away, bool layout) {
    Handlers h;
    if (end) h.on_scroll_end = el::handler_set::ScrollFlag([](States, bool) {});
    if (away) {
      h.on_scroll_away = el::handler_set::ScrollFlag([](States, bool) {});
      h.scroll_away_threshold = 50;
    }
    if (layout) h.on_layout = el::handler_set::Layout([](States, quon::motion::Rect) {});
    return h.to_rc();
  }
  // A root and a leaving child painted at 0.001 opacity, settled once.
  size_t nodes_after_faded_exit(bool in_flight) {
    uint32_t root = add("root");
    uint32_t faded = add("root/faded", root);
    mount(root);
    quon::motion::InsertSpec slow;
    slow.transition.exit_duration = 0.5f;
    slow.transition.exit.opacity = 0;
    rt.scene.insert_delayed(rt.nodes[faded].id, slow, false, 0);
    leave(faded);
    settle::own(rt).cut_unseen_exits = true;
    paint::own(rt).placements.assign(2, paint::Placement{});
    paint::own(rt).placements[faded].opacity = 0.001f;
    paint::own(rt).on_screen.assign(2, 1);
    if (in_flight) settle::own(rt).flying = {{rt.nodes[faded].id, "root/faded"}};
    settle::run(rt, false, 1.0 / 60);
    return rt.nodes.size();
  }
  std::vector<std::pair<input::ActionKind, bool>> queued() const {
    std::vector<std::pair<input::ActionKind, bool>> out;
    for (const input::Queued& q : rt.input_state.actions.entries)
      out.push_back({q.kind(), testing::flag_of(q.action) != 0});
    return out;
  }
};

TEST_F(SettleStep, AFrameWithNothingMovingWantsNoOther) {
  mount(add("root"));
  rt.time_scale = 1;
  EXPECT_FALSE(settle::run(rt, false, 1.0 / 60));
  EXPECT_EQ(rt.settle_state.anim_sources, 0);
  EXPECT_DOUBLE_EQ(rt.motion_time, 1.0 / 60);
  EXPECT_TRUE(rt.exit_mask_usable());
}

// Painting asks for another frame while a scale settles; the settle step draws it once and
// clears the request, so a settled scale stops the frames.
TEST_F(SettleStep, APaintingThatAsksForAnotherFrameGetsOne) {
  mount(add("root"));
  rt.time_scale = 1;
  paint::own(rt).another_frame = true;
  EXPECT_TRUE(settle::run(rt, false, 1.0 / 60));
  EXPECT_FALSE(rt.paint_state.another_frame);
  EXPECT_FALSE(settle::run(rt, false, 1.0 / 60));
}

TEST_F(SettleStep, TimeScaleZeroHoldsTheClockButStillPaints) {
  mount(add("root"));
  rt.time_scale = 0;
  paint::own(rt).painted = false;
  settle::run(rt, false, 0.5);
  EXPECT_EQ(rt.motion_time, 0);
  EXPECT_FALSE(rt.turn_state.catch_up.has_value());
  EXPECT_TRUE(rt.paint_state.painted);
}

TEST_F(SettleStep, RunningFeaturesKeepFramesComingAndNameThemselves) {
  const uint32_t stack = add("root");
  const uint32_t row = add("root/row", stack);
  cold(stack).growth = element::GrowthSpec{};
  mount(stack);
  mount(row);
  paint::own(rt).paint_index[rt.nodes[stack].id] = stack;
  scroll::own(rt).stacks[rt.nodes[stack].id].rows = {rt.nodes[row].id};
  paint::own(rt).loops_running = true;
  scroll::own(rt).growth[rt.nodes[row].id] = quon::motion::GrowTrack::make(0, 0.1f);
  scroll::own(rt).growth[rt.nodes[row].id].retarget(40);
  EXPECT_TRUE(settle::run(rt, false, 1.0 / 60));
  EXPECT_EQ(AnimSource::names(rt.settle_state.anim_sources),
            (std::vector<std::string_view>{"growth", "loop"}));
}

TEST_F(SettleStep, AnEndedExitIsCompactedInTheSameFrame) {
  uint32_t root = add("root");
  uint32_t gone = add("root/gone", root);
  uint32_t stays = add("root/stays", root);
  for (uint32_t i : {root, gone, stays})
    mount(i);
  leave(gone);
  rt.scene.unmount(rt.nodes[gone].id);
  settle::run(rt, false, 1.0 / 60);
  ASSERT_EQ(rt.nodes.size(), 2u);
  EXPECT_EQ(rt.nodes[1].key_path, "root/stays");
  EXPECT_EQ(rt.nodes[1].parent, 0u);
  EXPECT_EQ(rt.paint_state.paint_index.at(rt.nodes[1].id), 1u);
}

TEST_F(SettleStep, UnseenExitsAreCutInTheFrameTheyFadeOut) {
  EXPECT_EQ(nodes_after_faded_exit(false), 1u);
}

TEST_F(SettleStep, UnseenExitsInFlightAreNotCut) {
  EXPECT_EQ(nodes_after_faded_exit(true), 2u);
}

TEST_F(SettleStep, FlightsOfNodesNoLongerTravellingOrLeavingAreDropped) {
  uint32_t root = add("root");
  uint32_t a = add("root/a", root);
  uint32_t b = add("root/b", root);
  for (uint32_t i : {root, a, b})
    mount(i);
  leave(b);
  settle::own(rt).flying = {{rt.nodes[a].id, "root/a"}, {rt.nodes[b].id, "root/b"}};
  settle::own(rt).launches.entries = {{rt.nodes[a].id}, {rt.nodes[b].id}};
  settle::flight_upkeep(rt);
  ASSERT_EQ(rt.settle_state.flying.size(), 1u);
  EXPECT_EQ(rt.settle_state.flying[0].second, "root/b");
  ASSERT_EQ(rt.settle_state.launches.entries.size(), 1u);
  EXPECT_EQ(rt.settle_state.launches.entries[0].node, rt.nodes[b].id);
}

TEST_F(SettleStep, EdgeNoticesAreQueuedWhenTheAnswerFlips) {
  uint32_t view = add("list");
  mount(view);
  rt.nodes[view].handlers = handlers(true, true, false);
  rt.nodes[view].rect.h = 100;
  scroll::ScrollState& s = scroll::own(rt).scrolls[rt.nodes[view].id];
  s.max_y = 1000;
  struct Step {
    double y;
    std::vector<std::pair<input::ActionKind, bool>> want;  // (tag, answer)
  };
  using enum input::ActionKind;
  const Step steps[] = {
      {0, {{ScrollAtEnd, false}, {ScrollNearEnd, true}}},  // a new state answers both
      {10, {}},
      {899.5, {}},                        // 100.5 left: still more than the row's height
      {900.5, {{ScrollNearEnd, false}}},  // 99.5 left
      {999.2, {{ScrollAtEnd, true}}},     // within a point of the end
      {999.5, {}},
      {500, {{ScrollAtEnd, false}, {ScrollNearEnd, true}}},
  };
  for (const Step& step : steps) {
    input::own(rt).actions.entries.clear();
    scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = step.y;
    settle::edge_notices(rt);
    EXPECT_EQ(queued(), step.want) << "at " << step.y;
  }
}

TEST_F(SettleStep, LayoutNoticesComeOncePerChangeAndOncePerElement) {
  uint32_t el = add("card");
  mount(el);
  rt.nodes[el].handlers = handlers(false, false, true);
  settle::own(rt).rect_watchers = true;
  paint::own(rt).presented_rects = {{10, 10, 100, 50}};
  EXPECT_TRUE(settle::layout_notices_step(rt));
  EXPECT_EQ(
      queued(),
      (std::vector<std::pair<input::ActionKind, bool>>{{input::ActionKind::DrawnLayoutTx, false}}));
  EXPECT_FALSE(settle::layout_notices_step(rt));  // unchanged
  paint::own(rt).presented_rects = {{10.3f, 10, 100, 50}};
  EXPECT_FALSE(settle::layout_notices_step(rt));  // within half a point
  paint::own(rt).presented_rects = {{20, 10, 100, 50}};
  EXPECT_TRUE(settle::layout_notices_step(rt));
  ASSERT_EQ(rt.input_state.actions.size(), 1u);  // the older notice was replaced
  EXPECT_EQ(std::get<input::act::DrawnLayoutTx>(rt.input_state.actions.entries[0].action).rect,
            (std::array<float, 4>{20, 10, 100, 50}));
}

TEST_F(SettleStep, LayoutNoticesWaitWhileAScrollingAncestorMoves) {
  uint32_t list = add("list");
  uint32_t card = add("list/card", list);
  mount(list);
  mount(card);
  rt.nodes[card].handlers = handlers(false, false, true);
  settle::own(rt).rect_watchers = true;
  paint::own(rt).presented_rects = {{0, 0, 100, 300}, {10, 10, 100, 50}};
  scroll::ScrollState& s = scroll::own(rt).scrolls[rt.nodes[list].id];
  struct Step {
    const char* name;
    float velocity;
    bool glide;
    bool queued;
  } const steps[] = {
      {"flung upward", -200, false, false},
      {"gliding", 0, true, false},
      {"at rest", 0, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    s.velocity_y = step.velocity;
    s.glide_y = step.glide ? std::optional<float>(0.0f) : std::nullopt;
    EXPECT_EQ(settle::layout_notices_step(rt), step.queued);
  }
}

// A live source that counts how often the window it wakes was called.
struct RectCell {
  RectCell() { source->subscribe(wake); }
  std::shared_ptr<live::Source> source = std::make_shared<live::Source>();
  int calls = 0;
  std::shared_ptr<live::Wake> wake = live::Wake::make([this] { ++calls; });
};

TEST_F(SettleStep, LiveRectanglesArePublishedWhenTheyChangeOrAreAskedFor) {
  uint32_t card = add("card");
  uint32_t gone = add("gone");
  mount(card);
  mount(gone);
  RectCell cell, leaving;
  Handlers h;
  h.live_rect = cell.source;
  rt.nodes[card].handlers = h.to_rc();
  h.live_rect = leaving.source;
  rt.nodes[gone].handlers = h.to_rc();
  leave(gone);
  settle::own(rt).rect_watchers = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Step {
    const char* name;
    std::array<float, 4> rect;
    uint64_t kind;  // the cell's state before the step
    std::array<float, 4> published;
    uint64_t seq;
    int calls;
  } const steps[] = {
      {"first rectangle", {10, 20, 100, 50}, 0, {10, 20, 100, 50}, 4, 1},
      {"unchanged", {10, 20, 100, 50}, 0, {10, 20, 100, 50}, 4, 1},
      {"moved", {12, 20, 100, 50}, 0, {12, 20, 100, 50}, 8, 2},
      {"unchanged but asked for", {12, 20, 100, 50}, 1, {12, 20, 100, 50}, 12, 3},
      {"not a number", {nan, 20, 100, 50}, 0, {12, 20, 100, 50}, 12, 3},
      {"negative zero and huge", {-0.0f, inf, 100, 50}, 0, {0, 3.4028235e38f, 100, 50}, 16, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    cell.source->seq.store((cell.source->seq.load() & ~uint64_t(3)) | s.kind);
    paint::own(rt).presented_rects = {s.rect, {1, 2, 3, 4}};
    settle::publish_live_rects(rt);
    const live::Lanes got = cell.source->value.load();
    EXPECT_EQ(got, s.published);
    EXPECT_FALSE(std::signbit(got[0]));
    EXPECT_EQ(cell.source->seq.load(), s.seq);
    // The wake calls once per refresh of the window; clear it as the live refresh would.
    EXPECT_EQ(cell.calls, s.calls);
    cell.wake->take_pending();
  }
  // A node in a leaving subtree publishes nothing.
  EXPECT_EQ(leaving.source->seq.load(), 0u);
  EXPECT_EQ(leaving.calls, 0);

  // A notified cell asks for another frame only while its window is woken and visible.
  paint::own(rt).presented_rects = {{50, 50, 10, 10}, {1, 2, 3, 4}};
  rt.wake = cell.wake;
  host::own(rt).visible = true;
  EXPECT_TRUE(settle::publish_live_rects(rt));
  rt.wake->take_pending();
  paint::own(rt).presented_rects = {{60, 50, 10, 10}, {1, 2, 3, 4}};
  host::own(rt).visible = false;
  EXPECT_FALSE(settle::publish_live_rects(rt));
  settle::own(rt).rect_watchers = false;
  paint::own(rt).presented_rects = {{70, 50, 10, 10}, {1, 2, 3, 4}};
  EXPECT_FALSE(settle::publish_live_rects(rt));
  EXPECT_EQ(cell.source->value.load()[0], 60);  // nothing published without watchers
}

TEST_F(SettleStep, GrowthRowsStepAtTheFixedRateAndTheTailRowKeepsItsSpeedCap) {
  // A stack of three rows: the middle one is its tail (its index plus two is the count).
  uint32_t stack = add("stack");
  uint32_t a = add("stack/a", stack), b = add("stack/b", stack), c = add("stack/c", stack);
  for (uint32_t i : {stack, a, b, c})
    mount(i);
  paint::own(rt).paint_index[rt.nodes[stack].id] = stack;
  cold(stack).growth = element::GrowthSpec{quon::motion::GrowthSettings{}.duration, 0, 0, 0, 0, 1};
  const NodeId ia = rt.nodes[a].id, ib = rt.nodes[b].id;
  scroll::own(rt).stacks[rt.nodes[stack].id].rows = {ia, ib, rt.nodes[c].id};
  quon::motion::GrowTrack start = quon::motion::GrowTrack::make(0, 0.1f);
  start.set_kind(true, false, {});
  start.retarget(1000);
  scroll::own(rt).growth[ia] = start;
  scroll::own(rt).growth[ib] = start;
  quon::motion::GrowTrack ref_a = start, ref_b = start;
  double carry = 0;
  float fastest_a = 0;
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    settle::run(rt, false, 1.0 / 50);  // 4.8 steps a frame: the remainder carries
    // The step is taken in single precision, as the frame hands it on.
    for (uint32_t k = quon::motion::growth_steps(carry, double(float(1.0 / 50))); k > 0; --k) {
      ref_a.step({}, quon::motion::GrowthSettings{}.duration, 0, false);
      ref_b.step({}, quon::motion::GrowthSettings{}.duration, 0, true);
    }
    EXPECT_EQ(scroll::own(rt).growth[ia].current, ref_a.current);
    EXPECT_EQ(scroll::own(rt).growth[ib].current, ref_b.current);
    EXPECT_LE(scroll::own(rt).growth[ib].velocity, 450);
    EXPECT_LE(scroll::own(rt).growth[ia].current, 1000);
    fastest_a = std::max(fastest_a, scroll::own(rt).growth[ia].velocity);
    const bool moving = !ref_a.settled() || !ref_b.settled();
    EXPECT_EQ(scroll::own(rt).stacks[rt.nodes[stack].id].running, moving);
    EXPECT_EQ((rt.settle_state.anim_sources & AnimSource::kGrowth) != 0, moving);
  }
  EXPECT_GT(fastest_a, 450);  // only the tail is held to the tail's cap
}

struct Watched {
  std::vector<ScrollPos> told;
  std::vector<watch::Context> contexts;
};

el::handler_set::ScrollWatch watcher(std::shared_ptr<Watched> w) {
  return el::handler_set::ScrollWatch([w](const ScrollPos& p) {
    w->told.push_back(p);
    w->contexts.push_back(*watch::current());
  });
}

TEST_F(SettleStep, AWatcherIsToldWhenItsPositionOrTheWatcherChanges) {
  uint32_t view = add("list");
  mount(view);
  rt.nodes[view].rect = {0, 0, 300, 200};
  rt.scene.land_frame(rt.nodes[view].id, {0, 0, 300, 200});
  auto seen = std::make_shared<Watched>();
  Handlers h;
  h.scroll_watch = watcher(seen);
  rt.nodes[view].handlers = h.to_rc();
  scroll::ScrollState& s = scroll::own(rt).scrolls[rt.nodes[view].id];
  s.max_y = 800;
  s.offset_y = 40;
  s.stretch = 2;

  settle::run(rt, true, 1.0 / 60);
  ASSERT_EQ(seen->told.size(), 1u);
  EXPECT_EQ(seen->told[0], (ScrollPos{0, 42, 0, 800, 300, 200, 300, 200}));
  EXPECT_FALSE(seen->contexts[0].jump);  // nothing told before
  EXPECT_TRUE(seen->contexts[0].instant);
  EXPECT_DOUBLE_EQ(seen->contexts[0].motion_time, 1.0 / 60);
  EXPECT_FALSE(watch::current());

  settle::run(rt, false, 1.0 / 60);  // unchanged: not told
  EXPECT_EQ(seen->told.size(), 1u);

  // A marked move is a jump; an unmarked one is not.
  struct Case {
    double y;
    bool mark;
    bool jump;
  };
  for (const Case c :
       {Case{300, true, true}, Case{310, false, false}, Case{310.005, true, false}}) {
    SCOPED_TRACE(c.y);
    s.offset_y = c.y;
    s.moved = c.mark;
    settle::run(rt, false, 1.0 / 60);
    EXPECT_EQ(seen->contexts.back().jump, c.jump);
    EXPECT_FALSE(s.moved);
  }
  EXPECT_EQ(seen->told.size(), 4u);

  // A new watcher at the same position is told once, with the same position.
  auto replaced = std::make_shared<Watched>();
  Handlers h2;
  h2.scroll_watch = watcher(replaced);
  rt.nodes[view].handlers = h2.to_rc();
  settle::run(rt, false, 1.0 / 60);
  settle::run(rt, false, 1.0 / 60);
  ASSERT_EQ(replaced->told.size(), 1u);
  EXPECT_EQ(replaced->told[0], seen->told.back());
  EXPECT_EQ(seen->told.size(), 4u);
}

class TapeRecording : public SettleStep {
 protected:
  void SetUp() override {
    uint32_t a = add("a");
    rt.nodes[a].flight = "hero";
    add("plain");
    uint32_t c = add("c");
    cold(c).trace_name = Rc<std::string>::make("traced");
    paint::own(rt).presented_rects = {{10.004f, 0, 31.0f - 10.004f, 5}, {0, 0, 1, 1}, {1, 2, 2, 2}};
    paint::own(rt).placements.assign(3, paint::Placement{});
    paint::own(rt).placements[0].opacity = 0.5f;
    rt.tape = std::make_shared<quon::motion::Rewind>();
  }
};

TEST_F(TapeRecording, RecordsDrawnNamedNodesQuantised) {
  paint::own(rt).on_screen = {1, 1, 1};
  settle::record_tape(rt);
  auto locked = rt.tape->lock();
  const quon::motion::Tape& t = locked->tape;
  EXPECT_EQ(t.generation, 1u);
  EXPECT_EQ(t.names, (std::vector<std::string>{"a", "traced"}));
  std::vector<std::optional<quon::motion::tape::Shot>> shots = t.replay(0);
  EXPECT_EQ(shots[0], (quon::motion::tape::Shot{1000, 0, 2100, 500, 500}));
  EXPECT_EQ(shots[1], (quon::motion::tape::Shot{100, 200, 200, 200, 1000}));
}

TEST_F(TapeRecording, SkipsUndrawnNodesAndPausedTapes) {
  paint::own(rt).on_screen = {0,
                              1};  // the third node lies beyond the drawn flags and counts as drawn
  settle::record_tape(rt);
  {
    auto locked = rt.tape->lock();
    EXPECT_EQ(locked->tape.names, std::vector<std::string>{"traced"});
    locked->paused = true;
  }
  settle::record_tape(rt);
  EXPECT_EQ(rt.tape->lock()->tape.generation, 1u);
}

TEST_F(TapeRecording, AHandlersTapeReplacesTheRuntimesAndIsRecordedOn) {
  const std::shared_ptr<quon::motion::Rewind> before = rt.tape;
  Tx fx;
  fx.tape = std::make_shared<quon::motion::Rewind>();
  const std::shared_ptr<quon::motion::Rewind> handed = fx.tape;
  input::drain_requests(rt, fx);
  EXPECT_EQ(rt.tape, handed);
  paint::own(rt).on_screen = {1, 1, 1};
  settle::record_tape(rt);
  EXPECT_EQ(handed->lock()->tape.generation, 1u);
  EXPECT_EQ(before->lock()->tape.generation, 0u);
}

}  // namespace
}  // namespace quon::runtime
