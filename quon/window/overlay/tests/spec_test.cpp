// An overlay's declaration and the lifecycle steps it shares with the application: attach,
// failure, a new window, and the drop.
#include "quon/window/overlay/spec.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "quon/element/tx.h"

namespace quon::window::overlay {
namespace spec_test {
namespace {

struct Hud {
  int level = 0;
  std::vector<int> seen;
};

TEST(OverlayInputMode, DefaultResolvesByInteractivity) {
  struct Case {
    InputMode mode;
    bool interactive;
    InputMode resolved;
  };
  using enum InputMode;
  const Case cases[] = {
      {Default, false, PassThrough},       {Default, true, WholeSurface},
      {PassThrough, true, PassThrough},    {Regions, false, Regions},
      {WholeSurface, false, WholeSurface},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_input_mode(c.mode, c.interactive), c.resolved)
        << int(c.mode) << " interactive " << c.interactive;
}

TEST(OverlayAttach, SetupRunsOnceBeforeQueuedUpdatesAndItsRedrawWakesFromAnyThread) {
  auto shared = std::make_shared<Shared<Hud>>();
  OverlayHandle<Hud> handle(shared);
  handle.update([](Hud& s, el::tx::Tx&) {
    s.seen.push_back(s.level);
    return true;
  });
  handle.show();

  OverlaySpec<Hud> spec;
  int setups = 0;
  spec.setup = [&](Hud& s, Redraw<Hud> redraw) {
    ++setups;
    s.level = 5;
    std::thread([redraw] { redraw(); }).join();
  };
  std::atomic<int> wakes{0};
  Hud state;
  attach_shared(
      shared, [&] { wakes.fetch_add(1); }, spec.setup, state);
  EXPECT_EQ(setups, 1);
  EXPECT_FALSE(spec.setup);    // taken: a second attach runs nothing
  EXPECT_EQ(wakes.load(), 2);  // the redraw's wake, then attach's own

  OverlayRequests<Hud> block = shared->take_requests();
  EXPECT_TRUE(block.redraw);
  EXPECT_EQ(block.visible, true);
  el::tx::Tx tx;
  for (auto& u : block.updates)
    u(state, tx);
  EXPECT_EQ(state.seen, std::vector<int>{5});

  attach_shared(
      shared, [&] { wakes.fetch_add(10); }, spec.setup, state);
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(wakes.load(), 12);  // the new waker replaced the first
}

TEST(OverlayLifecycle, AFailureIsPrintedKeptAndClearedByTheNextWindow) {
  auto shared = std::make_shared<Shared<Hud>>();
  OverlayHandle<Hud> handle(shared);
  EXPECT_EQ(handle.phase(), OverlayPhase::Pending);

  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  publish_failure(*shared, "hud", "no GPU adapter");
  base::set_log_sink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "quon: overlay hud can't show: no GPU adapter\n");
  EXPECT_EQ(handle.phase(), OverlayPhase::Failed);
  EXPECT_EQ(handle.error(), "no GPU adapter");

  publish_live(*shared);
  EXPECT_EQ(handle.phase(), OverlayPhase::Live);
  EXPECT_EQ(handle.error(), std::nullopt);
}

TEST(OverlayLifecycle, TheDropClearsTheStatusAndEndsThePhase) {
  auto shared = std::make_shared<Shared<Hud>>();
  OverlayHandle<Hud> handle(shared);
  {
    std::lock_guard lock(shared->status_mutex);
    shared->status = {1, 4711, 2, 1, 4};
  }
  publish_live(*shared);
  publish_dropped(*shared);
  EXPECT_EQ(handle.status(), (OverlayStatus{0, 4711, 0, 1, 0}));
  EXPECT_EQ(handle.phase(), OverlayPhase::Failed);
}

}  // namespace
}  // namespace spec_test
}  // namespace quon::window::overlay
