// The object runtime's class table and method adding, NSWindow's content rectangles, its
// content view's coordinates, tooltip rectangles and the pointer outside the event stream, and
// local event monitors.
#include <gtest/gtest.h>

#include <memory>

#include "os/appkit/application.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace os::appkit {
namespace {

class ObjectRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
};

TEST_F(ObjectRuntimeTest, AddedMethodsAnswerThroughSubclassesAndAreAddedOnce) {
  auto base = objc::allocate_class_pair(objc::ns_object(), "TestDelegateBase");
  ASSERT_TRUE(base);
  objc::register_class_pair(base);
  auto derived = objc::allocate_class_pair(base, "TestDelegateDerived");
  objc::register_class_pair(derived);
  Object delegate(derived);
  EXPECT_FALSE(delegate.responds_to("reopen:"));
  EXPECT_FALSE(delegate.send("reopen:").has_value());

  const Method answer = [](Object&, std::vector<std::any> args) {
    return std::any(!std::any_cast<bool>(args.at(0)));
  };
  EXPECT_TRUE(objc::class_add_method(*base, "reopen:", answer));
  EXPECT_FALSE(objc::class_add_method(*base, "reopen:", answer));
  EXPECT_TRUE(delegate.responds_to("reopen:"));
  EXPECT_EQ(std::any_cast<bool>(delegate.send("reopen:", {false})), true);
  // A subclass may still add its own.
  EXPECT_TRUE(objc::class_add_method(*derived, "reopen:", answer));
}

TEST_F(ObjectRuntimeTest, ClassNamesAreTakenOnceAndFailuresCanBeInjected) {
  auto first = objc::allocate_class_pair(objc::ns_object(), "TestOnce");
  ASSERT_TRUE(first);
  objc::register_class_pair(first);
  EXPECT_EQ(objc::allocate_class_pair(objc::ns_object(), "TestOnce"), nullptr);
  EXPECT_EQ(objc::get_class("TestOnce"), first);
  os::appkit::sim::fail_next_class_creations(1);
  EXPECT_EQ(objc::allocate_class_pair(objc::ns_object(), "TestFresh"), nullptr);
  EXPECT_NE(objc::allocate_class_pair(objc::ns_object(), "TestFresh"), nullptr);
  os::appkit::sim::fail_next_method_additions(1);
  EXPECT_FALSE(objc::class_add_method(*first, "x", {}));
  Object o(first);
  o.set_class(objc::ns_object());
  EXPECT_EQ(o.object_class()->name, "NSObject");
}

TEST(NSWindowTest, ContentRectanglesFollowTheStyleMask) {
  struct Case {
    uint64_t mask;
    double content_height, layout_height;
  };
  const Case cases[] = {
      {kStyleTitled, 472, 472},                              // separate title bar
      {kStyleTitled | kStyleFullSizeContentView, 500, 472},  // content under the bar
      {kStyleTitled | kStyleFullSizeContentView | kStyleFullScreen, 500, 500},
      {kStyleResizable, 500, 500},  // borderless
  };
  for (const Case& c : cases) {
    NSWindow w;
    w.style_mask = c.mask;
    w.frame = {10, 20, 300, 500};
    EXPECT_EQ(w.content_rect().height, c.content_height) << c.mask;
    EXPECT_EQ(w.content_layout_rect().height, c.layout_height) << c.mask;
  }
}

class AppKitDesk : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

// A titled window whose 400-point content sits below a 28-point title bar, with the pointer
// 10 points above the content's bottom edge.
TEST_F(AppKitDesk, TheContentViewTakesWindowPointsCountingUpOrWhenFlippedDown) {
  NSWindow w;
  w.frame = {100, 200, 300, 428};
  sim::set_mouse_location({125, 210});
  EXPECT_EQ(w.mouse_location_outside_of_event_stream(), (Point{25, 10}));
  NSView& view = *w.content_view;
  EXPECT_EQ(view.window(), &w);
  EXPECT_EQ(view.frame(), (Rect{0, 0, 300, 400}));
  EXPECT_EQ(view.bounds(), (Rect{0, 0, 300, 400}));
  EXPECT_EQ(view.convert_point_from_window({25, 10}), (Point{25, 10}));
  view.flipped = true;
  EXPECT_EQ(view.convert_point_from_window({25, 10}), (Point{25, 390}));

  // A view no window holds, or one whose window went, is in no window.
  auto kept = w.content_view;
  w.content_view = std::make_shared<NSView>(content_view_class());
  EXPECT_EQ(w.content_view->window(), nullptr);
  EXPECT_EQ(w.content_view->bounds(), Rect{});
  auto gone = std::make_unique<NSWindow>();
  auto orphan = gone->content_view;
  gone.reset();
  EXPECT_EQ(orphan->window(), nullptr);
}

