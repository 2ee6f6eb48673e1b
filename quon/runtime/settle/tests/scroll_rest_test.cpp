// Idle frames over scrolling viewports: a still frame whose scroll states are as a step that
// changed nothing left them skips the scroll step and its notices, and every frame paints,
// scrolls and notifies as a runtime that steps every frame does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/scroll_pos.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/tests/same_lists.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

// What the scroll handlers heard, in order: a line per call.
using Heard = std::shared_ptr<std::vector<std::string>>;

// A chat pinned to its bottom whose tail row streams in, and beside it a history list told of
// its position and of reaching or leaving its end.
struct Panes {
  int messages = 6;
  float tail = 20;
  int history = 30;
  float chat_height = 180;
  Heard heard = std::make_shared<std::vector<std::string>>();
};

El panes_view(const Panes& p, Cx&) {
  El stack = el::col().key("stack").w(200).growth({.spring_duration = 0.3f});
  for (int i = 0; i < p.messages; ++i)
    stack = std::move(stack).child(el::row()
                                       .key("m" + std::to_string(i))
                                       .size(200, 36)
                                       .bg(Color{0.2f, 0.3f, 0.1f * float(i % 7), 1}));
  stack = std::move(stack).child(
      el::row().key("tail").size(200, p.tail).bg(Color{0.8f, 0.8f, 0.2f, 1}));
  El chat = el::col()
                .key("chat")
                .w(200)
                .h(p.chat_height)
                .spring(0.3f, 0)
                .scroll(element::ScrollAxes::Vertical, true);

  El history = el::col().key("history").w(180).h(200).scroll();
  for (int i = 0; i < p.history; ++i)
    history = std::move(history).child(el::row()
                                           .key("h" + std::to_string(i))
                                           .h(28)
                                           .bg(Color{0.1f, 0.1f * float(i % 9), 0.4f, 1})
                                           .child(el::text("entry " + std::to_string(i))));
  Handlers& h = history.handlers_mut();
  const Heard heard = p.heard;
  h.scroll_watch = el::handler_set::ScrollWatch([heard](const ScrollPos& pos) {
    heard->push_back("at " + std::to_string(pos.y) + " of " + std::to_string(pos.max_y));
  });
  h.on_scroll_end = el::handler_set::ScrollFlag(
      [heard](States, bool end) { heard->push_back(end ? "end" : "not end"); });
  h.on_scroll_away = el::handler_set::ScrollFlag(
      [heard](States, bool far) { heard->push_back(far ? "far" : "near"); });
  h.scroll_away_threshold = 100;
  return el::row()
      .key("root")
      .size(400, 300)
      .child(std::move(chat).child(std::move(stack)))
      .child(std::move(history));
}

void edit(Runtime<Panes>& rt, const std::function<void(Panes&)>& f) {
  host::update(rt, host::UpdateFn([f](States s, Tx&) {
                 f(s.get<Panes>());
                 return true;
               }));
}

// One draw of the random sequence, applied alike to both runtimes.
void apply(Runtime<Panes>& rt, uint32_t kind, uint32_t value) {
  switch (kind) {
    case 0:
      edit(rt, [](Panes& p) { p.tail += 12; });
      break;
    case 1:
      edit(rt, [](Panes& p) { ++p.messages; });
      break;
    case 2:
      edit(rt, [value](Panes& p) { p.chat_height = 140 + float(value % 100); });
      break;
    case 3:
      frame::own(rt).turn_effects.scroll_to_key.push_back(
          {"root/history/h" + std::to_string(value % 30), std::nullopt, float(value % 120),
           std::nullopt, false});
      break;
    case 4:
      edit(rt, [value](Panes& p) { p.history = 20 + int(value % 20); });
      break;
    case 5:
      // A wheel step over the history list or the chat: the host writes the offset at once.
      input::wheel(rt, value % 2 ? 300 : 100, 100, float(int(value % 160) - 80));
      break;
    case 6:
      input::fling(rt, value % 2 ? 300 : 100, 100, float(int(value % 1200) - 600));
      break;
    default:
      break;  // frames only
  }
}

// Seeded draws of streaming, growing, resized, scrolled, wheeled and flung panes on two runtimes,
// one of which builds and steps every frame; after every frame their lists, scroll states and what
// the handlers heard are equal.
TEST(ScrollRest, IdleFramesOverScrollingPanesEqualFramesThatStepEveryTime) {
  for (const uint32_t seed : {20261218u, 7u}) {
    SCOPED_TRACE(seed);
    Runtime<Panes> kept(testing::shared_text(), Panes{}, panes_view, true, 400, 300, 2);
    Runtime<Panes> built(testing::shared_text(), Panes{}, panes_view, true, 400, 300, 2);
    paint::own(built).always_build = true;
    std::mt19937 rng(seed);
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      const uint32_t kind = rng() % 10, value = uint32_t(rng());
      apply(kept, kind, value);
      apply(built, kind, value);
      // Frames-only draws run long enough to come to rest and idle.
      const int frames = kind >= 7 ? 60 : 1 + int(rng() % 3);
      for (int f = 0; f < frames; ++f) {
        const double dt = (rng() % 2) ? 1.0 / 60 : 1.0 / 144;
        frame::run(kept, 0, dt);
        frame::run(built, 0, dt);
        ASSERT_TRUE(testing::same_lists(kept, built)) << "frame " << f;
        ASSERT_EQ(*kept.state.heard, *built.state.heard) << "frame " << f;
        ASSERT_EQ(kept.turn_state.frame_wanted, built.turn_state.frame_wanted) << "frame " << f;
        for (const auto& [id, s] : built.scroll_stage.scrolls) {
          const scroll::ScrollState& k = kept.scroll_stage.scrolls.at(id);
          ASSERT_EQ(k.offset_y, s.offset_y) << "frame " << f;
          ASSERT_EQ(k.max_y, s.max_y) << "frame " << f;
          ASSERT_EQ(k.painted_y, s.painted_y) << "frame " << f;
          ASSERT_EQ(k.slack.amount(), s.slack.amount()) << "frame " << f;
        }
      }
    }
    // The run had idle spells that skipped the step, and handlers that were told.
    EXPECT_GT(kept.settle_state.scroll_rests, 500u);
    EXPECT_EQ(built.settle_state.scroll_rests, 0u);
    EXPECT_GT(kept.state.heard->size(), 10u);
  }
}

}  // namespace
}  // namespace quon::runtime
