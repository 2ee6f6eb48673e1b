// The event loop on the simulated desktop: callback order, control flow against the stepped
// clock, the proxy from other threads, and windows with the events the desktop sends them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "os/window/window.h"

namespace os::window {
namespace {

using namespace std::chrono_literals;

// Writes every callback as a line, and runs the test's reaction to each.
class Recorder : public Handler {
 public:
  std::vector<std::string> lines;
  std::function<void(ActiveLoop&)> on_resumed = [](ActiveLoop&) {};
  std::function<void(ActiveLoop&, int)> on_wait = [](ActiveLoop& loop, int) { loop.exit(); };
  std::function<void(ActiveLoop&, WindowId, const WindowEvent&)> on_event =
      [](ActiveLoop&, WindowId, const WindowEvent&) {};
  int waits = 0;
  Instant start{};

  void new_events(ActiveLoop& loop, StartCause cause) override {
    static const char* names[] = {"init", "poll", "time", "cancelled"};
    std::string line = std::string("start ") + names[int(cause.kind)] + " @" + ms(loop);
    if (cause.early())
      line += " early, asked @" + std::to_string((cause.requested_resume - start) / 1ms);
    lines.push_back(line);
  }
  void resumed(ActiveLoop& loop) override {
    start = loop.now();
    lines.push_back("resumed");
    on_resumed(loop);
  }
  void user_event(ActiveLoop& loop, std::any event) override {
    lines.push_back("user " + std::any_cast<std::string>(event) + " @" + ms(loop));
  }
  void window_event(ActiveLoop& loop, WindowId id, WindowEvent event) override {
    lines.push_back("window " + std::to_string(id) + " " + describe(event));
    on_event(loop, id, event);
  }
  void about_to_wait(ActiveLoop& loop) override {
    lines.push_back("wait");
    on_wait(loop, waits++);
  }
  void exiting(ActiveLoop&) override { lines.push_back("exiting"); }

  std::string ms(ActiveLoop& loop) const {
    if (start == Instant{}) return "0";
    return std::to_string((loop.now() - start) / 1ms);
  }
  static std::string describe(const WindowEvent& e) {
    if (auto* r = std::get_if<event::Resized>(&e))
      return "resized " + std::to_string(r->size.width) + "x" + std::to_string(r->size.height);
    if (auto* s = std::get_if<event::ScaleFactorChanged>(&e))
      return "scale " + std::to_string(int(s->scale_factor));
    if (auto* f = std::get_if<event::Focused>(&e)) return f->focused ? "focused" : "unfocused";
    if (std::holds_alternative<event::RedrawRequested>(e)) return "redraw";
    if (auto* t = std::get_if<event::ThemeChanged>(&e)) return t->dark ? "dark" : "light";
    if (std::holds_alternative<event::CloseRequested>(e)) return "close";
    if (auto* k = std::get_if<event::KeyboardInput>(&e)) return "key " + k->key.logical.value;
    if (auto* m = std::get_if<event::Moved>(&e))
      return "moved " + std::to_string(m->position.x) + "," + std::to_string(m->position.y);
    return "other";
  }
};

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
  EventLoop make() {
    auto loop = EventLoop::create({});
    EXPECT_TRUE(loop.has_value());
    return std::move(*loop);
  }
};

TEST_F(EventLoopTest, ASecondLoopInOneProcessIsRefused) {
  auto first = EventLoop::create({});
  ASSERT_TRUE(first.has_value());
  auto second = EventLoop::create({});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "the event loop can only be created once per process");
}

TEST_F(EventLoopTest, ControlFlowDecidesHowTheLoopWaitsOnTheSteppedClock) {
  EventLoop loop = make();
  Recorder r;
  r.on_wait = [&](ActiveLoop& l, int n) {
    switch (n) {
      case 0:
        l.set_control_flow(ControlFlow::poll());
        break;
      case 1:
        l.set_control_flow(ControlFlow::wait_until(l.now() + 40ms));
        break;
      case 2:
        l.set_control_flow(ControlFlow::wait_until(l.now() + 40ms));
        break;
      default:
        l.exit();
    }
  };
  // Input due before the second deadline cancels that wait.
  sim::send_at(sim::now() + 60ms, 7, event::CloseRequested{});
  loop.run(r);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"start init @0", "resumed", "wait",  // poll next
                                               "start poll @0", "wait",             // wait 40 ms
                                               "start time @40", "wait",            // wait until 80
                                               "start cancelled @60", "window 7 close",
                                               "wait",  // input at 60
                                               "exiting"}));
}

