// The global shortcut service over the simulated Carbon hot keys: key and status translation,
// the 'quon' signature, a backend that lives only while something is registered, the
// process-wide chord list, start-up declarations, delivery as state updates, and requests of
// other threads answered by the owner's drain.
#include "quon/platform/shortcuts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "base/testing/eventually.h"
#include "os/carbon/event_hotkey.h"
#include "os/carbon/sim.h"
#include "os/sim/sim.h"

namespace quon::platform::shortcuts {
namespace shortcuts_test {
namespace {

namespace hk = os::carbon::sim;
using service::AppShortcuts;
using service::Update;
using testing::ElementsAre;

Shortcut chord(std::string_view text) {
  auto parsed = Shortcut::from_str(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Shortcut{});
}

class ShortcutService : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    base::set_log_sink([this](std::string_view line) {
      if (line.ends_with('\n')) line.remove_suffix(1);
      log.emplace_back(line);
    });
  }
  void TearDown() override {
    base::set_log_sink(nullptr);
    os::sim::reset();
  }

  // Presses reach `presses`; the backend's callback.
  std::shared_ptr<const Callback> recording() {
    return std::make_shared<const Callback>(
        [this](ShortcutId id, std::optional<std::string>) { presses.push_back(id); });
  }

  // The application's queue of updates, run by `serve` as its event loop would.
  service::QueueUpdate queue() {
    return [this](Update u) {
      updates.push_back(std::move(u));
      return true;
    };
  }
  int serve() {
    int changed = 0;
    for (auto& u : std::exchange(updates, {})) {
      Tx tx;
      changed += u(States{}, tx) ? 1 : 0;
    }
    return changed;
  }

