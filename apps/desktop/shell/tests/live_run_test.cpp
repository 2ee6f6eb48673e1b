// The shell over the live backend on the simulated desktop, wired as the application wires
// it: threaded services with both forwarders, the global hotkeys and the menu-bar item. A
// desktop script holds Right Ctrl over recorded speech.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/platform.h"
#include "apps/desktop/shell/requests.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "core/config/config.h"
#include "core/paste.h"
#include "core/tests/instant_restore.h"
#include "os/appkit/sim.h"
#include "os/coreaudio/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/desktop_script.h"
#include "os/sim/hid.h"
#include "os/sim/sim.h"

namespace vorlane::shell {
namespace live_run_test {

namespace fs = std::filesystem;
namespace status_bar = os::appkit::sim::status_bar;
namespace desktop_script = os::sim::desktop_script;
using base::testing::ManualClock;
using base::testing::ScopedEnv;
using namespace std::chrono_literals;

class ConnectedAccount final : public live::AccountApi {
 public:
  std::expected<api::AccountStatus, std::string> me(std::string_view) const override {
    return api::AccountStatus{"a@b.c", "A", true};
  }
};

// What the channel delivered, in order, in a short form; levels counted apart.
struct Seen {
  std::vector<std::string> states;  // "recording", "busy", "idle" as they change
  int levels = 0;
  bool history_changed = false;
  std::vector<AppEvent> others;
  std::optional<api::EngineSnapshot> last;
};

class LiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    paste::set_restore_clock(vorlane::testing::instant_restore_clock());
    (void)config::load_config();  // the first-run file: hotkey "Right Ctrl"
    ASSERT_TRUE(backend_setup());
  }
  void TearDown() override {
    if (playback_) playback_->stop();
    shell_.set_tray(nullptr, nullptr, {});
    os::dispatch::drain_main_queue();
    if (backend_) backend_->set_hotkey_runtime(nullptr);
    shell_.keep.clear();
    os::dispatch::drain_main_queue();
    auto threads = services_ ? services_->shared() : nullptr;
    services_.reset();
    events_.close();
    backend_.reset();
    clock_->run_free();  // the level poller sees the backend gone
    if (threads) {
      EXPECT_TRUE(threads->wait_for_threads(30s));
    }
    EXPECT_TRUE(paste::wait_for_restore(5s));
    paste::set_restore_clock(nullptr);
    os::sim::reset();
  }

  bool backend_setup() {
    backend_ =
        live::LiveBackend::with_options({.autostart = std::make_shared<live::NoopAutostart>(),
                                         .account_api = std::make_shared<ConnectedAccount>(),
                                         .clock = clock_});
    auto [services, events] = Services::with_mode(backend_, std::make_shared<MockPairing>(),
                                                  std::make_shared<MockUpdates>(), false);
    services_.emplace(std::move(services));
    events_ = std::move(events);
    services_->set_waker([this] {
      ++wakes_;
      os::dispatch::async_main([] {});
    });
    services_->forward_events();
    return true;
  }

