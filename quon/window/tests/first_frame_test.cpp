// The first-frame gate's clock, transactional presents and surface resizes of a window.
#include "quon/window/first_frame.h"

#include <gtest/gtest.h>

#include "quon/window/win.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
const Instant t0 = Instant{} + 1h;

TEST(FirstFrame, RevealWaitsForAHiddenFrameOnATwoSecondClock) {
  FirstFrame g = FirstFrame::opened(t0);
  EXPECT_EQ(g.ready_deadline(), t0 + 1s);
  EXPECT_FALSE(g.request_reveal(false, false, t0));
  EXPECT_EQ(g.requested_at, t0);
  EXPECT_EQ(g.deadline, t0 + 2s);
  EXPECT_TRUE(g.requested);
  EXPECT_FALSE(g.request_reveal(false, false, t0 + 100ms)) << "no frame yet";
  EXPECT_EQ(g.requested_at, t0) << "the clock keeps its start";
  g.frame_ready = true;
  EXPECT_TRUE(g.request_reveal(false, false, t0 + 200ms));
  EXPECT_FALSE(g.request_reveal(true, false, t0 + 300ms)) << "changes the ready frame lacks";
  EXPECT_FALSE(g.frame_ready);
  EXPECT_TRUE(g.request_reveal(true, true, t0 + 300ms)) << "an already shown window";
}

TEST(FirstFrame, MissedFramesBackOffDoublingUpToTwoSeconds) {
  FirstFrame g = FirstFrame::opened(t0);
  Duration backoff = 16ms;
  std::vector<Duration> waits;
  for (int i = 0; i < 10; ++i)
    waits.push_back(*g.missed(t0, backoff) - t0);
  EXPECT_EQ(waits,
            (std::vector<Duration>{16ms, 32ms, 64ms, 128ms, 256ms, 512ms, 1024ms, 2s, 2s, 2s}));
  g.prepare(t0);
  EXPECT_EQ(g.missed(t0, backoff), std::nullopt) << "the reveal request's deadline governs";
}

TEST(FirstFrame, SkippedFramesBringReadinessForwardUntilRevealed) {
  FirstFrame g = FirstFrame::opened(t0);
  EXPECT_FALSE(g.ready_due(t0 + 500ms));
  g.skipped(t0 + 300ms);
  EXPECT_TRUE(g.ready_due(t0 + 300ms));
  g.revealed = true;
  g.skipped(t0);
  EXPECT_FALSE(g.ready_due(t0 + 5s));
  EXPECT_EQ(g.ready_deadline(), std::nullopt);
}

TEST(TransactionalPresents, TheLayerChangesOnlyWhenTheEffectiveValueDoes) {
  struct Step {
    enum { Request, LiveResize } what;
    bool on;
    bool materials;
    bool layer;  // presentsWithTransaction afterwards
  };
  // The window's request, its live resize or attached materials each make presents
  // transactional.
  const Step steps[] = {
      {Step::Request, false, false, false},    {Step::Request, true, false, true},
      {Step::Request, true, false, true},      {Step::Request, false, false, false},
      {Step::LiveResize, true, false, true},   {Step::LiveResize, false, false, false},
      {Step::Request, false, true, true},      {Step::LiveResize, true, true, true},
      {Step::LiveResize, false, false, false},
  };
  Win w;
  w.layer = os::quartzcore::MetalLayer::create();
  int changes = 0;
  bool last = false;
  for (const Step& s : steps) {
    w.materials.present_flag()->materials = s.materials;
    if (s.what == Step::Request)
      w.present_with_transaction(s.on);
    else
      w.set_live_resize(s.on);
    EXPECT_EQ(w.layer->presents_with_transaction, s.layer);
    changes += w.layer->presents_with_transaction != last;
    last = w.layer->presents_with_transaction;
  }
  EXPECT_EQ(changes, 6);
  EXPECT_FALSE(set_presents_with_transaction(nullptr, true));
}

}  // namespace
}  // namespace quon::window