  std::vector<std::string> log;
  std::vector<ShortcutId> presses;
  std::vector<Update> updates;
};

TEST_F(ShortcutService, NativeBackendRegistersTheVirtualKeyAndModifiersUnderItsSignature) {
  struct Case {
    std::string_view chord;
    uint32_t key_code, modifiers;
  } cases[] = {
      {"cmd+k", 0x28, os::carbon::kCmdKey},
      {"ctrl+alt+shift+cmd+a", 0x00,
       os::carbon::kControlKey | os::carbon::kOptionKey | os::carbon::kShiftKey |
           os::carbon::kCmdKey},
      {"cmd+insert", 0x72, os::carbon::kCmdKey},
      {"cmd+backspace", 0x33, os::carbon::kCmdKey},
      {"cmd+delete", 0x75, os::carbon::kCmdKey},
      {"alt+0", 0x1D, os::carbon::kOptionKey},
      {"f20", 0x5A, 0},
      {"f1", 0x7A, 0},
      {"ctrl+backquote", 0x32, os::carbon::kControlKey},
      {"ctrl+bracketright", 0x1E, os::carbon::kControlKey},
      {"ctrl+pagedown", 0x79, os::carbon::kControlKey},
  };
  for (const auto& c : cases) {
    hk::reset();
    auto backend = make_native(recording());
    ASSERT_TRUE(backend) << backend.error().message();
    ASSERT_TRUE((*backend)->register_shortcut(7, chord(c.chord))) << c.chord;
    EXPECT_THAT(hk::event_hot_keys(),
                ElementsAre(hk::EventHotKey{
                    c.key_code, c.modifiers, {kSignature, 7}, os::carbon::kEventHotKeyExclusive}))
        << c.chord;
  }
  EXPECT_EQ(kSignature, os::carbon::four_char_code("quon"));
}

TEST_F(ShortcutService, BackendFailuresCarryTheirTexts) {
  auto backend = make_native(recording());
  ASSERT_TRUE(backend);
  Backend& b = **backend;
  // No virtual key: refused before any Carbon call.
  EXPECT_EQ(b.register_shortcut(1, chord("cmd+f21")).error().message(),
            "invalid accelerator: super+f21");
  EXPECT_EQ(hk::event_calls(hk::EventCall::Register), 0);
  // Held by another application: refused, as the exclusive option asks.
  hk::occupy(os::carbon::kCmdKey, 0x31);
  EXPECT_EQ(b.register_shortcut(2, chord("cmd+space")).error().message(),
            "shortcut is already registered");
  hk::fail_event_call(hk::EventCall::Register, -50);
  EXPECT_EQ(b.register_shortcut(3, chord("cmd+j")).error().message(),
            "shortcut backend: native status -50");
  EXPECT_EQ(b.unregister_shortcut(9).error().message(), "unknown shortcut registration");
  ASSERT_TRUE(b.register_shortcut(4, chord("cmd+j")));
  ASSERT_TRUE(b.unregister_shortcut(4));
  EXPECT_EQ(b.unregister_shortcut(4).error().message(), "unknown shortcut registration");

  std::expected<std::unique_ptr<Backend>, ShortcutError> off_main = nullptr;
  std::thread([&] { off_main = make_native(recording()); }).join();
  ASSERT_FALSE(off_main);
  EXPECT_EQ(off_main.error().message(), "shortcut backend: Carbon requires the main thread");

  hk::fail_event_call(hk::EventCall::Install, -9868);
  EXPECT_EQ(make_native(recording()).error().message(), "shortcut backend: native status -9868");
}

TEST_F(ShortcutService, OnlyItsOwnSignatureAndIdsReachTheCallback) {
  auto backend = make_native(recording());
  ASSERT_TRUE(backend);
  ASSERT_TRUE((*backend)->register_shortcut(5, chord("cmd+k")));
  struct Case {
    os::carbon::EventHotKeyID id;
    bool direct_object;
    os::carbon::OSStatus status;
  } cases[] = {
      {{os::carbon::four_char_code("vrln"), 5}, true, os::carbon::kEventNotHandledErr},
      {{kSignature, 6}, true, os::carbon::kEventNotHandledErr},
      {{kSignature, 5}, false, os::carbon::kEventNotHandledErr},
      {{kSignature, 5}, true, os::carbon::kNoErr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hk::send_hot_key_pressed(c.id, c.direct_object), c.status)
        << c.id.signature << "/" << c.id.id;
  EXPECT_THAT(presses, ElementsAre(5u));
}

TEST_F(ShortcutService, DroppingTheBackendWithdrawsEveryHotKeyAndItsHandler) {
  auto backend = make_native(recording());
  ASSERT_TRUE(backend);
  for (ShortcutId id : {1u, 2u, 3u})
    ASSERT_TRUE((*backend)->register_shortcut(id, chord(std::string("cmd+") + char('a' + id))));
  EXPECT_EQ(hk::event_handlers(), 1u);
  backend->reset();
  EXPECT_EQ(hk::event_calls(hk::EventCall::Unregister), 3);
  EXPECT_EQ(hk::event_calls(hk::EventCall::Remove), 1);
  EXPECT_TRUE(hk::event_hot_keys().empty());
  EXPECT_EQ(hk::event_handlers(), 0u);
}

TEST_F(ShortcutService, RefusalWithNothingRegisteredDropsTheBackendUntilTheNextRegistration) {
  Engine engine(recording(), false);
  hk::occupy(os::carbon::kCmdKey, 0x28);
  EXPECT_EQ(engine.register_shortcut(1, chord("cmd+k")).error().kind,
            ShortcutError::Kind::AlreadyRegistered);
  EXPECT_FALSE(engine.has_backend());
  EXPECT_EQ(hk::event_handlers(), 0u);
  ASSERT_TRUE(engine.register_shortcut(2, chord("cmd+j")));
  EXPECT_EQ(hk::event_calls(hk::EventCall::Install), 2) << "a new backend for the next one";
  // With one registered, a refusal keeps the backend.
  EXPECT_FALSE(engine.register_shortcut(3, chord("cmd+k")));
  EXPECT_TRUE(engine.has_backend());
  EXPECT_EQ(hk::event_handlers(), 1u);
}

TEST_F(ShortcutService, TwoEnginesOfOneProcessNeverTakeOneChord) {
  auto first = std::make_unique<Engine>(recording(), false);
  Engine second(recording(), false);
  ASSERT_TRUE(first->register_shortcut(1, chord("cmd+k")));
  ASSERT_TRUE(first->register_shortcut(2, chord("cmd+j")));
  const int calls = hk::event_calls(hk::EventCall::Register);
  EXPECT_EQ(second.register_shortcut(3, chord("cmd+k")).error().kind,
            ShortcutError::Kind::AlreadyRegistered);
  EXPECT_EQ(hk::event_calls(hk::EventCall::Register), calls) << "refused before the system";
  EXPECT_EQ(first->register_shortcut(4, chord("cmd+k")).error().kind,
            ShortcutError::Kind::AlreadyRegistered);
  ASSERT_TRUE(second.register_shortcut(5, chord("cmd+l")));
  EXPECT_THAT(registry(), ElementsAre(std::pair{1u, chord("cmd+k")}, std::pair{2u, chord("cmd+j")},
                                      std::pair{5u, chord("cmd+l")}));
  first.reset();
  EXPECT_THAT(registry(), ElementsAre(std::pair{5u, chord("cmd+l")}));
  ASSERT_TRUE(second.register_shortcut(6, chord("cmd+k")));
}

TEST_F(ShortcutService, IdsAreNeverReusedAndEndBeforeTheLastValue) {
  const auto a = take_id(), b = take_id();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b, *a + 1);
  set_next_id(0xFFFFFFFEu);
  EXPECT_EQ(take_id(), 0xFFFFFFFEu);
  EXPECT_EQ(take_id(), std::nullopt);
  EXPECT_EQ(take_id(), std::nullopt);
  auto app = std::make_shared<AppShortcuts>();
  app->declare("cmd+k", [](States, Tx&) { return true; });
  { auto guard = service::register_app_shortcuts(app, queue(), nullptr, true); }
  EXPECT_THAT(log, ElementsAre("quon: shortcut backend: shortcut id space exhausted"));
  set_next_id(1000);
}

TEST_F(ShortcutService, StartUpReportsEachFailedDeclarationAndKeepsTheOthers) {
  set_next_id(100);
  auto app = std::make_shared<AppShortcuts>();
  std::vector<std::string> ran;
  auto named = [&ran](std::string name) {
    return [&ran, name](States, Tx&) {
      ran.push_back(name);
      return false;
    };
  };
  app->declare("cmd+k", named("first"));
  app->declare("cmd+plus", named("bad"));
  app->declare("cmd+k", named("twice"));
  app->declare("k", named("plain"));
  app->declare("f5", named("function"));
  hk::occupy(os::carbon::kCmdKey, 0x26);  // cmd+j, taken by another application
  app->declare("cmd+j", named("taken"));
  auto guard = service::register_app_shortcuts(app, queue(), nullptr, false);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "quon: invalid accelerator: cmd+plus");
  EXPECT_EQ(log[1], "quon: shortcut is already registered");
  EXPECT_THAT(log[2], testing::StartsWith("quon: invalid accelerator: "));
  EXPECT_EQ(log[3], "quon: shortcut is already registered");
  // Ids are taken for each declaration that got past its checks, failed or not.
  EXPECT_THAT(registry(),
              ElementsAre(std::pair{100u, chord("cmd+k")}, std::pair{102u, chord("f5")}));
  EXPECT_FALSE(app->has_callback(101)) << "a failed declaration's callback is forgotten";
  EXPECT_FALSE(app->has_callback(103));
  // The real system press of the first chord, then of the function key.
  EXPECT_EQ(hk::send_hot_key_pressed({kSignature, 100}), os::carbon::kNoErr);
  EXPECT_EQ(hk::send_hot_key_pressed({kSignature, 102}), os::carbon::kNoErr);
  EXPECT_TRUE(ran.empty()) << "callbacks never run inside the event handler";
  EXPECT_EQ(serve(), 2);
  EXPECT_THAT(ran, ElementsAre("first", "function"));
}

