// What a live window gives back when it hides, closes or goes: the cursor an element asked for
// returns to the default, and secure keyboard entry, held while a concealed field has the
// focus, is turned off (and released when the host is dropped).
#include <gtest/gtest.h>

#include <optional>

#include "os/appkit/sim.h"
#include "os/carbon/secure_input.h"
#include "os/carbon/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/window/event_loop.h"

namespace quon::app {
namespace hide_input_test {
namespace {

namespace sim = os::window::sim;
namespace ev = os::window::event;
using os::window::CursorIcon;

struct Doc {};

Doc init_doc() {
  return {};
}

// A window covered by a link whose row asks for the pointing hand: the link under the pointer
// takes its cursor from that ancestor.
El link_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(
      el::row()
          .key("row")
          .w_full()
          .h_full()
          .cursor(cursor::Kind::Pointer)
          .child(
              el::col().key("link").w_full().h_full().on_press([](Doc&, Tx&) { return false; })));
}

// A window with one concealed field at its top left.
El password_view(const Doc&, runtime::Cx&) {
  edit::TextEdit secret("hunter2");
  secret.secure = true;
  return el::col().key("root").w_full().h_full().child(
      el::text_input(secret, text::Font{}).key("password").size(200, 40));
}

using testing::run_spied;

class HideInput : public testing::DeskTest {
 protected:
  // Gives the concealed field the keyboard focus (nothing feeds presses to the runtime of a
  // live window yet); the update that follows makes the host serve the window.
  void focus_password_at(int ms, AppHost<Doc>*& host, AppHandle& handle) {
    at(ms, [&host, &handle] {
      ASSERT_TRUE(host);
      runtime::Core& rt = host->runtime();
      const auto i = runtime::scroll::find_keyed(rt, std::nullopt, "password");
      ASSERT_TRUE(i);
      runtime::host::focus_element(rt, rt.nodes[i->node].key_path);
      handle.with([](Doc&, Tx&) { return false; });
    });
  }
  // The pointer moves to (x, y) points of window 1, at scale 2.
  void point_at(int ms, double x, double y) {
    at(ms, [x, y] { sim::send(1, ev::CursorMoved{x * 2, y * 2}); });
  }
  // The window's cursor and how many cursors were set on it so far.
  void read_cursor_at(int ms, std::optional<std::pair<CursorIcon, uint32_t>>& out) {
    at(ms, [&out] {
      if (const auto w = sim::window(1)) out = std::pair{w->cursor, w->cursor_sets};
    });
  }
  void read_secure_at(int ms, uint32_t& out) {
    at(ms, [&out] { out = os::carbon::sim::secure_event_input_count(); });
  }
};

TEST_F(HideInput, HidingOrClosingGivesTheDefaultCursorBack) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "hidden");
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
    t0 = sim::now();
    App<Doc> app = testing::doc_app(init_doc, link_view);
    AppHandle handle = app.handle();
    std::optional<std::pair<CursorIcon, uint32_t>> over_link;
    point_at(50, 100, 80);
    read_cursor_at(100, over_link);
    at(120, [&handle, close] { close ? handle.close() : handle.hide(); });
    at(200, [&handle] { handle.quit(); });  // closing the main window has ended the run
    ASSERT_TRUE(std::move(app).run());
    ASSERT_TRUE(over_link);
    EXPECT_EQ(over_link->first, CursorIcon::Pointer);
    EXPECT_EQ(sim::window(1)->cursor, CursorIcon::Default);
  }
}

TEST_F(HideInput, LeavingTheWindowGivesTheArrowOnce) {
  App<Doc> app = testing::doc_app(init_doc, link_view);
  AppHandle handle = app.handle();
  std::optional<std::pair<CursorIcon, uint32_t>> over_link, moved_on, left, left_again;
  point_at(50, 100, 80);
  read_cursor_at(60, over_link);
  point_at(70, 110, 82);  // still over the link: nothing to set
  read_cursor_at(80, moved_on);
  at(90, [] { sim::send(1, ev::CursorLeft{}); });
  read_cursor_at(100, left);
  at(110, [] { sim::send(1, ev::CursorLeft{}); });
  read_cursor_at(120, left_again);
  at(140, [&handle] { handle.quit(); });
  ASSERT_TRUE(std::move(app).run());
  ASSERT_TRUE(over_link && moved_on && left && left_again);
  EXPECT_EQ(over_link->first, CursorIcon::Pointer);
  EXPECT_EQ(moved_on->second, over_link->second);
  EXPECT_EQ(left->first, CursorIcon::Default);
  EXPECT_EQ(left->second, over_link->second + 1);
  EXPECT_EQ(left_again->second, left->second);
}

TEST_F(HideInput, AConcealedFieldHoldsSecureEntryOnlyWhileShownAndFocused) {
  App<Doc> app = testing::doc_app(init_doc, password_view);
  AppHandle handle = app.handle();
  AppHost<Doc>* host = nullptr;
  uint32_t before = 9, focused = 9, hidden = 9, shown_again = 9;
  read_secure_at(40, before);
  focus_password_at(50, host, handle);
  read_secure_at(100, focused);
  at(120, [&handle] { handle.hide(); });
  read_secure_at(160, hidden);
  at(180, [&handle] { handle.open(); });
  read_secure_at(260, shown_again);
  at(280, [] { sim::request_close(1); });
  ASSERT_TRUE(run_spied(std::move(app), &host));
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(focused, 1u);
  EXPECT_EQ(hidden, 0u);
  EXPECT_EQ(shown_again, 1u) << "the field kept the focus";
  EXPECT_EQ(os::carbon::sim::secure_event_input_count(), 0u);
}

// A frame skipped because the window is covered turns secure entry off; the next presented
// frame gives it back to the focused field.
TEST_F(HideInput, ASkippedFrameTurnsSecureEntryOffUntilAFrameIsShown) {
  App<Doc> app = testing::doc_app(init_doc, password_view);
  AppHandle handle = app.handle();
  AppHost<Doc>* host = nullptr;
  uint32_t focused = 9, covered = 9, skipped = 9, uncovered = 9;
  focus_password_at(50, host, handle);
  read_secure_at(100, focused);
  at(110, [] { sim::set_occluded(1, true); });
  read_secure_at(130, covered);
  at(140, [&handle] { handle.with([](Doc&, Tx&) { return true; }); });  // a frame is wanted
  read_secure_at(200, skipped);
  // The main window is shown only after its first frame and does not follow occlusion events:
  // the next frame it is asked for tells.
  at(210, [] { sim::set_occluded(1, false); });
  at(220, [&handle] { handle.with([](Doc&, Tx&) { return true; }); });
  read_secure_at(300, uncovered);
  at(320, [] { sim::request_close(1); });
  ASSERT_TRUE(run_spied(std::move(app), &host));
  EXPECT_EQ(focused, 1u);
  EXPECT_EQ(covered, 1u) << "covered, but no frame was skipped yet";
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(uncovered, 1u);
}

TEST_F(HideInput, DroppingTheHostReleasesSecureEntry) {
  App<Doc> app = testing::doc_app(init_doc, password_view);
  AppHandle handle = app.handle();
  AppHost<Doc>* host = nullptr;
  uint32_t held = 0;
  focus_password_at(50, host, handle);
  read_secure_at(100, held);
  // Quitting ends the loop without hiding the window: only the host's drop lets go.
  at(120, [&handle] { handle.quit(); });
  ASSERT_TRUE(run_spied(std::move(app), &host));
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(os::carbon::sim::secure_event_input_count(), 0u);
}

}  // namespace
}  // namespace hide_input_test
}  // namespace quon::app
