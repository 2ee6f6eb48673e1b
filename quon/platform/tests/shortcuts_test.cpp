// The global-shortcut registry: a window's registration registers the declared chords, prints
// the ones the hot-key service refuses and keeps the rest, takes later declarations, collects
// presses until the drain and lets go of its hot keys when dropped.
#include "quon/platform/shortcuts.h"

#include <gtest/gtest.h>

#include "os/carbon/hotkey.h"
#include "os/carbon/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/sim.h"

namespace quon::platform::shortcuts {
namespace {

namespace hk = os::carbon::sim;

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }

  // A handler that appends its name to `ran`.
  Handler named(std::string name) {
    return [this, name](States, Tx&) {
      ran.push_back(name);
      return name != "quiet";
    };
  }
  bool drain(Guard& g) {
    return g.drain([](const Handler& h) {
      Tx tx;
      return h(States{}, tx);
    });
  }
  static uint32_t id(std::string_view chord) { return os::carbon::parse_hotkey(chord)->id; }

  std::vector<std::string> ran;
};

TEST_F(Shortcuts, RefusedChordsArePrintedAndTheRestRegistered) {
  struct Case {
    const char* chord;
    const char* line;  // printed at registration, or "" when registered
  };
  const Case cases[] = {
      {"alt+F5", ""},
      {"super+Space", "quon: shortcut super+Space: the hotkey is already registered\n"},
      {"hyper+KeyK", "quon: shortcut hyper+KeyK: unknown hotkey modifier `hyper`\n"},
      {"control+KeyK", ""},
  };
  auto registry = std::make_shared<Registry>();
  for (const Case& c : cases)
    registry->declare(c.chord, named(c.chord));
  hk::occupy(os::carbon::kCmdKey, 49);  // another application holds Command-Space
  ::testing::internal::CaptureStderr();
  Guard g = service::register_app_shortcuts(registry, nullptr, false, false);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  std::string expected;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    expected += c.line;
    if (std::string_view(c.line).empty()) kept.push_back(c.chord);
  }
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(g.chords(), kept);
  EXPECT_EQ(hk::registered().size(), kept.size());
}

TEST_F(Shortcuts, PressesWaitForTheDrainInOrderAndReleasesDoNot) {
  auto registry = std::make_shared<Registry>();
  registry->declare("alt+F5", named("five"));
  registry->declare("alt+F6", named("quiet"));
  int wakes = 0;
  Guard g = service::register_app_shortcuts(
      registry, [&] { ++wakes; }, false, false);
  hk::activate(id("alt+F6"), os::carbon::HotKeyState::Pressed);
  hk::activate(id("alt+F6"), os::carbon::HotKeyState::Released);
  hk::activate(id("alt+F5"), os::carbon::HotKeyState::Pressed);
  os::dispatch::drain_main_queue();
  EXPECT_TRUE(ran.empty()) << "handlers run only in the drain";
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(g.pending());
  EXPECT_TRUE(drain(g)) << "one handler asked for a frame";
  EXPECT_EQ(ran, (std::vector<std::string>{"quiet", "five"}));
  EXPECT_FALSE(drain(g));
  EXPECT_EQ(ran.size(), 2u) << "each press runs once";
}

TEST_F(Shortcuts, LaterDeclarationsReachTheLiveRegistrationAndDroppingEndsIt) {
  auto registry = std::make_shared<Registry>();
  std::optional<Guard> g(service::register_app_shortcuts(registry, nullptr, false, false));
  ASSERT_TRUE(service::register_shortcut(registry, "alt+F7", named("seven")));
  EXPECT_EQ(service::register_shortcut(registry, "alt+Nope", named("x")).error(),
            "shortcut alt+Nope: unsupported hotkey key `Nope`");
  EXPECT_EQ(g->chords(), std::vector<std::string>{"alt+F7"});
  EXPECT_TRUE(g->press("option+F7")) << "the same chord, named otherwise";
  EXPECT_FALSE(g->press("alt+F8"));
  drain(*g);
  EXPECT_EQ(ran, std::vector<std::string>{"seven"});

  g.reset();
  EXPECT_TRUE(hk::registered().empty());
  hk::activate(id("alt+F7"), os::carbon::HotKeyState::Pressed);
  os::dispatch::drain_main_queue();  // nobody hears it: no crash, nothing runs
  EXPECT_EQ(registry->entries().size(), 1u) << "the declaration stays for the next window";
  Guard next = service::register_app_shortcuts(registry, nullptr, false, false);
  EXPECT_EQ(next.chords(), std::vector<std::string>{"alt+F7"});
}

}  // namespace
}  // namespace quon::platform::shortcuts