TEST_F(EventLoopTest, AReachedResumeTimeCarriesTheInstantItWasSetFor) {
  // Timers that may fire 3 ms early: a wait ends early once, and waiting again for the same
  // instant reaches it; a later instant may end early again.
  sim::set_timer_lead(3ms);
  EventLoop loop = make();
  Recorder r;
  Instant first{};
  r.on_wait = [&](ActiveLoop& l, int n) {
    if (n == 0) first = l.now() + 40ms;
    if (n < 2)
      l.set_control_flow(ControlFlow::wait_until(first));
    else if (n == 2)
      l.set_control_flow(ControlFlow::wait_until(first + 20ms));
    else
      l.exit();
  };
  loop.run(r);
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{
                "start init @0", "resumed", "wait", "start time @37 early, asked @40", "wait",
                "start time @40", "wait", "start time @57 early, asked @60", "wait", "exiting"}));
}

TEST_F(EventLoopTest, WaitingWithNothingToComeEndsTheSimulatedLoop) {
  EventLoop loop = make();
  Recorder r;
  r.on_wait = [](ActiveLoop& l, int) { l.set_control_flow(ControlFlow::wait()); };
  loop.run(r);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"start init @0", "resumed", "wait", "exiting"}));
}

TEST_F(EventLoopTest, ProxyPostsFromAnotherThreadAndRefusesAfterTheLoopEnded) {
  sim::set_idle_wait(5000ms);
  EventLoop loop = make();
  Proxy proxy = loop.proxy();
  Recorder r;
  std::thread sender;
  r.on_wait = [&](ActiveLoop& l, int n) {
    if (n > 0) return l.exit();
    l.set_control_flow(ControlFlow::wait());
    sender = std::thread([proxy] { EXPECT_TRUE(proxy.send(std::string("tick"))); });
  };
  loop.run(r);
  sender.join();
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{"start init @0", "resumed", "wait", "start cancelled @0",
                                      "user tick @0", "wait", "exiting"}));
  EXPECT_FALSE(proxy.send(std::string("late")));
}

