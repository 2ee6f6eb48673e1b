// A chat that sticks to its bottom while its last row streams in, driven the way a window drives
// it: state updates through the host, then whole frames on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime::scroll {
namespace stream_test {
namespace {

constexpr double kFrame = 1.0 / 60;
constexpr float kScale = 2;

struct Chat {
  int rows = 8;
  float tail = 20;     // the streaming row's height
  float height = 200;  // the chat viewport's height
};

El chat_view(const Chat& c, Cx&) {
  El stack = el::col().key("stack").w(400).growth({.spring_duration = 0.3f});
  for (int i = 0; i < c.rows; ++i)
    stack = std::move(stack).child(el::row().key("r" + std::to_string(i)).size(400, 40));
  stack = std::move(stack).child(el::row().key("tail").size(400, c.tail));
  El chat = el::col().key("chat").w(400).h(c.height).spring(0.3f, 0).scroll(0, true);
  return el::col().key("root").size(400, 300).child(std::move(chat).child(std::move(stack)));
}

class Stream : public ::testing::Test {
 protected:
  Stream() : rt(testing::shared_text(), Chat{}, chat_view, true, 400, 300, kScale) {
    frame::run(rt, 0, 0);
    frame::run(rt, 0, kFrame);
  }
  // One host update of the state, then the frame it asks for.
  template <class F>
  void update(F change) {
    host::update(rt, host::UpdateFn([&](States s, Tx&) {
                   change(s.get<Chat>());
                   return true;
                 }));
    frame::run(rt, 0, kFrame);
  }
  float bottom(const char* path) const {
    const auto p = rt.scene.presented(rt.path_ids.path_ids.at(path));
    return p ? p->rect.y + p->rect.h : 0;
  }
  const ScrollState& chat() const {
    return rt.scroll_stage.scrolls.at(rt.path_ids.path_ids.at("root/chat"));
  }

  Runtime<Chat> rt;
};

TEST_F(Stream, APinnedChatFollowsItsStreamingTailAndEasesItsSlackBackToTheBottom) {
  ASSERT_TRUE(chat().pinned);
  // Streaming: the tail row takes 8 pt a frame. The painted offset may only move by what the
  // content grew that frame plus a device pixel of snapping.
  float last = chat().painted_y;
  for (int f = 0; f < 30; ++f) {
    update([](Chat& c) { c.tail += 8; });
    EXPECT_TRUE(chat().pinned) << f;
    EXPECT_GE(chat().painted_y, last - 1 / kScale) << f;
    EXPECT_LE(chat().painted_y, last + 8 + 1 / kScale) << f;
    // The presented tail ends at the viewport's presented bottom as painted.
    EXPECT_NEAR(bottom("root/chat/stack/tail") - chat().painted_y, bottom("root/chat"), 1 / kScale)
        << f;
    EXPECT_TRUE(chat().tail_aligned) << f;
    last = chat().painted_y;
  }
  // The composer below shrinks: the chat grows by 40 pt on its spring, and the slack takes up
  // its presented bottom's motion.
  update([](Chat& c) { c.height = 240; });
  float most = 0;
  bool eased_early = false;
  double quiet_since = -1;
  for (int f = 0; f < 240; ++f) {
    frame::run(rt, 0, kFrame);
    // A jump would move the content by all 40 pt at once; no frame carries a quarter of it.
    EXPECT_LE(std::fabs(chat().painted_y - last), 10) << f;
    last = chat().painted_y;
    const scroll_bottom::Slack& s = chat().slack;
    most = std::max(most, s.amount());
    // Easing never starts within 0.12 s of the tail row's last growth.
    if (s.easing && rt.now - s.last_growth < 0.12 - 1e-9) eased_early = true;
    if (quiet_since < 0 && s.amount() == 0 && !s.changed && f > 0) quiet_since = rt.now;
    EXPECT_TRUE(chat().pinned) << f;
  }
  EXPECT_GT(most, 0) << "the viewport's growth was taken up by the slack";
  EXPECT_FALSE(eased_early);
  EXPECT_GE(quiet_since, 0) << "the slack settled";
  EXPECT_EQ(chat().slack.amount(), 0);
  EXPECT_EQ(chat().offset_y, chat().max_y) << "it ends pinned at the bottom";
  EXPECT_EQ(chat().painted_y, std::round(float(chat().max_y) * kScale) / kScale);

  // With reduced motion the slack is cleared in every step.
  host::set_reduced_motion(rt, true);  // the system setting, as the window host reports it
  update([](Chat& c) { c.height = 280; });
  for (int f = 0; f < 30; ++f) {
    rt.scroll_stage.scrolls.at(rt.path_ids.path_ids.at("root/chat")).slack.track.current = 20;
    update([](Chat& c) { c.tail += 8; });
    EXPECT_EQ(chat().slack.amount(), 0) << f;
    EXPECT_EQ(chat().offset_y, chat().max_y) << f;
  }
}

}  // namespace
}  // namespace stream_test
}  // namespace quon::runtime::scroll
