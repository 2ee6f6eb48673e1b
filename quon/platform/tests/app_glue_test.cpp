// The Dock icon, reopening, the application icon and the main-queue hop.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "os/appkit/application.h"
#include "os/appkit/menu_sim.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/app_icon.h"
#include "quon/platform/dock_icon.h"
#include "quon/platform/main_queue.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/reopen.h"

namespace quon::platform {
namespace {

namespace ak = os::appkit;

// Runs `f` on a new thread that counts as the main thread or not: per-thread state starts fresh.
void on_thread(bool main, const std::function<void()>& f) {
  std::thread([&] {
    os::dispatch::sim::set_main_thread_override(main);
    f();
  }).join();
}

std::shared_ptr<ak::Object> delegate(const std::string& name, bool own_reopen = false) {
  auto cls = ak::objc::allocate_class_pair(ak::objc::ns_object(), name);
  if (own_reopen)
    ak::objc::class_add_method(*cls, "applicationShouldHandleReopen:hasVisibleWindows:",
                               [](ak::Object&, std::vector<std::any>) { return std::any(false); });
  ak::objc::register_class_pair(cls);
  auto d = std::make_shared<ak::Object>(cls);
  ak::NSApplication::shared().set_delegate(d);
  return d;
}

class AppGlue : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(AppGlue, ShowingTheDockIconBuildsTheApplicationMenuFirst) {
  auto& app = ak::NSApplication::shared();
  app.set_activation_policy(ak::ActivationPolicy::Accessory);
  on_thread(false, [] { macos::set_dock_icon(true); });
  EXPECT_EQ(app.activation_policy(), ak::ActivationPolicy::Accessory) << "not the main thread";
  EXPECT_FALSE(ak::application_menus().main_menu);
  on_thread(true, [] { macos::set_dock_icon(true); });
  EXPECT_EQ(app.activation_policy(), ak::ActivationPolicy::Regular);
  ASSERT_TRUE(ak::application_menus().main_menu);
  const auto& app_menu = ak::application_menus().main_menu->items().front()->submenu;
  ASSERT_TRUE(app_menu);
  EXPECT_EQ(app_menu->items().size(), 8u);
  EXPECT_EQ(app_menu->items().back()->action, "terminate:");
  on_thread(true, [] { macos::set_dock_icon(false); });
  EXPECT_EQ(app.activation_policy(), ak::ActivationPolicy::Accessory);
}

TEST_F(AppGlue, ReopenAnswersByVisibleWindowsAndTheHandler) {
  struct Case {
    const char* name;
    bool visible;
    std::optional<bool> handled;  // none: no handler
    bool answer;
  };
  const Case cases[] = {
      {"visible windows", true, true, true},
      {"handled by the framework", false, true, false},
      {"the loop is gone", false, false, true},
      {"no handler", false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    delegate(std::string("ReopenDelegate") + std::to_string(&c - cases));
    int calls = 0;
    on_thread(true, [&] {
      if (c.handled)
        reopen::install([&] {
          ++calls;
          return *c.handled;
        });
      EXPECT_EQ(ak::sim::reopen(c.visible), c.answer) << c.name;
    });
    EXPECT_EQ(calls, c.handled ? 1 : 0) << c.name;
  }
}

TEST_F(AppGlue, ReopenFailuresAndADelegateThatAnswersItself) {
  // A delegate with its own method gets nothing added and nothing is printed.
  delegate("OwnReopenDelegate", true);
  ::testing::internal::CaptureStderr();
  on_thread(true, [] { reopen::install([] { return true; }); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(ak::sim::reopen(false)) << "its own answer";

  delegate("FailingReopenDelegate");
  ak::sim::fail_next_method_additions(1);
  ::testing::internal::CaptureStderr();
  on_thread(true, [] { reopen::install([] { return true; }); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quon: could not add the reopen method to the app delegate\n");
  EXPECT_TRUE(ak::sim::reopen(false)) << "AppKit's own reopening";

  delegate("ThrowingReopenDelegate");
  on_thread(true, [] {
    reopen::install([]() -> bool { throw std::runtime_error("gone"); });
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ak::sim::reopen(false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quon: reopen callback panicked\n");
  });
}

TEST_F(AppGlue, FrontActivatesAndBringsTheWindowForward) {
  auto window = std::make_shared<ak::NSWindow>();
  auto& app = ak::NSApplication::shared();
  const uint32_t before = app.activations();
  on_thread(false, [&] { reopen::mac::front(window); });
  EXPECT_EQ(window->key_and_front_orders, 0u);
  on_thread(true, [&] { reopen::mac::front(window); });
  EXPECT_EQ(app.activations(), before + 1);
  EXPECT_EQ(window->key_and_front_orders, 1u);
  EXPECT_TRUE(window->visible);
}

// A 2 × 3 RGB PNG written with Python's zlib and struct.
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36,
    0x88, 0x49, 0xd6, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x28, 0x14, 0x00, 0x44, 0xd0, 0x05, 0xfb, 0xa4, 0xcf, 0xde,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(AppGlue, TheWaitingIconIsAppliedOnlyWhenItDecodes) {
  const auto decoded = app_icon::decode(kPng);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2);
  EXPECT_EQ(decoded->height, 3);
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> bytes;
    bool applied;
  };
  const Case cases[] = {
      {"nothing waiting", std::nullopt, false},
      {"not an image", std::vector<uint8_t>{1, 2, 3}, false},
      {"a PNG", kPng, true},
  };
  for (const Case& c : cases) {
    os::sim::reset();
    app_icon::pending().bytes = c.bytes;
    on_thread(true, [] { app_icon::apply(); });
    EXPECT_EQ(bool(ak::application_menus().icon), c.applied) << c.name;
    EXPECT_FALSE(app_icon::pending().bytes) << c.name << ": taken";
  }
}

TEST_F(AppGlue, MainQueueTasksRunAfterTheirCallerReturns) {
  std::vector<std::string> order;
  main_queue::on_main([&] { order.push_back("task"); });
  order.push_back("caller returned");
  std::thread([&] { main_queue::on_main([&] { order.push_back("from a worker"); }); }).join();
  main_queue::on_main([]() { throw std::runtime_error("broken"); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(os::dispatch::drain_main_queue(), 3u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quon: main-queue task failed: broken\n");
  EXPECT_EQ(order, (std::vector<std::string>{"caller returned", "task", "from a worker"}));
}

}  // namespace
}  // namespace quon::platform