// Where other threads run in real time, the clock also moves on by the real time the loop
// spent waiting for them; by default such a wait leaves it where it was.
TEST_F(EventLoopTest, AnIdleWaitMovesTheClockOnOnlyInRealTime) {
  static constexpr auto kDelay = 30ms;  // the sender's real delay before its post
  for (bool real_time : {false, true}) {
    SCOPED_TRACE(real_time ? "real time" : "stepped");
    os::sim::reset();
    sim::set_idle_wait(5000ms);
    sim::set_real_time(real_time);
    EventLoop loop = make();
    Proxy proxy = loop.proxy();
    Recorder r;
    std::thread sender;
    Instant before{}, after{};
    r.on_wait = [&](ActiveLoop& l, int n) {
      if (n > 0) {
        after = l.now();
        return l.exit();
      }
      before = l.now();
      l.set_control_flow(ControlFlow::wait());
      sender = std::thread([proxy] {
        std::this_thread::sleep_for(kDelay);
        EXPECT_TRUE(proxy.send(std::string("tick")));
      });
    };
    loop.run(r);
    sender.join();
    if (real_time) {
      EXPECT_GE(after - before, kDelay);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// The main dispatch queue is served on the loop's turns: a job queued before the loop runs on
// its first turn, one posted from another thread while the loop waits ends the wait and runs on
// the loop's thread, and once the loop has ended posts wait for whoever drains the queue next.
TEST_F(EventLoopTest, TheMainQueueIsServedOnTheLoopsTurns) {
  sim::set_idle_wait(5000ms);
  EventLoop loop = make();
  Recorder r;
  os::dispatch::async_main([&] { r.lines.push_back("job early"); });
  std::thread poster;
  const std::thread::id loop_thread = std::this_thread::get_id();
  r.on_wait = [&](ActiveLoop& l, int n) {
    if (n > 0) return l.exit();
    l.set_control_flow(ControlFlow::wait());
    poster = std::thread([&] {
      os::dispatch::async_main([&] {
        EXPECT_EQ(std::this_thread::get_id(), loop_thread);
        r.lines.push_back("job posted");
      });
    });
  };
  loop.run(r);
  poster.join();
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{"start init @0", "resumed", "job early", "wait",
                                      "start cancelled @0", "job posted", "wait", "exiting"}));
  bool later = false;
  os::dispatch::async_main([&] { later = true; });
  EXPECT_FALSE(later) << "no loop: the job waits in the queue";
  EXPECT_EQ(os::dispatch::drain_main_queue(), 1u);
  EXPECT_TRUE(later);
}

TEST_F(EventLoopTest, WindowsTakeTheirDisplaysScaleAndReportChanges) {
  sim::set_displays(
      {sim::Display{.id = 1, .size = {2880, 1800}, .scale = 2},
       sim::Display{.id = 2, .position = {2880, 0}, .size = {1920, 1080}, .scale = 1}});
  EventLoop loop = make();
  Recorder r;
  std::shared_ptr<Window> a, b, c;
  r.on_resumed = [&](ActiveLoop& l) {
    EXPECT_EQ(l.available_monitors().size(), 2u);
    EXPECT_EQ(l.primary_monitor()->id, 1u);
    a = *l.create_window({.title = "a", .inner_size = Size{400, 300}});
    b = *l.create_window(
        {.title = "b", .inner_size = Size{640, 480, true}, .position = {{3000, 10}}});
    sim::fail_next_window("no more windows");
    auto refused = l.create_window({});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "no more windows");
    a->focus_window();
    b->focus_window();
    a->request_inner_size(Size{500, 300});
    sim::set_display_scale(1, 1);
    EXPECT_FALSE(a->drag_window().has_value());
  };
  loop.run(r);
  EXPECT_EQ(a->inner_size(), (PhysicalSize{500, 300}));
  EXPECT_EQ(b->inner_size(), (PhysicalSize{640, 480}));
  EXPECT_EQ(b->current_monitor()->id, 2u);
  EXPECT_EQ(b->scale_factor(), 1);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "start init @0", "resumed", "window 1 focused", "window 1 unfocused",
                         "window 2 focused", "window 1 resized 1000x600", "window 1 scale 1",
                         "window 1 resized 500x300", "window 1 redraw", "wait", "exiting"}));
}

TEST_F(EventLoopTest, DroppedWindowsLeaveTheDesktop) {
  EventLoop loop = make();
  Recorder r;
  r.on_resumed = [&](ActiveLoop& l) {
    auto w = *l.create_window({.visible = false});
    EXPECT_EQ(sim::windows(), std::vector<WindowId>{w->id()});
    EXPECT_FALSE(sim::window(w->id())->visible);
    w->set_visible(true);
    sim::send(w->id(), event::MouseInput{.pressed = true});
    EXPECT_TRUE(w->drag_window().has_value());
    EXPECT_EQ(sim::window(w->id())->drags, 1u);
  };
  loop.run(r);
  EXPECT_TRUE(sim::windows().empty());
  EXPECT_TRUE(sim::window(1)->closed);
}

// Windows show the desktop's appearance; a change to a known one reaches every open window,
// and a desktop whose appearance the layer cannot tell leaves windows without one.
TEST_F(EventLoopTest, WindowsShowTheDesktopsAppearanceAndHearOfItsChanges) {
  EventLoop loop = make();
  Recorder r;
  std::vector<std::optional<Theme>> seen;
  r.on_resumed = [&](ActiveLoop& l) {
    auto a = *l.create_window({.title = "a"});
    auto b = *l.create_window({.title = "b"});
    seen.push_back(a->theme());
    sim::set_theme(Theme::Dark);
    seen.push_back(b->theme());
    sim::set_theme(Theme::Dark);
    sim::set_theme(std::nullopt);
    seen.push_back(a->theme());
    sim::set_theme(Theme::Light);
    seen.push_back(a->theme());
  };
  loop.run(r);
  EXPECT_EQ(seen, (std::vector<std::optional<Theme>>{Theme::Light, Theme::Dark, std::nullopt,
                                                     Theme::Light}));
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{"start init @0", "resumed", "window 1 dark", "window 2 dark",
                                      "window 1 light", "window 2 light", "wait", "exiting"}));
}

}  // namespace
}  // namespace os::window
