// The option list under a maximum height, in a simulated window: a mouse wheel over it moves
// its scrolling column (no further than its last row), and a click picks the row under the
// pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/widgets/select_list.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/runtime.h"
#include "quon/window/testing/sim_window.h"

namespace vorlane::widgets {
namespace scroll_test {

namespace el = quon::element::el;
namespace ev = os::window::event;
using namespace std::chrono_literals;
using tree_reads::fixed_fonts;

struct Picks {
  std::vector<size_t> picked;
};

// Four 36-point rows in a list of at most 88 points (4 points of padding each side): 80 points
// of the 144 show, so the column scrolls by at most 64.
El view(const Picks&, quon::runtime::Cx&) {
  return el::col().key("root").size(200, 150).child(
      select_list("sel", {"a", "b", "c", "d"}, 0, 88,
                  on_pick([](Picks& p, size_t i) { p.picked.push_back(i); })));
}

class ScrollingList : public quon::window::testing::SimWindow {
 protected:
  void click(ms at, float x, float y) {
    move(at, x, y);
    button(at + 20ms, true);
    button(at + 60ms, false);
  }
  // The pointer over the list at 100 ms, then a wheel of `lines` there.
  void wheel(double lines) {
    move(100ms, 100, 70);
    send(120ms, ev::MouseWheel{0, lines, false});
  }
};

float scroll_offset(const quon::runtime::Core& core) {
  for (const quon::runtime::Node& n : core.nodes)
    if (n.key_path == "root/sel-list/sel-scroll")
      return core.scroll_stage.scrolls.at(n.id).offset_y;
  ADD_FAILURE() << "no scrolling column";
  return -1;
}

struct WheelCase {
  const char* name;
  double lines;  // wheel lines, 40 points each; negative scrolls toward the end
  float offset;
  const char* under;  // the row drawn at (100, 70) once scrolled
  size_t picked;
};
const WheelCase kWheels[] = {
    {"a line down brings the third row there", -1, 40, "sel-opt2", 2},
    {"two lines stop at the last row", -2, 64, "sel-opt3", 3},
};

TEST_F(ScrollingList, AWheelOverTheListScrollsItsColumnNoFurtherThanTheLastRow) {
  for (const WheelCase& c : kWheels) {
    SCOPED_TRACE(c.name);
    SetUp();
    quon::runtime::Runtime<Picks> core(fixed_fonts(), Picks{}, view, true, 200, 150, 2);
    wheel(c.lines);
    run(core, 500ms);
    EXPECT_EQ(scroll_offset(core), c.offset);
    TearDown();
  }
}

// The rows move on screen with the offset; a click there without moving the pointer picks the
// row drawn under it now, not the one that lay there before the wheel.
TEST_F(ScrollingList, AfterAWheelTheRowDrawnUnderThePointerTakesTheClick) {
  for (const WheelCase& c : kWheels) {
    SCOPED_TRACE(c.name);
    SetUp();
    quon::runtime::Runtime<Picks> core(fixed_fonts(), Picks{}, view, true, 200, 150, 2);
    wheel(c.lines);
    button(600ms, true);
    button(640ms, false);
    run(core, 800ms);
    const auto target = quon::runtime::input::pointer_target_at(core, 100, 70);
    ASSERT_TRUE(target);
    EXPECT_EQ(core.nodes[*target].key, std::optional<std::string>(c.under));
    EXPECT_EQ(core.state.picked, std::vector<size_t>{c.picked});
    TearDown();
  }
}

TEST_F(ScrollingList, AClickPicksTheRowUnderThePointer) {
  quon::runtime::Runtime<Picks> core(fixed_fonts(), Picks{}, view, true, 200, 150, 2);
  click(100ms, 100, 70);
  run(core, 300ms);
  EXPECT_EQ(core.state.picked, std::vector<size_t>{1});
}

}  // namespace scroll_test
}  // namespace vorlane::widgets
