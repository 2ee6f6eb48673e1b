// The window registry: key checks, routing of wake events to slots, the reopen choice, and
// the end of the loop.
#include "quon/window/event_loop.h"

#include <gtest/gtest.h>

#include "os/appkit/application.h"
#include "os/cg/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace quon::window {
namespace {

AnyWindowSpec entry(std::string key, std::vector<AnyWindowSpec> children = {}) {
  AnyWindowSpec s;
  s.key = std::move(key);
  s.children = std::move(children);
  return s;
}

TEST(CheckKeys, EmptyAndDuplicateKeysAreRefusedWithTheKeyQuoted) {
  struct Case {
    std::vector<std::string> keys;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{"main", "hud"}, std::nullopt},
      {{"main", "main"}, "empty or duplicate window key: \"main\""},
      {{"main", ""}, "empty or duplicate window key: \"\""},
      {{"a\"b", "a\"b"}, "empty or duplicate window key: \"a\\\"b\""},
      {{"x\ny", "x\ny"}, "empty or duplicate window key: \"x\\ny\""},
  };
  for (const Case& c : cases) {
    std::vector<AnyWindowSpec> entries;
    for (const auto& k : c.keys)
      entries.push_back(entry(k));
    auto r = check_keys(entries);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), c.error);
  }
}

TEST(CheckKeys, ChildrenFollowTheirParentDepthFirst) {
  std::vector<AnyWindowSpec> entries;
  entries.push_back(entry("a", [] {
    std::vector<AnyWindowSpec> c;
    c.push_back(entry("a1", [] {
      std::vector<AnyWindowSpec> g;
      g.push_back(entry("a1x"));
      return g;
    }()));
    c.push_back(entry("a2"));
    return c;
  }()));
  entries.push_back(entry("b"));
  std::vector<std::string> keys;
  for (const auto& s : flatten(std::move(entries)))
    keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "a1", "a1x", "a2", "b"}));
}

// A host that records what the registry asks of it.
struct FakeHost : AnyHost {
  std::string name;
  std::vector<std::string>* log;
  HostStatus st;
  bool accept_reopen = false;
  bool closed = false;
  bool keep = true;
  std::optional<os::window::Instant> deadline;

  void note(const std::string& s) { log->push_back(name + " " + s); }
  void begin_turn(os::window::ActiveLoop&, os::window::StartCause) override {}
  std::optional<os::window::Instant> next_deadline() override { return deadline; }
  void resume(os::window::ActiveLoop&) override { note("resume"); }
  void wake(os::window::ActiveLoop&, const WakeEvent& e) override {
    note("wake " + std::to_string(e.index()));
  }
  bool owns_window(os::window::WindowId) const override { return false; }
  void handle_window_event(os::window::ActiveLoop&, os::window::WindowId,
                           const os::window::WindowEvent&) override {}
  bool step(os::window::ActiveLoop&) override { return false; }
  bool is_closed() const override { return closed; }
  void shut_down() override { note("shut_down"); }
  void stop() override { note("stop"); }
  bool keeps_running() const override { return keep; }
  HostStatus status() const override { return st; }
  bool offer_reopen(os::window::ActiveLoop&, bool any_visible) override {
    note(std::string("offer ") + (any_visible ? "visible" : "none"));
    return accept_reopen;
  }
  void reopen_pending(os::window::ActiveLoop&) override {}
  void bring_to_front(os::window::ActiveLoop&) override { note("front"); }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  // Runs the registry with one fake host per status; `posted` goes in through the proxy
  // once the loop has resumed.
  std::vector<std::string> run(std::vector<HostStatus> statuses, std::vector<WakeEvent> posted,
                               std::function<void(std::vector<FakeHost*>&)> adjust = {}) {
    std::vector<std::string> log;
    auto loop = os::window::EventLoop::create({});
    EXPECT_TRUE(loop);
    auto proxy = loop->proxy();
    std::vector<FakeHost*> hosts;
    window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>& m) {
      EXPECT_EQ(m.size(), 1u);
      std::vector<AnyWindowSpec> entries;
      for (size_t i = 0; i < statuses.size(); ++i) {
        AnyWindowSpec s = entry("w" + std::to_string(i));
        s.make = [&, i](const LoopContext&, bool, size_t) -> std::unique_ptr<AnyHost> {
          auto h = std::make_unique<FakeHost>();
          h->name = "w" + std::to_string(i);
          h->log = &log;
          h->st = statuses[i];
          hosts.push_back(h.get());
          return h;
        };
        entries.push_back(std::move(s));
      }
      for (auto& e : posted)
        proxy.send(e);
      return entries;
    };
    struct Adjusting : Windows {
      using Windows::Windows;
      std::function<void()> after_resume;
      void resumed(os::window::ActiveLoop& l) override {
        Windows::resumed(l);
        if (after_resume) after_resume();
      }
    } windows(setup, std::nullopt, proxy);
    windows.after_resume = [&] {
      if (adjust) adjust(hosts);
    };
    loop->run(windows);
    return log;
  }
};

HostStatus shown() {
  return {.reopenable = true, .shown = true, .keeps_running = true};
}
HostStatus hidden(std::optional<uint64_t> seq = {}) {
  return {.hide_sequence = seq, .reopenable = true, .keeps_running = true};
}
HostStatus minimised() {
  return {.reopenable = true, .minimised = true, .keeps_running = true};
}

