#include <gtest/gtest.h>

#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/event.h"
#include "os/cg/sim.h"
#include "os/sim/sim.h"

namespace {

using namespace os::cg;
namespace kb = os::cg::sim;
namespace app = os::cg::sim::focused_app;

class CgEvents : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  static void post_key(KeyCode key, bool down, EventFlags flags) {
    auto source = event_source_create(EventSourceStateId::HidSystemState);
    ASSERT_TRUE(source);
    auto event = event_create_keyboard_event(&*source, key, down);
    ASSERT_TRUE(event);
    event_set_flags(*event, flags);
    event_post(EventTapLocation::Hid, *event);
  }
};

TEST_F(CgEvents, CommandVPastesThePasteboardTextIntoTheFocusedApp) {
  os::appkit::sim::pasteboard::set_text("olá");
  app::set_document("> ");
  post_key(9, true, kEventFlagMaskCommand);
  post_key(9, false, kEventFlagMaskCommand);
  EXPECT_EQ(app::document(), "> olá");
  ASSERT_EQ(app::pastes().size(), 1u);
  EXPECT_EQ(app::pastes()[0].text, "olá");

  auto posted = kb::posted_events();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].tap, EventTapLocation::Hid);
  EXPECT_EQ(posted[0].event.source_state, EventSourceStateId::HidSystemState);
  EXPECT_EQ(posted[0].event.key_code, 9);
  EXPECT_TRUE(posted[0].event.key_down);
  EXPECT_EQ(posted[0].event.flags, kEventFlagMaskCommand);
  EXPECT_FALSE(posted[1].event.key_down);
}

TEST_F(CgEvents, OnlyCommandVPastes) {
  os::appkit::sim::pasteboard::set_text("x");
  post_key(9, true, 0);                       // plain V
  post_key(8, true, kEventFlagMaskCommand);   // Cmd+C
  post_key(9, false, kEventFlagMaskCommand);  // key-up
  EXPECT_EQ(app::document(), "");
  EXPECT_EQ(app::key_downs().size(), 2u);
  os::appkit::sim::pasteboard::set_items({os::appkit::pasteboard::Image{1, 1, {0, 0, 0, 0}}});
  post_key(9, true, kEventFlagMaskCommand);  // nothing textual to paste
  EXPECT_TRUE(app::pastes().empty());
}

TEST_F(CgEvents, LaggedPasteReadsThePasteboardLater) {
  app::set_paste_lag(std::chrono::milliseconds(20));
  os::appkit::sim::pasteboard::set_text("first");
  auto before = std::chrono::steady_clock::now();
  post_key(9, true, kEventFlagMaskCommand);
  // Replaced before the application got to read it: the later content is what it pastes.
  os::appkit::sim::pasteboard::set_text("second");
  ASSERT_TRUE(app::wait_for_pastes(1, std::chrono::seconds(5)));
  EXPECT_EQ(app::document(), "second");
  EXPECT_GE(app::pastes()[0].time - before, std::chrono::milliseconds(20));
}

TEST_F(CgEvents, NullInjectedAtEachCreation) {
  kb::inject_null(kb::Creation::EventSource);
  EXPECT_FALSE(event_source_create(EventSourceStateId::HidSystemState));
  auto source = event_source_create(EventSourceStateId::HidSystemState);
  ASSERT_TRUE(source);

  kb::inject_null(kb::Creation::KeyUpEvent);
  EXPECT_TRUE(event_create_keyboard_event(&*source, 9, true));
  EXPECT_FALSE(event_create_keyboard_event(&*source, 9, false));
  EXPECT_TRUE(event_create_keyboard_event(&*source, 9, false));

  kb::inject_null(kb::Creation::KeyDownEvent, kb::kAlways);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(event_create_keyboard_event(&*source, 9, true));
  EXPECT_TRUE(event_create_keyboard_event(&*source, 9, false));
  os::sim::reset();
  EXPECT_TRUE(event_create_keyboard_event(&*source, 9, true));
}

TEST_F(CgEvents, KeyStateBySourceState) {
  constexpr KeyCode kRightControl = 62;
  EXPECT_FALSE(event_source_key_state(EventSourceStateId::HidSystemState, kRightControl));
  kb::set_key_down(kRightControl, true);
  EXPECT_TRUE(event_source_key_state(EventSourceStateId::HidSystemState, kRightControl));
  EXPECT_TRUE(event_source_key_state(EventSourceStateId::CombinedSessionState, kRightControl));
  kb::set_key_state(EventSourceStateId::HidSystemState, kRightControl, false);
  EXPECT_FALSE(event_source_key_state(EventSourceStateId::HidSystemState, kRightControl));
  EXPECT_TRUE(event_source_key_state(EventSourceStateId::CombinedSessionState, kRightControl));
  os::sim::reset();
  EXPECT_FALSE(event_source_key_state(EventSourceStateId::CombinedSessionState, kRightControl));
}

TEST_F(CgEvents, PostingAtTheHidTapMovesTheKeyState) {
  post_key(9, true, kEventFlagMaskCommand);
  EXPECT_TRUE(event_source_key_state(EventSourceStateId::HidSystemState, 9));
  post_key(9, false, kEventFlagMaskCommand);
  EXPECT_FALSE(event_source_key_state(EventSourceStateId::HidSystemState, 9));

  auto event = event_create_keyboard_event(nullptr, 12, true);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->source_state, EventSourceStateId::Private);
  event_post(EventTapLocation::Session, *event);
  EXPECT_FALSE(event_source_key_state(EventSourceStateId::HidSystemState, 12));
  EXPECT_TRUE(event_source_key_state(EventSourceStateId::CombinedSessionState, 12));
}

}  // namespace