  // Serves the main queue and steps the backend's clock by one level period until `done`
  // holds for what arrived (bounded by the wall clock: the speech model's run is slow).
  bool run_until(const std::function<bool(const Seen&)>& done, std::chrono::seconds limit = 180s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      os::dispatch::pump_main_queue(10ms);
      clock_->advance(50ms);
      while (auto got = events_.try_recv())
        take(std::move(*got.value));
      if (done(seen_)) return true;
    }
    return false;
  }
  void take(AppEvent event) {
    if (auto* e = std::get_if<api::Event>(&event.value)) {
      if (e->is<api::Event::Level>()) {
        ++seen_.levels;
      } else if (e->is<api::Event::HistoryChanged>()) {
        seen_.history_changed = true;
      } else if (e->is<api::Event::Snapshot>()) {
        const auto& s = e->as<api::Event::Snapshot>().snapshot;
        std::string state = s.is_recording ? "recording" : s.is_processing ? "busy" : "idle";
        if (seen_.states.empty() || seen_.states.back() != state) seen_.states.push_back(state);
        seen_.last = s;
        shell_.on_snapshot(s);
      }
      return;
    }
    seen_.others.push_back(std::move(event));
  }
  // The first event of the others that matches, taken out.
  template <typename T>
  std::optional<AppEvent> take_other() {
    for (auto it = seen_.others.begin(); it != seen_.others.end(); ++it) {
      if (it->is<T>()) {
        AppEvent e = std::move(*it);
        seen_.others.erase(it);
        return e;
      }
    }
    return std::nullopt;
  }

  std::vector<std::string> checked_styles() {
    auto items = status_bar::items();
    std::vector<std::string> ids;
    if (items.size() != 1) return ids;
    for (const auto& node : items[0].menu[3].children)
      if (node.checked) ids.push_back(node.id);
    return ids;
  }

  base::testing::TempDir home_{"vorlane-shell-live-"};
  ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  ScopedEnv model_{"VORLANE_PARAKEET_MODEL_DIR",
                   (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<live::LiveBackend> backend_;
  std::optional<Services> services_;
  AppEventReceiver events_;
  Shell shell_;
  Seen seen_;
  std::atomic<int> wakes_{0};
  std::unique_ptr<desktop_script::Playback> playback_;
};

TEST_F(LiveRun, HeldHotkeyMenuStyleAndHotkeyChangeThroughTheServices) {
  const fs::path speech =
      fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";
  auto script = desktop_script::parse(R"({
    "microphone": {"wav": ")" + speech.string() +
                                          R"("},
    "focused_app": {"name": "Notes", "document": ""},
    "keys": [{"at_ms": 100, "press": 62}, {"at_ms": 3200, "release": 62}]
  })",
                                      home_.path());
  ASSERT_TRUE(script) << script.error();
  desktop_script::apply_setup(*script);
  ASSERT_TRUE(desktop_script::play_microphone(*script->microphone_wav));

  auto hotkeys = platform::start_hotkeys(backend_);
  ASSERT_TRUE(hotkeys) << hotkeys.error();
  EXPECT_FALSE(hotkeys->warning);
  shell_.keep.emplace_back(hotkeys->service);
  std::weak_ptr<hotkeys::Hotkeys> weak_hotkeys = hotkeys->service;
  hotkeys->service.reset();
  auto wake = [] { os::dispatch::async_main([] {}); };
  auto tray = platform::make_tray(backend_, "fast", wake);
  ASSERT_TRUE(tray) << tray.error().message();
  shell_.set_tray(std::move(tray->control), std::move(tray->set_style), "fast");
  services_->forward_tray(std::move(tray->events));

  // Right Ctrl held over the speech: recording, then the job, then idle, and the history.
  auto played = desktop_script::Playback::start(script->keys);
  ASSERT_TRUE(played) << played.error();
  playback_ = std::move(*played);
  ASSERT_TRUE(run_until([](const Seen& s) { return s.history_changed; }))
      << ::testing::PrintToString(seen_.states);
  EXPECT_THAT(seen_.states, ::testing::IsSupersetOf({"recording", "busy", "idle"}));
  auto first_recording = std::find(seen_.states.begin(), seen_.states.end(), "recording");
  ASSERT_NE(first_recording, seen_.states.end());
  EXPECT_THAT(std::vector<std::string>(first_recording, seen_.states.end()),
              ::testing::ElementsAre("recording", "busy", "idle"));
  EXPECT_EQ(seen_.last->status_text, "Colado 25 caracteres");
  EXPECT_EQ(desktop_script::outcome().document, "hello world, it costs 10.");
  // The levels came from the poller, which waits 50 ms between two on the backend's clock.
  EXPECT_GT(seen_.levels, 0);
  for (auto period : clock_->periods())
    ASSERT_EQ(period, std::chrono::nanoseconds(50ms));
  EXPECT_GT(wakes_.load(), seen_.levels);

  // The menu's style item: a Shell command whose request stores the style through the backend
  // and checks it in the menu again. Styles other than "fast" need the account's token.
  services_->save(SaveOrigin{SaveOrigin::Settings{}}, [] {
    SettingsPatch p;
    p.api_token = "account-token";
    return p;
  }());
  ASSERT_TRUE(run_until([&](const Seen&) { return take_other<AppEvent::Saved>().has_value(); }));
  ASSERT_TRUE(status_bar::click_menu_item("style:formal"));
  ASSERT_TRUE(run_until([&](const Seen&) { return take_other<ShellEvent>().has_value(); }));
  requests::apply_tray_style(*services_, shell_.set_style, shell_.tray, "formal");
  ASSERT_TRUE(run_until(
      [&](const Seen&) { return checked_styles() == std::vector<std::string>{"style:formal"}; }));
  EXPECT_EQ(config::load_config().prompt_mode.id(), "formal");

  // A saved hotkey change registers the new key: Right Option now records.
  SettingsPatch right_alt;
  right_alt.hotkey = "Right Alt";
  services_->save(SaveOrigin{SaveOrigin::Settings{}}, right_alt);
  std::optional<AppEvent> saved;
  ASSERT_TRUE(run_until([&](const Seen&) {
    saved = take_other<AppEvent::Saved>();
    return saved.has_value();
  }));
  ASSERT_TRUE(saved->as<AppEvent::Saved>().result) << saved->as<AppEvent::Saved>().result.error();
  seen_.states.clear();
  os::sim::hid::key_down(61);
  ASSERT_TRUE(run_until(
      [](const Seen& s) { return !s.states.empty() && s.states.back() == "recording"; }, 20s));
  os::sim::hid::key_up(61);
  ASSERT_TRUE(run_until([](const Seen& s) { return s.states.back() == "idle"; }));

  // Once the service is dropped a change is saved and registers nothing.
  shell_.keep.clear();
  EXPECT_TRUE(weak_hotkeys.expired());
  SettingsPatch right_shift;
  right_shift.hotkey = "Right Shift";
  services_->save(SaveOrigin{SaveOrigin::Settings{}}, right_shift);
  saved.reset();
  ASSERT_TRUE(run_until([&](const Seen&) {
    saved = take_other<AppEvent::Saved>();
    return saved.has_value();
  }));
  ASSERT_TRUE(saved->as<AppEvent::Saved>().result);
  EXPECT_EQ(saved->as<AppEvent::Saved>().result->snapshot.hotkey, "Right Shift");
}

}  // namespace live_run_test
}  // namespace vorlane::shell
