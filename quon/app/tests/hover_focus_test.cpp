// Focus that follows the pointer in a live window: pointer moves sent through the simulated
// window over highlighted menu items move the focus item by item without the ring, and leave
// it alone while a text field has it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/window/event_loop.h"

namespace quon::app {
namespace hover_focus_test {
namespace {

namespace sim = os::window::sim;
namespace ev = os::window::event;

struct Menu {};

Menu init_menu() {
  return {};
}

// Three items of 30 points under one another, then a text field bound to the state.
El menu_view(const Menu&, runtime::Cx&) {
  El menu = el::col().key("menu").w(200).h(90);
  menu.role = "menu";
  menu.focus_mut().group = true;
  for (const char* k : {"a", "b", "c"})
    menu = std::move(menu).child(
        el::row().key(k).w(200).h(30).focusable(true).focus_highlight(Color{0, 0, 1, 0.2f}));
  El field = el::text_input(edit::TextEdit("text"), text::Font{}).key("search").w(200).h(30);
  field.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  return el::col().key("root").w_full().h_full().child(std::move(menu)).child(std::move(field));
}

using testing::run_spied;

class HoverFocus : public testing::DeskTest {};

TEST_F(HoverFocus, HighlightedMenuItemsTakeFocusItemByItemWithoutTheRingButNotFromAField) {
  App<Menu> app = testing::doc_app(init_menu, menu_view);
  AppHandle handle = app.handle();
  AppHost<Menu>* host = nullptr;
  struct Seen {
    std::optional<std::string> focus;
    bool ring = true;
    bool by_hover = false;
  };
  std::vector<Seen> seen;
  const auto look = [&] {
    const runtime::Core& rt = host->runtime();
    seen.push_back(
        {rt.input_state.focus, rt.input_state.focus_visible, rt.input_state.hover_focus});
  };
  // Points at scale 2: the items span 0-30, 30-60 and 60-90, the field 90-120. The frame after
  // a move re-evaluates hover and queues the hover-focus action, which the next frame runs;
  // updates that change the state ask the host for those frames.
  const auto point_at = [&](int ms, double x, double y) {
    at(ms, [x, y] { sim::send(1, ev::CursorMoved{x * 2, y * 2}); });
    for (int later : {15, 30})
      at(ms + later, [&handle] { handle.with([](Menu&, Tx&) { return true; }); });
  };
  point_at(50, 20, 15);
  at(100, look);
  point_at(110, 20, 45);
  at(160, look);
  point_at(170, 20, 75);
  at(220, look);
  at(230, [&] {
    runtime::host::focus_element(host->runtime(), "root/search");
    handle.with([](Menu&, Tx&) { return true; });
  });
  point_at(280, 20, 15);
  at(330, look);
  at(340, [] { sim::request_close(1); });
  ASSERT_TRUE(run_spied(std::move(app), &host));
  ASSERT_EQ(seen.size(), 4u);
  const char* expected[] = {"root/menu/a", "root/menu/b", "root/menu/c", "root/search"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].focus, expected[i]) << i;
    EXPECT_FALSE(seen[i].ring) << i;
    EXPECT_EQ(seen[i].by_hover, i < 3) << i;
  }
}

}  // namespace
}  // namespace hover_focus_test
}  // namespace quon::app
