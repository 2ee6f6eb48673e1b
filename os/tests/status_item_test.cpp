#include "os/appkit/status_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "os/appkit/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"

namespace {

using os::appkit::Icon;
using os::appkit::Menu;
using os::appkit::StatusItem;
using testing::ElementsAre;
using testing::IsEmpty;
namespace status_bar = os::appkit::sim::status_bar;

class StatusItems : public testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::appkit::set_menu_event_handler([this](std::string_view id) { clicks_.emplace_back(id); });
  }
  void TearDown() override {
    os::appkit::set_menu_event_handler({});
    os::sim::reset();
  }

  static std::expected<StatusItem, os::appkit::Error> make_item(Menu menu) {
    auto icon = Icon::from_rgba(std::vector<uint8_t>(4 * 4 * 4, 0), 4, 4);
    EXPECT_TRUE(icon);
    return StatusItem::create({"test", std::move(*icon), true, "tip", std::move(menu), false});
  }

  std::vector<std::string> clicks_;
};

TEST_F(StatusItems, ClicksOnEnabledItemsReachTheHandlerOnTheMainQueue) {
  Menu submenu;
  ASSERT_TRUE(submenu.append_check_item("inner", "Inner", true, true));
  ASSERT_TRUE(submenu.append_item("off", "Off", false));
  Menu menu;
  ASSERT_TRUE(menu.append_item("top", "Top", true));
  ASSERT_TRUE(menu.append_separator());
  ASSERT_TRUE(menu.append_submenu("More", true, std::move(submenu)));
  auto item = make_item(std::move(menu));
  ASSERT_TRUE(item);

  EXPECT_TRUE(status_bar::click_menu_item("inner"));
  EXPECT_TRUE(status_bar::click_menu_item("top"));
  EXPECT_FALSE(status_bar::click_menu_item("off"));  // disabled
  EXPECT_FALSE(status_bar::click_menu_item(""));     // the separator's empty id
  EXPECT_THAT(clicks_, IsEmpty());
  os::dispatch::drain_main_queue();
  EXPECT_THAT(clicks_, ElementsAre("inner", "top"));
}

TEST_F(StatusItems, DroppedItemLeavesTheMenuBar) {
  {
    auto item = make_item({});
    ASSERT_TRUE(item);
    EXPECT_EQ(status_bar::items().size(), 1u);
  }
  EXPECT_THAT(status_bar::items(), IsEmpty());
}

TEST_F(StatusItems, IconMustMatchItsSizeAndObjectsBelongToTheMainThread) {
  EXPECT_FALSE(Icon::from_rgba(std::vector<uint8_t>(15), 2, 2));
  EXPECT_FALSE(Icon::from_rgba({}, 0, 0));
  auto icon = Icon::from_rgba(std::vector<uint8_t>(4), 1, 1);
  ASSERT_TRUE(icon);
  std::string off_main;
  std::thread([&] {
    off_main = StatusItem::create({"test", *icon, false, "", {}, false}).error().message();
  }).join();
  EXPECT_EQ(off_main, "menu-bar objects must be used on the main thread");
}

}  // namespace
