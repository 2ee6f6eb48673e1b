// The menu model: items found by id or title, the errors, activations that go stale, and the
// bar rebuilt only when the model moved.
#include <gtest/gtest.h>

#include <memory>

#include "os/appkit/main_menu.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/native_menu.h"

namespace quon::platform::native_menu {
namespace {

struct Counter {
  int saves = 0, opens = 0;
};

std::vector<Menu> file_menu() {
  auto save = [](States s, Tx&) {
    ++s.get<Counter>().saves;
    return true;
  };
  auto open = [](States s, Tx&) {
    ++s.get<Counter>().opens;
    return true;
  };
  return {
      {"File",
       {{"save", "Save", true, save},
        {"open", "Open…", true, open},
        {"print", "Print", false, save}}},
      {"View", {{"", "Zoom", true, open}, {"", "Zoom", true, open}, {"", "Save", true, open}}},
  };
}

class NativeMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    model->app_name = "Doc";
    model->declare(file_menu());
  }
  void TearDown() override { os::sim::reset(); }

  std::expected<void, MenuError> activate(std::string_view item) {
    return activate_item(model, item, [this](Handler h) { queued.push_back(std::move(h)); });
  }
  // Runs what was queued on the state, as the host would.
  void run_queued() {
    Tx tx;
    for (Handler& h : std::exchange(queued, {}))
      h(States::of(counter), tx);
  }

  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::vector<Handler> queued;
  Counter counter;
};

TEST_F(NativeMenu, ItemsAreFoundByIdThenByTitle) {
  struct Case {
    std::string_view item;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"save", std::nullopt},  // the id wins over the other menu's "Save" title
      {"Open…", std::nullopt},
      {"print", "menu item print is disabled"},
      {"Zoom", "several menu items match Zoom"},
      {"quit", "the menus have no item quit"},
      {"", "the menus have no item "},
  };
  for (const Case& c : cases) {
    auto r = activate(c.item);
    if (c.error) {
      ASSERT_FALSE(r) << c.item;
      EXPECT_EQ(r.error().message(), *c.error);
    } else {
      EXPECT_TRUE(r) << c.item;
    }
  }
  ASSERT_EQ(queued.size(), 2u) << "errors queue nothing";
  run_queued();
  EXPECT_EQ(counter.saves, 1);
  EXPECT_EQ(counter.opens, 1);
}

TEST_F(NativeMenu, AnActivationQueuedBeforeTheMenusChangedDoesNothing) {
  ASSERT_TRUE(activate("save"));
  model->declare(file_menu());
  run_queued();
  EXPECT_EQ(counter.saves, 0);
  ASSERT_TRUE(activate("save"));
  run_queued();
  EXPECT_EQ(counter.saves, 1);
}

TEST_F(NativeMenu, RepeatedIdsAreReportedAndRefuseActivation) {
  auto menus = file_menu();
  menus[1].items[0].id = "save";
  EXPECT_EQ(validate(menus).size(), 1u);
  model->declare(menus);
  auto r = activate("open");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "menu item id save is used more than once");
  EXPECT_TRUE(queued.empty());
}

TEST_F(NativeMenu, TheBarIsRebuiltOnlyWhenTheModelMoves) {
  State state;
  standard_macos::install(*model, true);
  sync_native(*model, state);
  auto bar = os::appkit::main_menu();
  ASSERT_EQ(bar.size(), 3u) << "the standard menus only, until a window registers";
  EXPECT_EQ(bar[0].title, "Doc");
  EXPECT_EQ(bar[0].items.back().title, "Quit Doc");
  EXPECT_EQ(bar[1].title, "Edit");
  EXPECT_EQ(bar[2].title, "Window");

  set_menus(*model, state, false);
  bar = os::appkit::main_menu();
  ASSERT_EQ(bar.size(), 5u);
  EXPECT_EQ(bar[3].title, "File");
  EXPECT_FALSE(bar[3].items[2].enabled);
  const unsigned rebuilds = os::appkit::sim::main_menu_rebuilds();
  sync_native(*model, state);
  sync_native(*model, state);
  EXPECT_EQ(os::appkit::sim::main_menu_rebuilds(), rebuilds) << "nothing moved";

  { Guard guard(model); }
  sync_native(*model, state);
  EXPECT_EQ(os::appkit::main_menu().size(), 3u) << "the window's registration went";
}

TEST_F(NativeMenu, WithoutTheStandardMenusTheBarHoldsTheApplicationsOwn) {
  State state;
  standard_macos::install(*model, false);
  set_menus(*model, state, false);
  const auto bar = os::appkit::main_menu();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].title, "File");
}

}  // namespace
}  // namespace quon::platform::native_menu
