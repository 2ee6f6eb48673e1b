#include "os/carbon/hotkey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "os/dispatch/main_queue.h"
#include "os/sim/hid.h"
#include "os/sim/hotkeys.h"
#include "os/sim/sim.h"

namespace {

using namespace os::carbon;
using testing::ElementsAre;
using testing::IsEmpty;
namespace sim = os::sim::hotkeys;

TEST(CarbonParse, AcceptsTheRegistrationTexts) {
  struct Case {
    std::string_view text;
    uint32_t modifiers;
    os::cg::KeyCode key;
  } cases[] = {
      {"control+shift+KeyD", kControlKey | kShiftKey, 2},
      {"alt+F5", kOptionKey, 96},
      {"super+Space", kCmdKey, 49},
      {"control+alt+shift+super+ArrowLeft", kControlKey | kOptionKey | kShiftKey | kCmdKey, 123},
      {"control+5", kControlKey, 23},
      {"control+Digit5", kControlKey, 23},
      {"F20", 0, 90},
      {"shift+Backquote", kShiftKey, 50},
      {"control+BracketLeft", kControlKey, 33},
      {"alt+Escape", kOptionKey, 53},
      // The ends of the letter, digit and function key ranges.
      {"KeyA", 0, 0x00},
      {"KeyZ", 0, 0x06},
      {"Digit0", 0, 0x1D},
      {"9", 0, 0x19},
      {"F1", 0, 0x7A},
      {"F9", 0, 0x65},
      {"F10", 0, 0x6D},
      {"Delete", 0, 0x75},
      {"Backspace", 0, 0x33},
  };
  for (const auto& c : cases) {
    auto hotkey = parse_hotkey(c.text);
    ASSERT_TRUE(hotkey) << c.text << ": " << hotkey.error().message();
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->key_code, c.key) << c.text;
  }
  EXPECT_EQ(parse_hotkey("control+KeyA")->id, parse_hotkey("control+KeyA")->id);
  EXPECT_NE(parse_hotkey("control+KeyA")->id, parse_hotkey("alt+KeyA")->id);
}

TEST(CarbonParse, RejectsWhatHasNoKeyCode) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "empty hotkey text"},
      {"control+", "bad hotkey text `control+`"},
      {"control+Insert", "unsupported hotkey key `Insert`"},
      {"F21", "unsupported hotkey key `F21`"},
      {"hyper+KeyA", "unknown hotkey modifier `hyper`"},
      {"control+keyd", "unsupported hotkey key `keyd`"},
      {"F0", "unsupported hotkey key `F0`"},
      {"F01", "unsupported hotkey key `F01`"},
      {"F1x", "unsupported hotkey key `F1x`"},
      {"F100", "unsupported hotkey key `F100`"},
      {"Key", "unsupported hotkey key `Key`"},
      {"KeyAB", "unsupported hotkey key `KeyAB`"},
      {"Digit10", "unsupported hotkey key `Digit10`"},
      {"DigitA", "unsupported hotkey key `DigitA`"},
  };
  for (const auto& c : cases) {
    auto hotkey = parse_hotkey(c.text);
    ASSERT_FALSE(hotkey) << c.text;
    EXPECT_EQ(hotkey.error().message(), c.error);
  }
}

class CarbonManager : public testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    set_hotkey_event_handler([this](uint32_t id, HotKeyState state) {
      reports_.push_back({id, state});
    });
  }
  void TearDown() override {
    set_hotkey_event_handler({});
    os::sim::reset();
  }
  std::vector<std::pair<uint32_t, HotKeyState>> reports() {
    os::dispatch::drain_main_queue();
    return std::exchange(reports_, {});
  }
  std::vector<std::pair<uint32_t, HotKeyState>> reports_;
};

TEST_F(CarbonManager, RegisteredShortcutReportsExactModifierMatches) {
  auto manager = HotKeyManager::create();
  ASSERT_TRUE(manager);
  auto hotkey = *parse_hotkey("control+shift+KeyD");
  ASSERT_TRUE(manager->register_hotkey(hotkey));

  namespace hid = os::sim::hid;
  hid::key_down(62);  // right Control counts as Control
  hid::key_down(2);
  EXPECT_THAT(reports(), IsEmpty());  // Shift is missing
  hid::key_up(2);
  hid::key_down(56);
  hid::key_down(2);
  hid::key_up(2);
  EXPECT_THAT(reports(), ElementsAre(std::pair(hotkey.id, HotKeyState::Pressed),
                                     std::pair(hotkey.id, HotKeyState::Released)));
  hid::key_down(55);  // Command as well: no longer exact
  hid::key_down(2);
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(CarbonManager, CombinationHeldElsewhereOrTwiceCannotBeRegistered) {
  auto manager = HotKeyManager::create();
  auto hotkey = *parse_hotkey("alt+F5");
  ASSERT_TRUE(manager->register_hotkey(hotkey));
  EXPECT_EQ(manager->register_hotkey(hotkey).error().message(), "the hotkey is already registered");
  sim::occupy(kCmdKey, 49);
  EXPECT_FALSE(manager->register_hotkey(*parse_hotkey("super+Space")));
  ASSERT_TRUE(manager->unregister_hotkey(hotkey));
  EXPECT_EQ(manager->unregister_hotkey(hotkey).error().message(), "the hotkey is not registered");
}

TEST_F(CarbonManager, DroppingTheManagerUnregistersItsShortcuts) {
  {
    auto manager = HotKeyManager::create();
    ASSERT_TRUE(manager->register_hotkey(*parse_hotkey("alt+F5")));
    EXPECT_EQ(sim::registered().size(), 1u);
  }
  EXPECT_THAT(sim::registered(), IsEmpty());
}

TEST_F(CarbonManager, InjectedFailuresAndTheMainThreadRule) {
  sim::inject_failure(sim::Operation::CreateManager, "no event target");
  EXPECT_EQ(HotKeyManager::create().error().message(), "no event target");
  auto manager = HotKeyManager::create();
  ASSERT_TRUE(manager);
  sim::inject_failure(sim::Operation::Register, "refused", 2);
  EXPECT_FALSE(manager->register_hotkey(*parse_hotkey("alt+F5")));
  EXPECT_FALSE(manager->register_hotkey(*parse_hotkey("alt+F5")));
  EXPECT_TRUE(manager->register_hotkey(*parse_hotkey("alt+F5")));

  std::string off_main;
  std::thread([&] {
    off_main = manager->register_hotkey(*parse_hotkey("alt+F6")).error().message();
  }).join();
  EXPECT_EQ(off_main, "hot-key calls must run on the main thread");
}

}  // namespace
