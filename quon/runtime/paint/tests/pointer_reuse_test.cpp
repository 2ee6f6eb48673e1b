// Lists built after pointer moves, hovers and presses, which copy the records of the subtrees the
// pointer left alone and skip the rebuild after hover-change handlers that leave the state as it
// was: equal byte for byte to lists built by walking every node of a view rebuilt every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"

namespace quon::runtime {
namespace {

using runtime::testing::handler;

struct Board {
  int hovered = -1;
  int presses = 0;
};

constexpr int kRows = 12, kCells = 9;
constexpr float kWidth = 360, kHeight = 240;

// Rows of cells: every third one a hover target whose colour its hover-change handler sets, the
// next a button with a press fill and a tooltip counting presses, the next a label.
El board_view(const Board& b, Cx&) {
  El col = el::col().key("root").size(kWidth, kHeight);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).h(20);
    for (int c = 0; c < kCells; ++c) {
      const int index = r * kCells + c;
      const std::string key = "c" + std::to_string(c);
      El cell;
      if (c % 3 == 0) {
        const Color fill = b.hovered == index ? Color{1, 0.5f, 0, 1} : Color{0.2f, 0.6f, 0.3f, 1};
        cell = el::row().key(key).size(40, 20).bg(fill).hover_bg(Color{0, 0, 1, 0.25f});
        cell.handlers_mut().on_hover_change =
            el::handler_set::FlagAction(handler([index](Board& s, bool on, Tx&) {
              if (on)
                s.hovered = index;
              else if (s.hovered == index)
                s.hovered = -1;
            }));
      } else if (c % 3 == 1) {
        cell = el::row()
                   .key(key)
                   .size(40, 20)
                   .bg(Color{0.3f, 0.3f, 0.3f, 1})
                   .tooltip("press")
                   .on_press([](Board& s, Tx&) { ++s.presses; });
        cell.visual_mut().press_fill = {0.1f, 0.2f, 0.8f, 0.6f};
      } else {
        cell = el::row().key(key).size(40, 20).child(
            el::text(index == 0 ? std::to_string(b.presses) : "cell " + std::to_string(index)));
      }
      row = std::move(row).child(std::move(cell));
    }
    col = std::move(col).child(std::move(row));
  }
  return col;
}

// Byte equality of the two lists, both printed when they differ.
::testing::AssertionResult same_bytes(std::span<const paint::Instance> a,
                                      std::span<const paint::Instance> b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "copying:\n"
                                       << paint::print(a) << "walking:\n"
                                       << paint::print(b);
}

// What the window does between frames; a rest lets the pointer stay long enough for a tooltip.
enum class Input : uint8_t { kMove, kStep, kPress, kRelease, kLeave, kRest, kCount };

// A random walk of the pointer over the window, given to several runtimes alike: jumps, nudges
// of up to `reach`, presses and releases where it is, leaving the window, resting.
struct Walk {
  std::mt19937 rng;
  float reach;
  float px = 10, py = 10;
  bool pressed = false;

  // Draws the next input and moves the pointer for it.
  Input next() {
    const Input input = Input(rng() % uint32_t(Input::kCount));
    std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight), nudge(-reach, reach);
    if (input == Input::kMove) {
      px = x(rng);
      py = y(rng);
    } else if (input == Input::kStep) {
      px = std::clamp(px + nudge(rng), 0.0f, kWidth - 1);
      py = std::clamp(py + nudge(rng), 0.0f, kHeight - 1);
    }
    return input;
  }
  // Gives the input to each runtime through the host's entries, then notes the button.
  void give(Input input, std::initializer_list<Core*> runtimes) {
    for (Core* rt : runtimes) {
      if (input == Input::kMove || input == Input::kStep) host::pointer_moved(*rt, px, py);
      if (input == Input::kPress && !pressed) host::press(*rt, px, py, 0, std::nullopt);
      if (input == Input::kRelease && pressed) host::release(*rt, px, py, std::nullopt);
      if (input == Input::kLeave) host::pointer_left(*rt);
    }
    if (input == Input::kPress) pressed = true;
    if (input == Input::kRelease) pressed = false;
  }
  // One frame, or a few so that hover and press visuals run on, or `rest` frames at rest.
  int frames(Input input, int rest) { return input == Input::kRest ? rest : 1 + int(rng() % 4); }
};

TEST(PointerReuse, ListsAfterMovesHoversAndPressesEqualListsThatWalkEveryNode) {
  Runtime<Board> copying(testing::shared_text(), Board{}, board_view, true, kWidth, kHeight, 2);
  Runtime<Board> walking(testing::shared_text(), Board{}, board_view, true, kWidth, kHeight, 2);
  paint::own(walking).always_build = true;
  Walk walk{std::mt19937(11), 6};
  double now = 1;
  const uint64_t builds = copying.paint_state.paint_builds;
  int tooltips = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const Input input = walk.next();
    walk.give(input, {&copying, &walking});
    const int frames = walk.frames(input, 60);  // a second at rest
    bool bubble = false;
    for (int f = 0; f < frames; ++f) {
      now += 1.0 / 60;
      const host::TurnAt at{.view = {{kWidth, kHeight}, 2}, .now = now, .step = 1.0 / 60};
      const host::Turned a = host::turn(copying, at);
      const host::Turned b = host::turn(walking, at);
      ASSERT_TRUE(same_bytes(a.painted.paint, b.painted.paint)) << "frame " << f;
      ASSERT_TRUE(copying.paint_state.hits == walking.paint_state.hits) << "frame " << f;
      bubble = bubble || copying.paint_state.help.shown.has_value();
    }
    tooltips += bubble;
  }
  // The run painted often, pressed buttons, showed tooltips, and copied most of what it painted.
  EXPECT_GT(copying.paint_state.paint_builds - builds, 300u);
  EXPECT_GT(copying.state.presses, 2);
  EXPECT_GT(tooltips, 5);
  EXPECT_GT(copying.paint_state.reuse.reused_nodes, 50'000u);
  EXPECT_EQ(walking.paint_state.reuse.reused_nodes, 0u);
}

