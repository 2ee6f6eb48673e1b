// The overlay's shared request record: handle writes from any thread followed by a wake, the
// block taken whole, later writes replacing earlier ones, and the fixed order of applying it.
#include "quon/window/overlay/requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "quon/element/tx.h"

namespace quon::window::overlay {
namespace {

using namespace std::chrono_literals;

struct State {
  std::vector<std::pair<int, int>> applied;  // (thread, index) of each update run
};

struct Fixture {
  std::shared_ptr<Shared<State>> shared = std::make_shared<Shared<State>>();
  OverlayHandle<State> handle{shared};
  std::atomic<int> wakes{0};
  void attach() {
    shared->set_waker([this] { wakes.fetch_add(1); });
  }
};

TEST(OverlayRequests, LaterWritesReplaceEarlierOnesAndUpdatesAppend) {
  struct Case {
    const char* what;
    std::function<void(OverlayHandle<State>&)> write;
    std::function<void(const OverlayRequests<State>&)> check;
  };
  const OverlayRect first{OverlayRect::Kind::At, HAlign::Start, false, 1, 2, 3, 4};
  const OverlayRect second{OverlayRect::Kind::Fill};
  const Case cases[] = {
      {"two rects before a wake: only the second",
       [&](auto& h) {
         h.set_rect(first);
         h.set_rect(second);
       },
       [&](const auto& b) { EXPECT_EQ(b.rect, RectRequest(std::optional(second))); }},
      {"a rect then a reset: a request for no rect",
       [&](auto& h) {
         h.set_rect(first);
         h.reset_rect();
       },
       [&](const auto& b) {
         ASSERT_TRUE(b.rect.has_value());
         EXPECT_FALSE(b.rect->has_value());
       }},
      {"show then hide: hidden, no fade",
       [](auto& h) {
         h.show_fading(200ms);
         h.hide();
       },
       [](const auto& b) {
         EXPECT_EQ(b.visible, false);
         EXPECT_EQ(b.fade, std::nullopt);
       }},
      {"hide with a fade then show: shown, no fade",
       [](auto& h) {
         h.hide_fading(150ms);
         h.show();
       },
       [](const auto& b) {
         EXPECT_EQ(b.visible, true);
         EXPECT_EQ(b.fade, std::nullopt);
       }},
      {"updates append in order",
       [](auto& h) {
         for (int i = 0; i < 3; ++i)
           h.update([i](State& s, el::tx::Tx&) {
             s.applied.push_back({0, i});
             return i == 1;
           });
       },
       [](const auto& b) { EXPECT_EQ(b.updates.size(), 3u); }},
      {"frame options keep the last of each",
       [](auto& h) {
         h.set_size(100, 40);
         h.set_y_margin(8);
         h.set_size(320, 72);
         h.set_h_align(HAlign::End, 12);
         h.set_from_bottom(true);
       },
       [](const auto& b) {
         EXPECT_EQ(b.size, (SizePoints{320, 72}));
         EXPECT_EQ(b.y_margin, 8.0f);
         EXPECT_EQ(b.h_align, std::pair(HAlign::End, 12.0f));
         EXPECT_EQ(b.from_bottom, true);
         EXPECT_EQ(b.visible, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.attach();
    c.write(f.handle);
    c.check(f.shared->take_requests());
    const OverlayRequests<State> empty = f.shared->take_requests();
    EXPECT_TRUE(empty.updates.empty());
    EXPECT_FALSE(empty.rect.has_value());
    EXPECT_FALSE(empty.visible.has_value());
    EXPECT_FALSE(empty.size.has_value());
  }
}

TEST(OverlayRequests, RequestsBeforeAttachWaitWithoutWaking) {
  Fixture f;
  f.handle.show();
  f.handle.set_level(25);
  f.handle.wake();
  EXPECT_EQ(f.wakes.load(), 0);
  f.attach();
  f.handle.wake();
  EXPECT_EQ(f.wakes.load(), 1);
  const auto block = f.shared->take_requests();
  EXPECT_EQ(block.visible, true);
  EXPECT_EQ(block.level, 25);
}

TEST(OverlayRequests, TheWakerRunsOutsideTheLocksSoItMayWriteAgain) {
  // A waker that posts into the loop may reach the record again at once: holding a lock
  // while calling it would deadlock here.
  Fixture f;
  std::atomic<int> calls{0};
  f.shared->set_waker([&] {
    if (calls.fetch_add(1) == 0) f.handle.set_level(7);
    (void)f.shared->take_requests();
  });
  f.handle.show();
  EXPECT_EQ(calls.load(), 2);
}

TEST(OverlayRequests, RedrawWakesOnlyWhenNoneIsPending) {
  Fixture f;
  f.attach();
  Redraw<State> redraw(f.shared);
  redraw();
  redraw();
  EXPECT_EQ(f.wakes.load(), 1);
  EXPECT_TRUE(f.shared->take_requests().redraw);
  redraw();
  EXPECT_EQ(f.wakes.load(), 2);

  (void)f.shared->take_requests();
  const long before = f.shared.use_count();
  std::move(redraw).consume();
  EXPECT_EQ(f.wakes.load(), 3);
  EXPECT_EQ(f.shared.use_count(), before - 1);
  redraw();  // a consumed callable asks for nothing
  EXPECT_EQ(f.wakes.load(), 3);
}

TEST(OverlayRequests, AReplacedMonitorPlacementReleasesItsMonitor) {
  Fixture f;
  auto monitor = std::make_shared<const os::window::Monitor>(
      os::window::Monitor{3, "side", {1440, 0}, {1920, 1080}, 1, {}});
  std::weak_ptr<const os::window::Monitor> watch = monitor;
  f.handle.set_placement(Placement::on(std::move(monitor)));
  EXPECT_EQ(watch.use_count(), 1);  // held by the request block alone
  f.handle.set_placement(Placement::display(0, 9));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(f.shared->take_requests().placement->display_id, 9u);
}

TEST(OverlayRequests, WritesFromSeveralThreadsAreAllTakenOnceEach) {
  constexpr int kThreads = 4, kPerThread = 500;
  Fixture f;
  f.attach();
  std::atomic<bool> done{false};
  std::vector<OverlayRequests<State>> blocks;
  std::thread taker([&] {
    while (!done.load())
      blocks.push_back(f.shared->take_requests());
    blocks.push_back(f.shared->take_requests());
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      OverlayHandle<State> h = f.handle;  // a clone per thread
      for (int i = 0; i < kPerThread; ++i) {
        h.update([t, i](State& s, el::tx::Tx&) {
          s.applied.push_back({t, i});
          return false;
        });
        h.set_level(t * kPerThread + i);
        if (i % 2)
          h.show();
        else
          h.hide();
      }
    });
  for (auto& w : writers)
    w.join();
  done.store(true);
  taker.join();

  EXPECT_EQ(f.wakes.load(), kThreads * kPerThread * 3);
  State state;
  el::tx::Tx tx;
  std::optional<int64_t> last_level;
  for (auto& b : blocks) {
    for (auto& u : b.updates)
      u(state, tx);
    if (b.level) last_level = b.level;
  }
  ASSERT_EQ(state.applied.size(), size_t(kThreads * kPerThread));
  // Each thread's updates in its own order, none lost or doubled.
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : state.applied)
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  ASSERT_TRUE(last_level.has_value());
  EXPECT_EQ(*last_level % kPerThread, kPerThread - 1);  // some thread's final write
}

// Records the order in which a block is applied and what each step was given.
struct Recorder {
  std::vector<std::string> order;
  FrameRequest frame;
  int updates_run = 0;
  bool update_wants_frame = false;
  std::optional<bool> shown;
  std::optional<std::chrono::nanoseconds> fade;

  void input_mode(std::optional<InputMode>) { order.push_back("input_mode"); }
  void capture_excluded(std::optional<bool>) { order.push_back("capture_excluded"); }
  void flag_a(std::optional<bool>) { order.push_back("flag_a"); }
  void follow_pointer(std::optional<bool>) { order.push_back("follow_pointer"); }
  void rect(RectRequest) { order.push_back("rect"); }
  void placement(std::optional<Placement>) { order.push_back("placement"); }
  void updates(std::vector<Update<State>> list) {
    order.push_back("updates");
    State s;
    el::tx::Tx tx;
    for (auto& u : list) {
      update_wants_frame = u(s, tx) || update_wants_frame;
      ++updates_run;
    }
  }
  void redraw(bool) { order.push_back("redraw"); }
  void frame_options(FrameRequest r) {
    order.push_back("frame_options");
    frame = r;
  }
  void eager() { order.push_back("eager"); }
  void level(std::optional<int64_t>) { order.push_back("level"); }
  void visible(std::optional<bool> v, std::optional<std::chrono::nanoseconds> f) {
    order.push_back("visible");
    shown = v;
    fade = f;
  }
  void reapply_input_mode() { order.push_back("reapply_input_mode"); }
  void publish_pointer(bool) { order.push_back("publish_pointer"); }
};

TEST(OverlayRequests, ABlockIsAppliedInTheFixedOrder) {
  Fixture f;
  f.handle.show_fading(120ms);
  f.handle.set_level(3);
  f.handle.update([](State&, el::tx::Tx&) { return true; });
  f.handle.set_size(300, 60);
  f.handle.set_input_mode(InputMode::Regions);
  f.handle.set_placement(Placement::primary());
  Recorder r;
  apply_block(f.shared->take_requests(), r);
  const std::vector<std::string> fixed = {"input_mode",
                                          "capture_excluded",
                                          "flag_a",
                                          "follow_pointer",
                                          "rect",
                                          "placement",
                                          "updates",
                                          "redraw",
                                          "frame_options",
                                          "eager",
                                          "level",
                                          "visible",
                                          "reapply_input_mode",
                                          "publish_pointer"};
  EXPECT_EQ(r.order, fixed);
  EXPECT_EQ(r.updates_run, 1);
  EXPECT_TRUE(r.update_wants_frame);
  EXPECT_EQ(r.frame.size, (SizePoints{300, 60}));
  EXPECT_TRUE(r.frame.rect_or_placement);
  EXPECT_EQ(r.shown, true);
  EXPECT_EQ(r.fade, std::chrono::nanoseconds(120ms));

  Recorder empty;
  apply_block(f.shared->take_requests(), empty);
  EXPECT_EQ(empty.order, fixed);  // steps that run regardless still run
  EXPECT_FALSE(empty.frame.rect_or_placement);
  EXPECT_EQ(empty.shown, std::nullopt);
}

TEST(OverlayFrameMerge, GivenValuesReplaceAndAnyDifferenceCountsAsAChange) {
  const OverlayFrame current{320, 72, 40, 0, HAlign::Centre, true};
  const SizePoints requested{320, 72};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    FrameRequest request;
    OverlayFrame frame;
    SizePoints requested;
    bool changed;
  };
  const Case cases[] = {
      {"nothing given", {}, current, requested, false},
      {"the same values again",
       {SizePoints{320, 72}, 40.0f, std::pair(HAlign::Centre, 0.0f), true},
       current,
       requested,
       false},
      {"a rect or placement alone", {.rect_or_placement = true}, current, requested, true},
      {"a new size is also the requested size",
       {SizePoints{400, 90}},
       {400, 90, 40, 0, HAlign::Centre, true},
       {400, 90},
       true},
      {"margins and alignment",
       {std::nullopt, 12.0f, std::pair(HAlign::End, 16.0f), false},
       {320, 72, 12, 16, HAlign::End, false},
       requested,
       true},
  };
  for (const Case& c : cases) {
    const FrameMerge m = merge_frame(current, requested, c.request);
    EXPECT_EQ(m.frame, c.frame) << c.what;
    EXPECT_EQ(m.requested, c.requested) << c.what;
    EXPECT_EQ(m.changed, c.changed) << c.what;
  }
  EXPECT_TRUE(merge_frame(current, requested, {SizePoints{nan, 72}}).changed);
}

}  // namespace
}  // namespace quon::window::overlay
