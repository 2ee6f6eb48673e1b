// Links in text through the simulated window: the pointer hovering a link shows its hover
// underline on the span's own, leaving restores the idle frame; a click on the link and Tab to
// it with Space each run the text's link handler once and log the activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/display/instance.h"
#include "quon/element/text_builders.h"
#include "quon/gpu/testing/golden.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/text_link.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace links_window_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace vk = os::cg::key;

struct Page {
  std::vector<std::string> opened;
  int pressed = 0;
};

constexpr const char* kContent = "Read the guide to start.";

// A dark page with one line of text whose "the guide" is a blue, underlined link that turns
// orange-underlined while hovered, focusable, beside a button.
El page(const Page&, runtime::Cx&) {
  El t = el::text(kContent).key("intro").size(180, 24).focusable(true);
  TextSpec& s = t.text_mut();
  s.font.size = 15;
  s.color = {0.9f, 0.9f, 0.92f, 1};
  text::Span blue;
  blue.start = 5;
  blue.end = 14;
  blue.color = text::Color{0.35f, 0.6f, 1, 1};
  blue.underline = text::Color{0.35f, 0.6f, 1, 1};
  s.spans.push_back(blue);
  text::Link link = runtime::testing::text_link("app://guide", 5, 14);
  link.hover_paint.underline = text::Color{1, 0.55f, 0.1f, 1};
  s.links.push_back(link);
  s.on_link = element::Fn<void(States, std::string_view, Tx&)>(States::call_handler(
      [](Page& p, std::string_view target, Tx&) { p.opened.push_back(std::string(target)); }));
  El other = el::row().key("after").size(60, 20).focusable(true).on_press(
      [](Page& p, Tx&) { ++p.pressed; });
  return el::col()
      .key("root")
      .size(200, 150)
      .bg(Color{0.06f, 0.06f, 0.08f, 1})
      .child(std::move(t))
      .child(std::move(other));
}

class LinksInWindow : public testing::SimWindow {
 protected:
  std::unique_ptr<runtime::Runtime<Page>> make() {
    auto core = std::make_unique<runtime::Runtime<Page>>(runtime::testing::shared_text(), Page{},
                                                         page, false, 200, 150, 2);
    quon::runtime::frame::own(*core).interaction_log = true;
    return core;
  }
  void key(ms at, uint16_t code, os::window::Key k, bool pressed) {
    send(at, sim::key(code, k, k, pressed, false));
  }
  // The link's first box, in window points, as the last paint placed it.
  static runtime::Box link_box(runtime::Core& core) {
    for (uint32_t i = 0; i < core.nodes.size(); ++i)
      if (core.nodes[i].key_path == "root/intro")
        return runtime::selection::links::link_boxes(core, i, core.nodes[i].abs).at(0).rect;
    ADD_FAILURE() << "no text";
    return {};
  }
};

TEST_F(LinksInWindow, HoveringShowsTheHoverUnderlineOnTheSpansOwnAndLeavingRestoresIt) {
  auto core = make();
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::optional<uint32_t>> hovered;
  // Rectangles in the paint list: the hover underline takes the span's place, adding none.
  std::vector<size_t> rects;
  auto count_rects = [&] {
    rects.push_back(size_t(std::count_if(
        core->paint_state.paint.begin(), core->paint_state.paint.end(),
        [](const display::Instance& in) { return in.kind() == display::kRoundedRect; })));
  };
  at(100ms, [&] {
    frames.push_back(sim::window(1)->frame);  // idle
    count_rects();
    const runtime::Box b = link_box(*core);
    sim::send(1, os::window::event::CursorMoved{(b.x0 + b.x1), (b.y0 + b.y1)});  // centre, px
  });
  at(200ms, [&] {
    frames.push_back(sim::window(1)->frame);  // hovered
    count_rects();
    for (uint32_t i = 0; i < core->nodes.size(); ++i)
      if (core->nodes[i].key_path == "root/intro")
        hovered.push_back(runtime::selection::links::link_states(*core, i).hover);
  });
  move(250ms, 150, 120);  // off the text
  at(350ms, [&] {
    frames.push_back(sim::window(1)->frame);
    for (uint32_t i = 0; i < core->nodes.size(); ++i)
      if (core->nodes[i].key_path == "root/intro")
        hovered.push_back(runtime::selection::links::link_states(*core, i).hover);
  });
  at(400ms, [] { sim::request_close(1); });
  run(*core, 450ms);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(hovered, (std::vector<std::optional<uint32_t>>{0, std::nullopt}));
  EXPECT_NE(frames[1], frames[0]) << "the hover underline shows";
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[1], rects[0]);
  EXPECT_EQ(frames[2], frames[0]) << "leaving restores the idle look";
  const auto w = sim::window(1);
  gpu::testing::expect_golden({w->frame_size.width, w->frame_size.height, frames[1]},
                              std::string(VORLANE_SOURCE_DIR) + "/quon/window/tests/goldens",
                              "link_hover");
  EXPECT_TRUE(core->state.opened.empty());
}

TEST_F(LinksInWindow, AClickAndSpaceOnTheFocusedLinkEachRunTheHandlerOnce) {
  auto core = make();
  quon::runtime::input::own(*core).keys.full_keyboard_access[0] = true;
  const os::window::Key tab = os::window::Key::named("Tab"),
                        space = os::window::Key::named("Space");
  // Tab onto the text focuses its first link; Space activates it instead of a press.
  key(100ms, vk::kTab, tab, true);
  key(104ms, vk::kTab, tab, false);
  std::optional<size_t> focused_link;
  at(150ms, [&] { focused_link = core->input_state.focused_link; });
  key(170ms, vk::kSpace, space, true);
  key(174ms, vk::kSpace, space, false);
  at(250ms, [&] {
    const runtime::Box b = link_box(*core);
    sim::send(1, os::window::event::CursorMoved{(b.x0 + b.x1), (b.y0 + b.y1)});
  });
  button(270ms, true);
  button(310ms, false);
  at(450ms, [] { sim::request_close(1); });
  run(*core, 500ms);
  EXPECT_EQ(focused_link, 0u);
  EXPECT_EQ(core->state.opened, (std::vector<std::string>{"app://guide", "app://guide"}));
  EXPECT_EQ(core->state.pressed, 0);
  EXPECT_EQ(std::count(core->log.begin(), core->log.end(), "link root/intro app://guide"), 2);
}

}  // namespace
}  // namespace links_window_test
}  // namespace quon::window
