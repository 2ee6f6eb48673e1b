// Selecting static text with the pointer through the simulated window: repeated clicks select
// a word and then a line, a drag selects across two texts, Command+C puts the selection on the
// pasteboard, and the cursor follows what lies under the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/edit/text_edit.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/cursor.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/tests/fixture.h"
#include "quon/window/tests/sim_window.h"

namespace quon::window {
namespace selection_clicks_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;
namespace kinds = quon::element::cursor;

struct Page {};

// One scope of selectable texts: a two-line text (y 0 to 40), a one-line text (40 to 60) and a text that is one
// link (60 to 80); below the scope a field (80 to 100).
El page(const Page&, runtime::Cx&) {
  El link = el::text("open me").key("l").w(200).h(20).selectable_text();
  text::Link l;
  l.target = "app://here";
  l.role = "link";
  l.start = 0;
  l.end = 7;
  link.text_mut().links.push_back(l);
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::col()
                 .key("doc")
                 .selectable_text()
                 .child(el::text("alpha beta\nsecond line").key("a").w(200).h(40).selectable_text())
                 .child(el::text("other").key("b").w(200).h(20).selectable_text())
                 .child(std::move(link)))
      .child(el::text_input(edit::TextEdit{"typed"}, text::Font{}).key("f").size(160, 20));
}

class SelectionClicks : public test_rig::SimWindow {
 protected:
  void click(ms at, float x, float y) {
    move(at, x, y);
    button(at + 1ms, true);
    button(at + 10ms, false);
  }
  void command_c(ms at) {
    const WKey k = WKey::character("c");
    send(at - ms(5), ev::ModifiersChanged{os::window::kSuper});
    send(at, sim::key(vk::kLetters['C' - 'A'], k, k, true, false));
    send(at + ms(4), sim::key(vk::kLetters['C' - 'A'], k, k, false, false));
    send(at + ms(6), ev::ModifiersChanged{0});
  }
  std::unique_ptr<runtime::Runtime<Page>> make() {
    return std::make_unique<runtime::Runtime<Page>>(runtime::testing::shared_text(), Page{}, page,
                                                    false, 300, 200, 2);
  }
  // What the pasteboard holds once the copy has gone through (empty when nothing arrives).
  static std::string pasted(const std::string& want) {
    std::string got;
    base::testing::eventually([&] {
      for (const os::appkit::pasteboard::Item& i : os::appkit::sim::pasteboard::items())
        got = os::appkit::pasteboard::text_of(i).value_or("");
      return got == want;
    });
    return got;
  }
};

TEST_F(SelectionClicks, RepeatedClicksSelectAWordThenALine) {
  struct Case {
    int clicks;
    std::string copied;
  };
  // Clicks 120 ms apart and 1 point from each other count on; a fourth stays at the line, which
  // takes its line feed with it.
  for (const Case& c : {Case{2, "alpha"}, Case{3, "alpha beta\n"}, Case{4, "alpha beta\n"}}) {
    SCOPED_TRACE(c.clicks);
    TearDown();
    SetUp();
    std::unique_ptr<runtime::Runtime<Page>> core = make();
    for (int k = 0; k < c.clicks; ++k)
      click(ms(100 + 120 * k), 3.0f + float(k % 2), 6);
    command_c(ms(700));
    run(*core, 800ms, {300, 200});
    EXPECT_EQ(pasted(c.copied), c.copied);
  }
}

TEST_F(SelectionClicks, AClickFivePointsAwayStartsOverAtOneClick) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  click(100ms, 3, 6);
  click(220ms, 3, 6);
  click(340ms, 8, 6);  // a collapsed selection: nothing to copy
  command_c(700ms);
  bool collapsed = false;
  at(650ms, [&] {
    const auto& s = core->selection_stage.state;
    collapsed = s.anchor_path && !s.focus && s.anchor_offset == s.focus_offset;
  });
  run(*core, 800ms, {300, 200});
  EXPECT_TRUE(collapsed);
  EXPECT_TRUE(os::appkit::sim::pasteboard::items().empty());
}

TEST_F(SelectionClicks, ADragSelectsAcrossTwoTexts) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  move(100ms, 1, 6);
  button(110ms, true);
  move(150ms, 20, 30);
  move(200ms, 190, 50);  // right of the end of "other"
  button(250ms, false);
  command_c(400ms);
  run(*core, 500ms, {300, 200});
  const std::string want = "alpha beta\nsecond line\nother";
  EXPECT_EQ(pasted(want), want);
}

TEST_F(SelectionClicks, TheCursorFollowsWhatLiesUnderThePointer) {
  std::unique_ptr<runtime::Runtime<Page>> core = make();
  std::vector<kinds::Kind> seen;
  const auto look = [&](ms when) {
    at(when, [&] { seen.push_back(runtime::selection::pointer_cursor(*core).kind); });
  };
  move(100ms, 3, 65);  // the link
  look(120ms);
  move(150ms, 3, 90);  // the field
  look(170ms);
  move(200ms, 3, 45);  // plain selectable text
  look(220ms);
  move(250ms, 250, 150);  // nothing
  look(270ms);
  // A press on the field keeps its cursor while the pointer moves off it.
  move(300ms, 3, 90);
  button(310ms, true);
  move(330ms, 3, 45);
  look(350ms);
  button(360ms, false);
  look(380ms);
  run(*core, 450ms, {300, 200});
  const std::vector<kinds::Kind> want{kinds::Kind::Pointer, kinds::Kind::Text, kinds::Kind::Arrow,
                                      kinds::Kind::Arrow,   kinds::Kind::Text, kinds::Kind::Arrow};
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace selection_clicks_test
}  // namespace quon::window
