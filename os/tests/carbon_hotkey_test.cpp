#include "os/carbon/hotkey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "os/carbon/event_hotkey.h"
#include "os/carbon/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/hid.h"
#include "os/sim/sim.h"

namespace {

using namespace os::carbon;
using testing::ElementsAre;
using testing::IsEmpty;
namespace sim = os::carbon::sim;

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

using Reports = std::vector<std::pair<uint32_t, HotKeyState>>;

// Two owners of hot keys, each with its own handler, beside the handler hearing everything.
TEST_F(CarbonManager, EachActivationReachesTheManagerThatRegisteredIt) {
  auto first = HotKeyManager::create();
  auto second = HotKeyManager::create();
  ASSERT_TRUE(first && second);
  Reports heard_first, heard_second;
  first->set_event_handler([&](uint32_t id, HotKeyState s) { heard_first.push_back({id, s}); });
  second->set_event_handler([&](uint32_t id, HotKeyState s) { heard_second.push_back({id, s}); });
  const HotKey a = *parse_hotkey("alt+F5");
  const HotKey b = *parse_hotkey("control+KeyK");
  ASSERT_TRUE(first->register_hotkey(a));
  ASSERT_TRUE(second->register_hotkey(b));

  sim::activate(a.id, HotKeyState::Pressed);
  sim::activate(b.id, HotKeyState::Pressed);
  sim::activate(b.id, HotKeyState::Released);
  sim::activate(a.id + 1, HotKeyState::Pressed);  // nobody registered it
  EXPECT_THAT(reports(), ElementsAre(std::pair(a.id, HotKeyState::Pressed),
                                     std::pair(b.id, HotKeyState::Pressed),
                                     std::pair(b.id, HotKeyState::Released),
                                     std::pair(a.id + 1, HotKeyState::Pressed)));
  EXPECT_THAT(heard_first, ElementsAre(std::pair(a.id, HotKeyState::Pressed)));
  EXPECT_THAT(heard_second, ElementsAre(std::pair(b.id, HotKeyState::Pressed),
                                        std::pair(b.id, HotKeyState::Released)));
}

// Each way of letting go of a hot key stops its reports to that owner and no other.
TEST_F(CarbonManager, LettingGoStopsOnlyThatOwnersReports) {
  struct Case {
    const char* name;
    void (*let_go)(std::optional<HotKeyManager>&, const HotKey&);
  };
  const Case cases[] = {
      {"handler cleared", [](auto& m, const HotKey&) { m->set_event_handler({}); }},
      {"hot key unregistered", [](auto& m, const HotKey& k) { (void)m->unregister_hotkey(k); }},
      {"manager dropped", [](auto& m, const HotKey&) { m.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::sim::reset();
    std::optional<HotKeyManager> leaving(*HotKeyManager::create());
    auto staying = HotKeyManager::create();
    int left = 0, stayed = 0;
    leaving->set_event_handler([&](uint32_t, HotKeyState) { ++left; });
    staying->set_event_handler([&](uint32_t, HotKeyState) { ++stayed; });
    const HotKey a = *parse_hotkey("alt+F5");
    const HotKey b = *parse_hotkey("alt+F6");
    ASSERT_TRUE(leaving->register_hotkey(a));
    ASSERT_TRUE(staying->register_hotkey(b));
    c.let_go(leaving, a);
    sim::activate(a.id, HotKeyState::Pressed);
    sim::activate(b.id, HotKeyState::Pressed);
    os::dispatch::drain_main_queue();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(stayed, 1);
  }
}

// A manager moved into another keeps its routes; the one it replaced loses its own.
TEST_F(CarbonManager, MovedManagerKeepsItsHandler) {
  auto source = HotKeyManager::create();
  auto target = HotKeyManager::create();
  int heard_source = 0, heard_target = 0;
  source->set_event_handler([&](uint32_t, HotKeyState) { ++heard_source; });
  target->set_event_handler([&](uint32_t, HotKeyState) { ++heard_target; });
  const HotKey a = *parse_hotkey("alt+F5");
  const HotKey b = *parse_hotkey("alt+F6");
  ASSERT_TRUE(source->register_hotkey(a));
  ASSERT_TRUE(target->register_hotkey(b));
  *target = std::move(*source);
  sim::activate(a.id, HotKeyState::Pressed);
  sim::activate(b.id, HotKeyState::Pressed);
  os::dispatch::drain_main_queue();
  EXPECT_EQ(heard_source, 1);
  EXPECT_EQ(heard_target, 0);
  EXPECT_THAT(sim::registered(), ElementsAre(a));
}

}  // namespace

namespace event_hot_keys {

using namespace os::carbon;
namespace sim = os::carbon::sim;

// Event Manager hot keys: one table of combinations with the managers' shortcuts, handlers
// asked newest first until one takes the press, and keyboard presses delivered on the main
// queue.
class CarbonEventHotKeys : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  struct Heard {
    std::vector<std::pair<char, EventHotKeyID>> calls;
  };
  // A handler that notes its name and answers `answer`.
  struct Spec {
    char name;
    OSStatus answer;
    Heard* heard;
  };
  static OSStatus note(EventHandlerCallRef, EventRef event, void* user) {
    auto* spec = static_cast<Spec*>(user);
    EventHotKeyID id;
    size_t size = 0;
    uint32_t type = 0;
    EXPECT_EQ(get_event_parameter(event, kEventParamDirectObject, kTypeEventHotKeyID, &type,
                                  sizeof id, &size, &id),
              kNoErr);
    EXPECT_EQ(size, sizeof id);
    spec->heard->calls.push_back({spec->name, id});
    return spec->answer;
  }
  EventHandlerRef install(Spec& spec) {
    const EventTypeSpec types[] = {{kEventClassKeyboard, kEventHotKeyPressed}};
    EventHandlerRef ref;
    EXPECT_EQ(install_event_handler(get_application_event_target(), note, types, &spec, &ref),
              kNoErr);
    return ref;
  }
};

TEST_F(CarbonEventHotKeys, CombinationsAreExclusiveAcrossBothKindsOfRegistration) {
  auto manager = HotKeyManager::create();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->register_hotkey(*parse_hotkey("control+shift+KeyD")));
  const auto target = get_application_event_target();
  EventHotKeyRef ref;
  EXPECT_EQ(register_event_hot_key(2, kControlKey | kShiftKey, {1, 1}, target,
                                   kEventHotKeyExclusive, &ref),
            kEventHotKeyExistsErr);
  ASSERT_EQ(register_event_hot_key(40, kCmdKey, {1, 2}, target, kEventHotKeyExclusive, &ref),
            kNoErr);
  EXPECT_EQ(register_event_hot_key(40, kCmdKey, {2, 3}, target, kEventHotKeyExclusive, nullptr),
            kEventHotKeyExistsErr);
  EXPECT_FALSE(manager->register_hotkey(*parse_hotkey("super+KeyK")));
  sim::occupy(kOptionKey, 96);
  EXPECT_EQ(register_event_hot_key(96, kOptionKey, {1, 4}, target, kEventHotKeyExclusive, &ref),
            kEventHotKeyExistsErr);
  EXPECT_EQ(unregister_event_hot_key(EventHotKeyRef{999}), kEventHotKeyInvalidErr);
}

TEST_F(CarbonEventHotKeys, HandlersHearPressesNewestFirstUntilOneTakesIt) {
  Heard heard;
  Spec a{'a', kNoErr, &heard}, b{'b', kEventNotHandledErr, &heard};
  const EventHandlerRef ra = install(a);
  install(b);
  EXPECT_EQ(sim::send_hot_key_pressed({7, 8}), kNoErr);
  EXPECT_EQ(heard.calls.size(), 2u);
  EXPECT_EQ(heard.calls[0].first, 'b');
  EXPECT_EQ(heard.calls[1].first, 'a');
  EXPECT_EQ(heard.calls[1].second, (EventHotKeyID{7, 8}));
  ASSERT_EQ(remove_event_handler(ra), kNoErr);
  EXPECT_EQ(remove_event_handler(ra), kParamErr);
  EXPECT_EQ(sim::send_hot_key_pressed({7, 8}), kEventNotHandledErr);
}

TEST_F(CarbonEventHotKeys, KeyboardPressOfARegisteredCombinationArrivesOnTheMainQueue) {
  Heard heard;
  Spec a{'a', kNoErr, &heard};
  install(a);
  ASSERT_EQ(register_event_hot_key(40, kCmdKey, {0x71756F6E, 3}, get_application_event_target(),
                                   kEventHotKeyExclusive, nullptr),
            kNoErr);
  namespace hid = os::sim::hid;
  hid::key_down(40);  // no Command held
  hid::key_up(40);
  hid::key_down(55);
  hid::key_down(40);
  hid::key_up(40);
  hid::key_up(55);
  EXPECT_TRUE(heard.calls.empty()) << "delivered inside the key event";
  os::dispatch::drain_main_queue();
  ASSERT_EQ(heard.calls.size(), 1u) << "one press, releases not reported";
  EXPECT_EQ(heard.calls[0].second, (EventHotKeyID{0x71756F6E, 3}));
}

}  // namespace event_hot_keys