TEST_F(ShortcutService, PlainChordsWhenTheApplicationAllowsThem) {
  auto app = std::make_shared<AppShortcuts>();
  app->allow_plain_chords(true);
  app->declare("k", [](States, Tx&) { return true; });
  auto guard = service::register_app_shortcuts(app, queue(), nullptr, true);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(service::trigger(*app->control(), chord("k")));
}

TEST_F(ShortcutService, HeadlessPressRunsItsCallbackOnTheNextServingWithoutTheSystem) {
  auto app = std::make_shared<AppShortcuts>();
  int fired = 0;
  std::optional<std::string> seen_text = "unset";
  app->declare("cmd+shift+space", [&](States, Tx& tx) {
    ++fired;
    seen_text = tx.shortcut_text;
    return false;
  });
  int wakes = 0;
  auto guard = service::register_app_shortcuts(
      app, queue(), [&wakes] { ++wakes; }, true);
  EXPECT_EQ(hk::event_calls(hk::EventCall::Register), 0);
  EXPECT_EQ(hk::event_calls(hk::EventCall::Install), 0);
  ASSERT_TRUE(service::trigger(*app->control(), chord("cmd+shift+space")));
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(serve(), 1) << "a press always rebuilds the view";
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(seen_text, std::nullopt);
  EXPECT_EQ(service::trigger(*app->control(), chord("cmd+k")).error().message(),
            "unknown shortcut registration");
  EXPECT_GE(wakes, 2);
}