TEST_F(RegistryTest, WakeEventsReachTheirSlotAndEventsForMissingSlotsAreDropped) {
  const auto log = run({hidden(), hidden()}, {wake::Focus{1}, wake::MoveTo{7, 1, 2},
                                              wake::Level{0, WindowLevel::AlwaysOnTop}});
  EXPECT_EQ(log, (std::vector<std::string>{"w0 resume", "w1 resume", "w1 wake 4", "w0 wake 6",
                                           "w0 shut_down", "w1 shut_down", "w0 stop", "w1 stop"}));
}

TEST_F(RegistryTest, ReopenBringsTheRightWindowToTheFront) {
  struct Case {
    std::vector<HostStatus> statuses;
    std::string front;  // empty: none
    std::string offer;
  };
  const Case cases[] = {
      {{shown(), minimised()}, "", "visible"},
      {{hidden(), minimised()}, "w1 front", "none"},
      {{hidden(3), hidden(5), hidden(5)}, "w2 front", "none"},
      {{hidden(), hidden()}, "w0 front", "none"},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    const auto log = run(c.statuses, {wake::Reopen{}});
    std::vector<std::string> fronts, offers;
    for (const auto& l : log) {
      if (l.ends_with("front")) fronts.push_back(l);
      if (l.find("offer") != std::string::npos) offers.push_back(l.substr(l.find(' ') + 7));
    }
    EXPECT_EQ(fronts, c.front.empty() ? std::vector<std::string>{} : std::vector{c.front});
    EXPECT_EQ(offers, std::vector<std::string>(c.statuses.size(), c.offer));
  }
}

TEST_F(RegistryTest, AnAccessoryApplicationIgnoresReopensNoHostAccepts) {
  os::appkit::NSApplication::shared().set_activation_policy(
      os::appkit::ActivationPolicy::Accessory);
  const auto log = run({hidden(), minimised()}, {wake::Reopen{}});
  for (const auto& l : log)
    EXPECT_FALSE(l.ends_with("front")) << l;
}

TEST_F(RegistryTest, AnAcceptedReopenStopsTheChoice) {
  const auto log = run({hidden(), minimised()}, {wake::Reopen{}},
                       [](std::vector<FakeHost*>& h) { h[0]->accept_reopen = true; });
  for (const auto& l : log)
    EXPECT_FALSE(l.ends_with("front")) << l;
}

TEST_F(RegistryTest, ClosedHostsAreStoppedAndDroppedAndTheLastOneEndsTheLoop) {
  const auto log = run({hidden(), hidden()}, {wake::Focus{0}}, [](std::vector<FakeHost*>& h) {
    h[0]->closed = true;
    h[1]->keep = false;
  });
  // The wake still reaches the closed host; the step after it stops and drops that host.
  EXPECT_EQ(log, (std::vector<std::string>{"w0 resume", "w1 resume", "w0 wake 4", "w0 stop",
                                           "w1 shut_down", "w1 stop"}));
}

TEST_F(RegistryTest, TheDelegateGetsTheReopenMethodOnceAndItPostsTheBroadcast) {
  auto cls =
      os::appkit::objc::allocate_class_pair(os::appkit::objc::ns_object(), "TestAppDelegate");
  os::appkit::objc::register_class_pair(cls);
  auto delegate = std::make_shared<os::appkit::Object>(cls);
  auto& app = os::appkit::NSApplication::shared();
  app.set_delegate(delegate);
  std::vector<std::string> log;
  {
    auto loop = os::window::EventLoop::create({});
    window::Setup setup = [](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
      return std::vector<AnyWindowSpec>{};
    };
    struct Probe : Windows {
      using Windows::Windows;
      std::vector<std::string>* log;
      std::shared_ptr<os::appkit::Object> delegate;
      void resumed(os::window::ActiveLoop& l) override {
        Windows::resumed(l);
        log->push_back(delegate->responds_to("applicationShouldHandleReopen:hasVisibleWindows:")
                           ? "patched"
                           : "not patched");
        auto r = delegate->send("applicationShouldHandleReopen:hasVisibleWindows:",
                                {std::any(delegate), std::any(false)});
        // Posted and no window visible: the framework reopens, AppKit does nothing more.
        log->push_back(std::any_cast<bool>(r) ? "appkit reopens" : "posted");
      }
    } windows(setup, std::nullopt, loop->proxy());
    windows.log = &log;
    windows.delegate = delegate;
    loop->run(windows);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"patched", "posted"}));
  EXPECT_EQ(app.delegate_sets(), 2u) << "set again after adding the method";
}

TEST(RunConfigured, RefusesWithoutASessionAndForASecondLoop) {
  os::sim::reset();
  os::cg::sim::set_window_server_session(false);
  bool ran = false;
  window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
    ran = true;
    return std::vector<AnyWindowSpec>{};
  };
  auto r = run_configured(setup, std::nullopt, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "event loop: no window server session (no one is logged in to this Mac)");
  EXPECT_FALSE(ran);
  os::cg::sim::set_window_server_session(true);
  auto held = os::window::EventLoop::create({});
  auto second = run_configured(setup, std::nullopt, false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "event loop: the event loop can only be created once per process");
  os::sim::reset();
}

TEST(RunConfiguredDeathTest, DuplicateKeysStopStartUp) {
  EXPECT_DEATH(
      {
        os::sim::reset();
        window::Setup setup = [](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
          std::vector<AnyWindowSpec> s;
          s.push_back(entry("main"));
          s.push_back(entry("main"));
          return s;
        };
        (void)run_configured(setup, std::nullopt, false);
      },
      "^window keys: empty or duplicate window key: \"main\"\n");
}

}  // namespace
}  // namespace quon::window