// What the hover-change handlers of a board do: only look, mark their cell as the hovered one
// (the view fills it), or a mix of those and handlers that count entries (a label shows the
// count).
enum class Hovering : uint8_t { kLooks, kMarks, kMixed };

// The same board twice: the first state compares equal, so that a handler which leaves it as it
// was skips the rebuild; the second does not, and every handled hover change rebuilds the view.
struct Compared {
  Hovering hovering = Hovering::kLooks;
  int hovered = -1;
  int entries = 0;
  friend bool operator==(const Compared&, const Compared&) = default;
};
struct Rebuilt {
  Hovering hovering = Hovering::kLooks;
  int hovered = -1;
  int entries = 0;
};

// Rows of hover targets with a hover fill and a hover-change handler, between labels and buttons
// with a press fill.
template <class S>
El hover_board(const S& b, Cx&) {
  El col = el::col().key("root").size(kWidth, kHeight);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).h(20);
    for (int c = 0; c < kCells; ++c) {
      const int index = r * kCells + c;
      const std::string key = "c" + std::to_string(c);
      El cell;
      if (c % 3 == 2) {
        cell = el::row().key(key).size(40, 20).child(
            el::text(index == 2 ? std::to_string(b.entries) : "cell " + std::to_string(index)));
      } else if (c == 4) {
        cell =
            el::row().key(key).size(40, 20).bg(Color{0.3f, 0.3f, 0.3f, 1}).on_press([](S&, Tx&) {});
        cell.visual_mut().press_fill = {0.1f, 0.2f, 0.8f, 0.6f};
      } else {
        const Color fill = b.hovered == index ? Color{1, 0.5f, 0, 1} : Color{0.2f, 0.6f, 0.3f, 1};
        cell = el::row().key(key).size(40, 20).bg(fill).hover_bg(Color{0, 0, 1, 0.25f});
        const int kind = b.hovering == Hovering::kMixed ? (r + c) % 3 : int(b.hovering);
        auto& slot = cell.handlers_mut().on_hover_change;
        if (kind == 0)
          slot = el::handler_set::FlagAction(handler([](S&, bool, Tx&) {}));
        else if (kind == 1)
          slot = el::handler_set::FlagAction(handler([index](S& s, bool on, Tx&) {
            if (on)
              s.hovered = index;
            else if (s.hovered == index)
              s.hovered = -1;
          }));
        else
          slot = el::handler_set::FlagAction(handler([](S& s, bool on, Tx&) { s.entries += on; }));
      }
      row = std::move(row).child(std::move(cell));
    }
    col = std::move(col).child(std::move(row));
  }
  return col;
}

TEST(PointerReuse, HoverHandlersThatLeaveTheStateAloneKeepTheListsOfRebuildingEveryNode) {
  // With the share of the rebuilding board's commits that the compared one makes: presses and
  // the first frame commit, and each hover change that changes the state.
  struct Case {
    const char* name;
    Hovering hovering;
    double least, most;
  };
  for (const Case& c : {Case{"only looking", Hovering::kLooks, 0, 0.1},
                        Case{"marking the hovered cell", Hovering::kMarks, 1, 1},
                        Case{"looking, marking and counting", Hovering::kMixed, 0.2, 0.9}}) {
    SCOPED_TRACE(c.name);
    Runtime<Compared> compared(testing::shared_text(), Compared{c.hovering}, hover_board<Compared>,
                               true, kWidth, kHeight, 2);
    Runtime<Rebuilt> rebuilt(testing::shared_text(), Rebuilt{c.hovering}, hover_board<Rebuilt>,
                             true, kWidth, kHeight, 2);
    paint::own(rebuilt).always_build = true;
    Walk walk{std::mt19937(5), 12};
    double now = 1;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      const Input input = walk.next();
      walk.give(input, {&compared, &rebuilt});
      const int frames = walk.frames(input, 20);
      for (int f = 0; f < frames; ++f) {
        now += 1.0 / 60;
        const host::TurnAt at{.view = {{kWidth, kHeight}, 2}, .now = now, .step = 1.0 / 60};
        const host::Turned a = host::turn(compared, at);
        const host::Turned b = host::turn(rebuilt, at);
        ASSERT_TRUE(same_bytes(a.painted.paint, b.painted.paint)) << "frame " << f;
        ASSERT_TRUE(compared.paint_state.hits == rebuilt.paint_state.hits) << "frame " << f;
        ASSERT_EQ(compared.state.hovered, rebuilt.state.hovered) << "frame " << f;
        ASSERT_EQ(compared.state.entries, rebuilt.state.entries) << "frame " << f;
      }
    }
    // The handlers ran and changed what they change; those that left the state alone did not
    // commit, and the lists copied the records of what the pointer left alone.
    const double commits = double(compared.apply_state.commit_count);
    const double rebuilds = double(rebuilt.apply_state.commit_count);
    EXPECT_GE(rebuilds, 40);
    EXPECT_GE(commits, c.least * rebuilds);
    EXPECT_LE(commits, c.most * rebuilds);
    EXPECT_EQ(c.hovering == Hovering::kMixed, compared.state.entries > 10);
    EXPECT_GT(compared.paint_state.reuse.reused_nodes, 20'000u);
  }
}

}  // namespace
}  // namespace quon::runtime
