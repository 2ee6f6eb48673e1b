// Select-all and copy over a virtual list whose rows are mostly not mounted, and the list's
// visible-rows reports while the wheel scrolls it, all as events through the simulated window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/element/handlers.h"
#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace selection_copy_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;

constexpr uint64_t kRows = 25;

std::string name_of(uint64_t i) {
  return "name " + std::to_string(i);
}
std::string value_of(uint64_t i) {
  return "value " + std::to_string(i);
}

struct Doc {
  std::vector<std::pair<uint32_t, uint32_t>> reports;  // what the visible-rows callback heard
};

// A text above a list of 25 two-cell rows in a 200-point view, and a text below, in one scope.
El doc_view(const Doc&, runtime::Cx&) {
  El list = el::col()
                .key("list")
                .w_full()
                .growth(GrowthSpec{})
                .virtualize(40)
                .virtual_rows(RowSource::of(
                    [](const Doc&) { return kRows; },
                    [](const Doc&, uint64_t i) { return "r" + std::to_string(i); },
                    [](const Doc&, uint64_t i) {
                      return el::row()
                          .h(40)
                          .child(el::text(name_of(i)).key("a").w(120).h(16).selectable_text())
                          .child(el::text(value_of(i)).key("b").w(120).h(16).selectable_text());
                    }));
  list.handlers_mut().on_visible_rows =
      el::handler_set::VisibleRows([](States s, uint32_t from, uint32_t to) {
        s.get<Doc>().reports.emplace_back(from, to);
        return false;
      });
  return el::col().key("root").size(400, 400).child(
      el::col()
          .key("doc")
          .selectable_text()
          .child(el::text("above").key("above").h(20).selectable_text())
          .child(el::col().key("scroll").h(200).w_full().scroll().child(std::move(list)))
          .child(el::text("below").key("below").h(20).selectable_text()));
}

class SelectionCopy : public testing::SimWindow {
 protected:
  void key(ms at, uint16_t code, WKey k, bool pressed = true) {
    send(at, sim::key(code, k, k, pressed, false));
  }
  void command(ms at, char letter) {
    const WKey k = WKey::character(std::string(1, char(letter - 'A' + 'a')));
    send(at - ms(5), ev::ModifiersChanged{os::window::kSuper});
    key(at, vk::kLetters[letter - 'A'], k);
    key(at + ms(4), vk::kLetters[letter - 'A'], k, false);
    send(at + ms(6), ev::ModifiersChanged{0});
  }
  std::unique_ptr<runtime::Runtime<Doc>> make() {
    return std::make_unique<runtime::Runtime<Doc>>(runtime::testing::shared_text(), Doc{}, doc_view,
                                                   false, 400, 400, 2);
  }
  static const VirtualList& list(runtime::Runtime<Doc>& core) {
    return core.commit_state.virtual_lists.at("root/doc/scroll/list");
  }
};

TEST_F(SelectionCopy, CommandAThenCommandCPutsEveryRowOnThePasteboard) {
  std::unique_ptr<runtime::Runtime<Doc>> core = make();
  quon::runtime::frame::own(*core).interaction_log = true;
  std::pair<uint64_t, uint64_t> window;
  at(90ms, [&] { window = {list(*core).window_start, list(*core).window_end}; });
  command(100ms, 'A');
  command(160ms, 'C');
  bool held = true;
  at(250ms, [&] {
    held = false;
    for (const auto& [path, h] : core->selection_stage.held_selections)
      held = held || !h.held_row_keys.empty() || !h.held_pieces.empty();
  });
  run(*core, 300ms, {400, 400});
  EXPECT_EQ(window.first, 0u);
  EXPECT_LT(window.second, kRows) << "most rows are not mounted";
  EXPECT_FALSE(held) << "no row stays held";

  // Cells side by side joined with tabs, rows and texts stacked with newlines.
  std::string want = "above\n";
  for (uint64_t i = 0; i < kRows; ++i)
    want += name_of(i) + "\t" + value_of(i) + "\n";
  want += "below";
  std::string got;
  EXPECT_TRUE(base::testing::eventually([&] {
    for (const os::appkit::pasteboard::Item& i : os::appkit::sim::pasteboard::items())
      got = os::appkit::pasteboard::text_of(i).value_or("");
    return got == want;
  })) << got;
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "select all root/doc"), core->log.end());
  EXPECT_NE(std::find(core->log.begin(), core->log.end(), "copy root/doc/above"), core->log.end());
}

TEST_F(SelectionCopy, TheWheelReportsEachNewWindowOfRowsOnce) {
  std::unique_ptr<runtime::Runtime<Doc>> core = make();
  move(50ms, 100, 120);
  // Trackpad steps of 80 points (physical pixels in the event).
  for (int k = 0; k < 6; ++k)
    send(ms(100 + 60 * k), ev::MouseWheel{0, -160, true});
  // Two steps at once: whatever window they lead to is reported once.
  send(500ms, ev::MouseWheel{0, -160, true});
  send(500ms, ev::MouseWheel{0, -160, true});
  std::pair<uint64_t, uint64_t> last{};
  at(1400ms, [&] {
    const auto& views = core->path_ids.path_ids;
    const runtime::scroll::ScrollState& s =
        core->scroll_stage.scrolls.at(views.at("root/doc/scroll"));
    last = list(*core).visible_range(s.pinned, float(s.offset_y) - list(*core).list_top);
  });
  run(*core, 1500ms, {400, 400});
  const std::vector<std::pair<uint32_t, uint32_t>>& heard = core->state.reports;
  ASSERT_GE(heard.size(), 3u) << "the first window and at least two after scrolling";
  EXPECT_EQ(heard.front(), (std::pair<uint32_t, uint32_t>{0, 5}));
  for (size_t i = 1; i < heard.size(); ++i)
    EXPECT_NE(heard[i], heard[i - 1]) << "a window is heard once, at " << i;
  const std::pair<uint64_t, uint64_t> latest{heard.back().first, heard.back().second};
  EXPECT_EQ(latest, last);
  EXPECT_GT(heard.back().first, 0u);
}

}  // namespace
}  // namespace selection_copy_test
}  // namespace quon::window
