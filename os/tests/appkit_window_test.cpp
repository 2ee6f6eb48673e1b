// The object runtime's class table and method adding, and NSWindow's content rectangles.
#include <gtest/gtest.h>

#include "os/appkit/application.h"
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