TEST_F(AppKitDesk, ToolTipRectanglesTakeIncreasingTagsAndShowTheirOwnersTextWhileItLives) {
  NSWindow w;
  NSView& view = *w.content_view;
  auto save = std::make_shared<const NSString>(NSString{"Save"});
  auto open = std::make_shared<const NSString>(NSString{"Open"});
  EXPECT_EQ(view.add_tool_tip_rect({0, 0, 10, 10}, save, nullptr), 1);
  EXPECT_EQ(view.add_tool_tip_rect({10, 0, 10, 10}, open, nullptr), 2);
  EXPECT_EQ(view.add_tool_tip_rect({0, 10, 10, 10}, save, nullptr), 3);
  view.remove_tool_tip(2);
  view.remove_tool_tip(7);  // no such tag: nothing changes
  // A tag is not given again once removed.
  EXPECT_EQ(view.add_tool_tip_rect({10, 0, 10, 10}, open, nullptr), 4);
  using sim::ToolTip;
  EXPECT_EQ(sim::tool_tips(view), (std::vector<ToolTip>{{1, {0, 0, 10, 10}, "Save"},
                                                        {3, {0, 10, 10, 10}, "Save"},
                                                        {4, {10, 0, 10, 10}, "Open"}}));
  // The view does not keep its owners alive.
  open.reset();
  EXPECT_EQ(sim::tool_tips(view)[2].text, std::nullopt);
  view.remove_all_tool_tips();
  EXPECT_TRUE(sim::tool_tips(view).empty());
  EXPECT_EQ(sim::tool_tip_calls(view), (sim::ToolTipCalls{4, 2, 1}));
  EXPECT_EQ(view.add_tool_tip_rect({0, 0, 1, 1}, save, nullptr), 5);
}

TEST_F(AppKitDesk, LocalMonitorsSeeTheirTypesInOrderEachGivenWhatTheOneBeforePassed) {
  std::vector<std::string> seen;
  const auto a = add_local_monitor(kEventMaskFlagsChanged, [&](const NSEvent& e) {
    seen.push_back("a " + std::to_string(e.key_code));
    NSEvent changed = e;
    changed.key_code = 7;
    return std::optional(changed);
  });
  const auto b = add_local_monitor(kEventMaskFlagsChanged | event_mask(EventType::KeyDown),
                                   [&](const NSEvent& e) -> std::optional<NSEvent> {
                                     seen.push_back("b " + std::to_string(e.key_code));
                                     if (e.type == EventType::KeyDown) return std::nullopt;
                                     return e;
                                   });
  ASSERT_TRUE(a && b);
  EXPECT_EQ(sim::local_monitor_count(), 2u);
  const auto flags = sim::receive_event({EventType::FlagsChanged, 1, kVkFunction, 0, 1});
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->key_code, 7);
  EXPECT_FALSE(sim::receive_event({EventType::KeyDown, 2, 0, 0, 1})) << "b drops key presses";
  EXPECT_TRUE(sim::receive_event({EventType::KeyUp, 3, 0, 0, 1})) << "no monitor asked for it";
  EXPECT_EQ(seen, (std::vector<std::string>{"a 63", "b 7", "b 0"}));

  remove_monitor(*a);
  remove_monitor(*a);  // already gone
  EXPECT_EQ(sim::local_monitor_count(), 1u);
  sim::fail_next_monitors(1);
  EXPECT_FALSE(add_local_monitor(kEventMaskFlagsChanged, [](const NSEvent& e) { return e; }));
  EXPECT_TRUE(add_local_monitor(kEventMaskFlagsChanged, [](const NSEvent& e) { return e; }));
  os::sim::reset();
  EXPECT_EQ(sim::local_monitor_count(), 0u);
}

TEST(NSApplicationTest, ResetRestoresARegularVisibleApplication) {
  auto& app = NSApplication::shared();
  app.set_activation_policy(ActivationPolicy::Accessory);
  app.hide();
  app.set_current_event(NSEvent{EventType::KeyDown, 3});
  os::sim::reset();
  EXPECT_EQ(app.activation_policy(), ActivationPolicy::Regular);
  EXPECT_FALSE(app.is_hidden());
  EXPECT_FALSE(app.current_event().has_value());
}

}  // namespace
}  // namespace os::appkit
