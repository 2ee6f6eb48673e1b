// A chat that sticks to its bottom while its last row streams in, driven the way a window drives
// it: state updates through the host, then whole frames on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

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
  El chat = el::col().key("chat").w(400).h(c.height).spring(0.3f, 0).scroll(
      element::ScrollAxes::Vertical, true);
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
  // Where the last paint drew the element's bottom edge (points): the growth stack's rows at
  // their animated heights, the viewport's content at its painted offset.
  float painted_bottom(const char* path) const {
    const auto& r = rt.paint_state.presented_rects.at(index(path));
    return r[1] + r[3];
  }
  uint32_t index(const char* path) const {
    return rt.commit_state.id_index.at(rt.path_ids.path_ids.at(path));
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
  bool trailed = false;
  for (int f = 0; f < 30; ++f) {
    update([](Chat& c) { c.tail += 8; });
    EXPECT_TRUE(chat().pinned) << f;
    // The layout's end jumps by 8 pt; what is painted follows the row's growth spring.
    ASSERT_TRUE(chat().tail_y) << f;
    trailed |= chat().painted_y < *chat().tail_y - 1;
    EXPECT_GE(chat().painted_y, last - 1 / kScale) << f;
    EXPECT_LE(chat().painted_y, last + 8 + 1 / kScale) << f;
    // The tail, drawn at its animated height, ends at the viewport's bottom.
    EXPECT_NEAR(painted_bottom("root/chat/stack/tail"), painted_bottom("root/chat"), 1 / kScale)
        << f;
    EXPECT_TRUE(chat().tail_aligned) << f;
    last = chat().painted_y;
  }
  EXPECT_TRUE(trailed);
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
    scroll::own(rt).scrolls.at(rt.path_ids.path_ids.at("root/chat")).slack.track.current = 20;
    update([](Chat& c) { c.tail += 8; });
    EXPECT_EQ(chat().slack.amount(), 0) << f;
    EXPECT_EQ(chat().offset_y, chat().max_y) << f;
  }
}

TEST_F(Stream, AChatScrolledPastItsNewEndGlidesThereWhileTheRemovedRowFolds) {
  // Scrolled to 10 pt above the end, which releases the pin.
  el::tx::ScrollRequest to;
  to.key = "root/chat/stack";
  to.y = float(chat().max_y - 10);
  frame::own(rt).turn_effects.scroll_to_key.push_back(to);
  frame::run(rt, 0, kFrame);
  ASSERT_FALSE(chat().pinned);
  frame::run(rt, 0, kFrame);
  const double end = chat().max_y;
  ASSERT_EQ(chat().offset_y, end - 10);

  // A 40 pt row goes: the layout's end rises by 40 at once while the row folds on its spring,
  // so the view is 30 pt past the new end and glides up to it.
  update([](Chat& c) { --c.rows; });
  const double target = end - 40;
  ASSERT_TRUE(chat().following);
  EXPECT_EQ(chat().target_y, target);
  EXPECT_FALSE(chat().spring) << "the default spring";
  // Reference: the critically damped spring of 0.32 s (omega = 2 pi / 0.32) released 30 pt
  // away at rest, in closed form, done within 0.1 pt and under 4 pt/s. The offset never passes
  // the folding row's animated end. The code samples in f32 from frame to frame, so positions
  // agree within 0.01 pt.
  const double w = 2 * M_PI / 0.32;
  auto spring = [&](int frame) {
    const double t = frame * kFrame;
    return std::pair{30 * (1 + w * t) * std::exp(-w * t), -30 * w * w * t * std::exp(-w * t)};
  };
  int done = 1;
  while (std::fabs(spring(done).first) >= 0.1 || std::fabs(spring(done).second) >= 4)
    ++done;
  int frames = 1;  // the update's own frame took the first step
  for (; chat().glide_y && frames < 120; ++frames) {
    EXPECT_NEAR(chat().offset_y, std::min(target + spring(frames).first, chat().max_y), 0.01)
        << frames;
    frame::run(rt, 0, kFrame);
  }
  EXPECT_EQ(chat().offset_y, target) << "it ends exactly on the new end";
  EXPECT_GT(frames, 10) << "a glide, not a jump";
  EXPECT_LE(frames, done) << "the spring's own end or the fold's, whichever comes first";
  for (int f = 0; f < 120; ++f)
    frame::run(rt, 0, kFrame);
  EXPECT_FALSE(chat().following) << "the next step found the glide ended";
  EXPECT_EQ(chat().max_y, target) << "the row has folded";
  EXPECT_EQ(chat().offset_y, target);
  EXPECT_TRUE(chat().pinned) << "at rest at the end, it sticks again";
}

}  // namespace
}  // namespace stream_test
}  // namespace quon::runtime::scroll