TEST_F(ShortcutService, PressAfterTheApplicationIsGoneIsIgnored) {
  auto app = std::make_shared<AppShortcuts>();
  int fired = 0;
  app->declare("cmd+k", [&](States, Tx&) { return ++fired, true; });
  auto guard = service::register_app_shortcuts(app, queue(), nullptr, false);
  const auto id = registry().at(0).first;
  app.reset();
  EXPECT_EQ(hk::send_hot_key_pressed({kSignature, id}), os::carbon::kNoErr);
  EXPECT_TRUE(updates.empty());
  // And an update queued while it lived finds it gone when it runs.
  auto again = std::make_shared<AppShortcuts>();
  again->declare("cmd+l", [&](States, Tx&) { return ++fired, true; });
  auto guard2 = service::register_app_shortcuts(again, queue(), nullptr, true);
  ASSERT_TRUE(service::trigger(*again->control(), chord("cmd+l")));
  again.reset();
  EXPECT_EQ(serve(), 0);
  EXPECT_EQ(fired, 0);
}

TEST_F(ShortcutService, WorkerRequestsWaitForTheDrainAndFailAtOnceWithoutALoop) {
  auto app = std::make_shared<AppShortcuts>();
  const auto& control = app->control();
  std::expected<void, ShortcutError> before;
  std::thread([&] { before = service::register_through(*control, 50, chord("cmd+k")); }).join();
  EXPECT_EQ(before.error().message(), "the shortcut's app is not running");

  std::atomic<int> wakes = 0;
  auto guard = std::make_optional(service::register_app_shortcuts(
      app, queue(), [&wakes] { ++wakes; }, false));
  std::expected<void, ShortcutError> registered, pressed, repeated;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    registered = service::register_through(*control, 51, chord("cmd+k"));
    pressed = service::trigger(*control, chord("cmd+k"));
    repeated = service::register_through(*control, 52, chord("cmd+k"));
    done = true;
  });
  // The event loop: drains whenever a request waits, until the worker has its answers. A worker
  // that has them not within the limit fails the test, and the guard's end answers it.
  const bool answered = base::testing::eventually([&] {
    if (guard->pending()) guard->drain();
    return done.load();
  });
  if (!answered) guard.reset();
  worker.join();
  ASSERT_TRUE(answered) << "the worker's requests were not all answered";
  EXPECT_TRUE(registered);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(repeated.error().kind, ShortcutError::Kind::AlreadyRegistered);
  EXPECT_EQ(updates.size(), 1u);
  EXPECT_GE(wakes.load(), 3);
  EXPECT_THAT(hk::event_hot_keys(), testing::SizeIs(1));

  // A request still queued when the guard goes, and every later one, answers at once.
  std::expected<void, ShortcutError> undrained;
  std::atomic<bool> queued = false;
  std::thread waiting([&] {
    undrained = service::trigger(*control, chord("cmd+k"));
    queued = true;
  });
  EXPECT_TRUE(base::testing::eventually([&] { return guard->pending() || queued.load(); }))
      << "the request was neither queued nor answered";
  guard.reset();
  waiting.join();
  EXPECT_EQ(undrained.error().kind, ShortcutError::Kind::AppNotRunning);
  std::expected<void, ShortcutError> after;
  std::thread([&] { after = service::trigger(*control, chord("cmd+k")); }).join();
  EXPECT_EQ(after.error().kind, ShortcutError::Kind::AppNotRunning);
  EXPECT_EQ(service::trigger(*control, chord("cmd+k")).error().kind,
            ShortcutError::Kind::AppNotRunning);
  EXPECT_TRUE(hk::event_hot_keys().empty()) << "the engine went with the guard";
  EXPECT_TRUE(registry().empty());
}

}  // namespace
}  // namespace shortcuts_test
}  // namespace quon::platform::shortcuts
