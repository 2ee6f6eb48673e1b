// The application state over inline services and the mock backend: the drain's effects row
// by row, the account button's cool-downs, the settings toggle's hotkey pauses, the poll
// hook's wake-ups, the key capture and the close and reopen hooks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"
#include "base/testing/scoped_env.h"

namespace vorlane::views {
namespace state_test {

using base::testing::ScopedEnv;
using shell::AppEvent;
using shell::ShellEvent;
using testing::Rig;

// The calls a window or menu-bar control received, in order.
struct Journal {
  std::vector<std::string> calls;
};

class FakeWindow final : public shell::WindowControl {
 public:
  explicit FakeWindow(Journal& j) : j_(j) {}
  void open() override { j_.calls.push_back("open"); }
  void set_dock_icon(bool show) override { j_.calls.push_back(show ? "dock on" : "dock off"); }
  void quit() override { j_.calls.push_back("quit"); }

 private:
  Journal& j_;
};

class FakeTray final : public shell::TrayControl {
 public:
  explicit FakeTray(Journal& j) : j_(j) {}
  void show_style(const std::string& style) override { j_.calls.push_back("style " + style); }

 private:
  Journal& j_;
};

class FakeHud final : public shell::HudControl {
 public:
  explicit FakeHud(Journal& j) : j_(j) {}
  void sync(bool r, bool b, bool s) override {
    j_.calls.push_back(std::string("sync ") + (r ? "r" : "-") + (b ? "b" : "-") + (s ? "s" : "-"));
  }
  void set_level(float level) override { j_.calls.push_back("level " + std::to_string(level)); }

 private:
  Journal& j_;
};

api::EngineSnapshot snapshot(bool busy, bool recording = false) {
  api::EngineSnapshot s;
  s.prompt_mode = "fast";
  s.hotkey = "Right Alt";
  s.hotkey_mode = "toggle";
  s.is_processing = busy;
  s.is_recording = recording;
  return s;
}

AppEvent backend_event(api::Event e) {
  return AppEvent{std::move(e)};
}

AppEvent booted(bool completed, bool has_token) {
  api::OnboardingStatus status;
  status.completed = completed;
  api::EngineSnapshot s = snapshot(false);
  s.has_api_token = has_token;
  return AppEvent{AppEvent::Booted{std::pair(status, s)}};
}

TEST(Drain, AnEmptyChannelAppliesNothingAndThePollReportsNoChange) {
  Rig rig;
  rig.state.account = AccountState::SignedOut;  // no spinner
  EXPECT_FALSE(rig.state.drain());
  quon::element::Tx tx;
  EXPECT_FALSE(poll(rig.state, tx, 1.0));
  EXPECT_TRUE(tx.wakes.empty());
  EXPECT_EQ(rig.state.now, 1.0);
}

struct ForceCase {
  std::optional<std::string> value;
  bool forced;
};
const ForceCase kForce[] = {
    {std::nullopt, false}, {"0", false}, {"", false},         {"1", true},
    {"yes", true},         {"00", true}, {"\xff\xfe", false},  // not text: unset
};

TEST(Drain, BootedOpensTheOnboardingWhenForcedOrNotCompleted) {
  for (const ForceCase& c : kForce) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv env("VORLANE_FORCE_ONBOARDING", c.value);
    EXPECT_EQ(onboarding_forced(), c.forced);
    for (bool completed : {true, false}) {
      Rig rig;
      rig.send(booted(completed, true));
      EXPECT_TRUE(rig.state.drain());
      const bool shown = c.forced || !completed;
      EXPECT_EQ(rig.state.onboarding_visible, shown ? Visibility::Shown : Visibility::Hidden);
      // Opening the onboarding loads its data: settings and the probed status.
      EXPECT_EQ(rig.backend->count("probe_onboarding_status"), shown ? 1 : 0);
      EXPECT_EQ(rig.state.account, AccountState::SignedIn);
      EXPECT_EQ(rig.state.home.hotkey_label, "Right Alt");
      EXPECT_TRUE(rig.state.home.toggle);
    }
    // A failed boot: the message is dropped, only the force decides.
    Rig failed;
    failed.send(AppEvent{AppEvent::Booted{std::unexpected(std::string("no"))}});
    failed.state.drain();
    EXPECT_EQ(failed.state.onboarding_visible, c.forced ? Visibility::Shown : Visibility::Hidden);
    EXPECT_EQ(failed.state.account, AccountState::SignedOut);
  }
}

TEST(Drain, BootedKeepsAnAccountAlreadyKnown) {
  ScopedEnv env("VORLANE_FORCE_ONBOARDING", std::nullopt);
  Rig rig;
  rig.state.account = AccountState::SignedOut;
  rig.send(booted(true, true));
  rig.state.drain();
  EXPECT_EQ(rig.state.account, AccountState::SignedOut);
  Rig fresh;
  fresh.send(booted(true, false));
  fresh.state.drain();
  EXPECT_EQ(fresh.state.account, AccountState::SignedOut);
}

TEST(Drain, OneHomeReloadWhenTheEngineGoesFromBusyToIdle) {
  struct Step {
    bool busy, recording;
    int loads_after;  // history reads so far
  };
  const std::vector<Step> steps = {
      {false, false, 0},  // idle, nothing was busy
      {false, false, 0},  // a second idle snapshot
      {true, false, 0},   // busy
      {false, true, 0},   // no longer busy but recording: not idle
      {true, false, 0},   // busy again
      {false, false, 1},  // idle: one reload
      {false, false, 1},  // idle again: none
  };
  Rig rig;
  Journal j;
  rig.state.shell.hud = std::make_unique<FakeHud>(j);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    rig.send(backend_event({api::Event::Snapshot{snapshot(steps[i].busy, steps[i].recording)}}));
    rig.state.drain();
    EXPECT_EQ(rig.backend->count("transcript_history"), steps[i].loads_after);
    EXPECT_FALSE(rig.state.home.loading);  // the inline reload's result was drained too
  }
  // Every snapshot reached the HUD.
  EXPECT_EQ(j.calls.size(), steps.size());
  EXPECT_EQ(j.calls.front(), "sync --s");
}

TEST(Drain, LevelsGoToTheHudAndAreDroppedWithoutOne) {
  Rig rig;
  rig.send(backend_event({api::Event::Level{0.5f}}));
  EXPECT_FALSE(rig.state.drain()) << "a level is no change of the main window";
  Journal j;
  rig.state.shell.hud = std::make_unique<FakeHud>(j);
  rig.send(backend_event({api::Event::Level{0.25f}}));
  rig.state.drain();
  EXPECT_EQ(j.calls, std::vector<std::string>{"level " + std::to_string(0.25f)});
}

TEST(Drain, ASnapshotIsAChangeOnlyWhenItChangesWhatTheWindowShows) {
  struct Case {
    const char* name;
    void (*edit)(api::EngineSnapshot&);
    bool changed;
  };
  const Case cases[] = {
      {"the same again", [](api::EngineSnapshot&) {}, false},
      {"recording starts", [](api::EngineSnapshot& s) { s.is_recording = true; }, false},
      {"another style", [](api::EngineSnapshot& s) { s.prompt_mode = "formal"; }, false},
      {"another hotkey", [](api::EngineSnapshot& s) { s.hotkey = "Right Cmd"; }, true},
      {"hold mode", [](api::EngineSnapshot& s) { s.hotkey_mode = "hold"; }, true},
      {"no indicator", [](api::EngineSnapshot& s) { s.show_dictation_indicator = false; }, true},
      {"an account", [](api::EngineSnapshot& s) { s.has_api_token = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.state.account = AccountState::SignedOut;
    rig.send(backend_event({api::Event::Snapshot{snapshot(false)}}));
    EXPECT_TRUE(rig.state.drain());
    api::EngineSnapshot next = snapshot(false);
    c.edit(next);
    rig.send(backend_event({api::Event::Snapshot{next}}));
    EXPECT_EQ(rig.state.drain(), c.changed);
  }
  // Busy to idle reloads the home page, which shows it loading.
  Rig rig;
  rig.send(backend_event({api::Event::Snapshot{snapshot(true)}}));
  rig.state.drain();
  rig.send(backend_event({api::Event::Snapshot{snapshot(false)}}));
  EXPECT_TRUE(rig.state.drain());
}

TEST(Drain, AHistoryChangeReloadsTheHomePage) {
  Rig rig;
  rig.send(backend_event({api::Event::HistoryChanged{}}));
  rig.state.drain();
  EXPECT_EQ(rig.backend->count("transcript_history"), 1);
  EXPECT_EQ(rig.backend->count("history_stats"), 1);
  EXPECT_FALSE(rig.state.home.rows.empty());
  EXPECT_TRUE(rig.state.home.weeks.has_value());
}

TEST(Drain, AccountLoadedByOutcome) {
  struct Case {
    AccountState before;
    api::Result<api::AccountStatus> status;
    AccountState after;
  };
  api::AccountStatus on;
  on.connected = true;
  const Case cases[] = {
      {AccountState::Unknown, std::unexpected(std::string("x")), AccountState::SignedOut},
      {AccountState::SignedIn, std::unexpected(std::string("x")), AccountState::SignedIn},
      {AccountState::Unknown, on, AccountState::SignedIn},
      {AccountState::SignedIn, api::AccountStatus{}, AccountState::SignedOut},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.state.account = c.before;
    rig.send(AppEvent{AppEvent::AccountLoaded{c.status}});
    rig.state.drain();
    EXPECT_EQ(rig.state.account, c.after);
  }
}

TEST(Drain, ASuccessfulDisconnectSignsOutAndResetsTheStyle) {
  for (bool ok : {true, false}) {
    Rig rig;
    rig.state.account = AccountState::SignedIn;
    rig.state.toast = "old";
    rig.state.rules.mode = "formal";
    rig.state.settings.disconnecting = true;
    api::Result<api::SettingsState> result = api::SettingsState{};
    if (!ok) result = std::unexpected(std::string("disk full"));
    rig.send(AppEvent{AppEvent::Saved{result, shell::SaveOrigin{shell::SaveOrigin::Disconnect{}}}});
    rig.state.drain();
    EXPECT_FALSE(rig.state.settings.disconnecting);
    EXPECT_EQ(rig.state.account, ok ? AccountState::SignedOut : AccountState::SignedIn);
    EXPECT_EQ(rig.state.toast, ok ? std::nullopt : std::optional<std::string>("old"));
    EXPECT_EQ(rig.state.rules.mode, ok ? "fast" : "formal");
    EXPECT_EQ(
        rig.state.settings.message,
        ok ? std::optional<std::string>("Conta desconectada neste computador.") : std::nullopt);
    EXPECT_EQ(rig.state.settings.load_error,
              ok ? std::nullopt : std::optional<std::string>("disk full"));
  }
}

TEST(Drain, ASettingsSaveThatSucceedsClosesTheDialogAndResumesTheHotkey) {
  Rig rig;
  rig.state.open_settings();
  rig.state.drain();  // the inline load
  ASSERT_TRUE(rig.state.settings_open);
  rig.state.settings.saving = true;
  rig.send(AppEvent{AppEvent::Saved{std::unexpected(std::string("nope")),
                                    shell::SaveOrigin{shell::SaveOrigin::Settings{}}}});
  rig.state.drain();
  EXPECT_TRUE(rig.state.settings_open);
  EXPECT_EQ(rig.state.settings.save_error, "nope");
  rig.send(AppEvent{
      AppEvent::Saved{api::SettingsState{}, shell::SaveOrigin{shell::SaveOrigin::Settings{}}}});
  rig.state.drain();
  EXPECT_FALSE(rig.state.settings_open);
  EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{true, false}));
}

TEST(Drain, PermissionsRepairedWritesTheSummary) {
  Rig rig;
  rig.state.settings.repairing = true;
  api::OnboardingStatus st;
  st.microphone_granted = true;
  rig.send(AppEvent{AppEvent::PermissionsRepaired{st}});
  rig.state.drain();
  EXPECT_FALSE(rig.state.settings.repairing);
  EXPECT_EQ(rig.state.settings.message, "Microfone: ok. Acessibilidade: pendente.");
  rig.send(AppEvent{AppEvent::PermissionsRepaired{std::unexpected(std::string("denied"))}});
  rig.state.drain();
  EXPECT_EQ(rig.state.settings.message, "denied");
}

TEST(Drain, AnInstalledUpdateQuitsThroughTheShell) {
  Rig rig;
  Journal j;
  rig.state.shell.window = std::make_unique<FakeWindow>(j);
  rig.state.settings.update.value = UpdateStatus::Installing{};
  rig.send(AppEvent{shell::UpdateEvent{shell::UpdateEvent::Progress{100, 10}}});
  rig.state.drain();
  EXPECT_TRUE(j.calls.empty());
  EXPECT_TRUE(rig.state.settings.update.is<UpdateStatus::Installing>());
  rig.send(AppEvent{shell::UpdateEvent{shell::UpdateEvent::Installed{}}});
  rig.state.drain();
  EXPECT_EQ(j.calls, std::vector<std::string>{"quit"});
}

TEST(Drain, TheFinishedOnboardingResetsItsMeterAndShowsHome) {
  Rig rig;
  rig.state.onboarding_visible = Visibility::Shown;
  rig.state.view = View::Dictionary;
  rig.state.onboarding.meter_running = true;
  rig.state.onboarding.level_request_pending = true;
  rig.state.onboarding.history.fill(0.5f);
  rig.state.onboarding.capture.source = testing::ScriptedKeys().source();
  rig.state.onboarding.capture.begin();
  rig.send(AppEvent{shell::OnboardingReply{
      shell::OnboardingReply::Saved{api::SettingsState{}, /*completing=*/true}}});
  rig.state.drain();
  EXPECT_EQ(rig.state.onboarding_visible, Visibility::Hidden);
  EXPECT_EQ(rig.state.view, View::Home);
  EXPECT_FALSE(rig.state.onboarding.meter_running);
  EXPECT_FALSE(rig.state.onboarding.capturing());
  EXPECT_FALSE(rig.state.onboarding.level_request_pending);
  for (float b : rig.state.onboarding.history)
    EXPECT_EQ(b, 0.08f);
  EXPECT_EQ(rig.backend->count("stop_mic_meter"), 1);
  EXPECT_EQ(rig.backend->pauses(), std::vector<bool>{false});
  EXPECT_EQ(rig.backend->count("transcript_history"), 1);
}

TEST(Drain, ModelProgressIsKeptOnlyWhileDownloading) {
  Rig rig;
  stt::DownloadProgress p{true, 100, 40};
  rig.send(backend_event({api::Event::ModelDownload{p}}));
  rig.state.drain();
  EXPECT_FALSE(rig.state.onboarding.download_started);
  rig.state.onboarding.model.kind = ModelState::Kind::Preparing;
  rig.state.onboarding.now = 3;
  rig.send(backend_event({api::Event::ModelDownload{p}}));
  rig.send(backend_event({api::Event::ModelDownload{stt::DownloadProgress{true, 100, 70}}}));
  rig.state.drain();
  EXPECT_TRUE(rig.state.onboarding.download_started);
  EXPECT_EQ(rig.state.onboarding.download_start_time, 3.0);
  EXPECT_EQ(rig.state.onboarding.download_start_bytes, 40u);
  EXPECT_EQ(rig.state.onboarding.progress_done, 70u);
  EXPECT_EQ(rig.state.onboarding.progress_total, 100u);
  EXPECT_EQ(rig.state.onboarding.progress_phase, kPhaseMeasured);
}

TEST(Drain, PairingAndExternalMessagesBecomeTheToast) {
  Rig rig;
  rig.state.pairing = true;
  rig.send(AppEvent{shell::PairingEvent{shell::PairingEvent::Waiting{}}});
  rig.state.drain();
  EXPECT_TRUE(rig.state.pairing);
  rig.send(AppEvent{shell::PairingEvent{shell::PairingEvent::Failed{"falhou"}}});
  rig.state.drain();
  EXPECT_FALSE(rig.state.pairing);
  EXPECT_EQ(rig.state.toast, "falhou");
  rig.send(AppEvent{AppEvent::ExternalOpened{std::unexpected(std::string("URL vazia."))}});
  rig.state.drain();
  EXPECT_EQ(rig.state.toast, "URL vazia.");
  rig.send(AppEvent{AppEvent::Saved{std::unexpected(std::string("save")),
                                    shell::SaveOrigin{shell::SaveOrigin::Pairing{}}}});
  rig.state.drain();
  EXPECT_EQ(rig.state.toast, "save");
}

TEST(Account, AQuickFailureThenAPressWithinEightSecondsAsksToWait) {
  Rig rig;
  rig.state.account = AccountState::SignedOut;
  rig.state.now = 10;
  rig.state.pairing = true;  // the first attempt still runs
  rig.state.account_pressed();
  EXPECT_FALSE(rig.state.toast);  // the button is disabled: nothing
  rig.state.connect_account();
  EXPECT_EQ(rig.state.toast, std::string(kWaitingPairing));

  rig.state.pairing = false;
  rig.state.connect_retry_at = 10 + 8;
  rig.state.now = 10 + 2.8;  // 5.2 s left
  rig.state.account_pressed();
  EXPECT_EQ(rig.state.toast, "Aguarde 6s para tentar conectar de novo.");
  rig.state.now = 10 + 7;  // exactly one second left
  rig.state.account_pressed();
  EXPECT_EQ(rig.state.toast, "Aguarde 1s para tentar conectar de novo.");
}

TEST(Account, AConnectRunsThePairingAndRefreshesTheAccount) {
  Rig rig;
  rig.state.account = AccountState::SignedOut;
  rig.state.now = 4;
  rig.state.account_pressed();
  EXPECT_TRUE(rig.state.pairing);
  EXPECT_EQ(rig.state.connect_retry_at, 12);
  rig.state.drain();  // waiting, saved, connected, then the account
  EXPECT_FALSE(rig.state.pairing);
  EXPECT_EQ(rig.state.account, AccountState::SignedIn);
  EXPECT_EQ(rig.backend->opened(),
            std::vector<std::string>{std::string(shell::kProductSite) + "/link?code=MOCK"});
}

TEST(Account, SignedInOpensTheAccountPageWithACooldown) {
  Rig rig;
  rig.state.account = AccountState::SignedIn;
  rig.state.now = 1;
  rig.state.account_pressed();
  rig.state.now = 2;  // within 2.5 s
  rig.state.account_pressed();
  rig.state.now = 3.5;
  rig.state.account_pressed();
  const std::string page = std::string(shell::kProductSite) + "/app";
  EXPECT_EQ(rig.backend->opened(), (std::vector<std::string>{page, page}));
  rig.state.open_external("https://example.com/x");
  rig.state.open_external("//ajuda");
  EXPECT_EQ(rig.backend->opened().back(), std::string(shell::kProductSite) + "/ajuda");
  EXPECT_EQ(rig.backend->opened()[2], "https://example.com/x");
}

TEST(Poll, SpinnersAskForAFrameEvery16Ms) {
  struct Case {
    const char* name;
    void (*set)(State&);
    bool spins;
  };
  const Case cases[] = {
      {"settled", [](State&) {}, false},
      {"account unknown", [](State& s) { s.account = AccountState::Unknown; }, true},
      {"pairing", [](State& s) { s.pairing = true; }, true},
      {"settings loading",
       [](State& s) {
         s.settings_open = true;
         s.settings.loading = true;
       },
       true},
      {"settings load failed",
       [](State& s) {
         s.settings_open = true;
         s.settings.loading = true;
         s.settings.load_error = "x";
       },
       false},
      {"styles loading",
       [](State& s) {
         s.view = View::Styles;
         s.rules.loading = true;
       },
       true},
      {"styles loading elsewhere", [](State& s) { s.rules.loading = true; }, false},
      {"dictionary loading with a load error",
       [](State& s) {
         s.view = View::Dictionary;
         s.dictionary.loading = true;
         s.dictionary.load_error = "n";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.state.account = AccountState::SignedOut;
    rig.state.settings.loading = false;
    c.set(rig.state);
    quon::element::Tx tx;
    EXPECT_EQ(poll(rig.state, tx, 5), c.spins);
    EXPECT_EQ(tx.wakes.size(), c.spins ? 1u : 0u);
    if (c.spins) {
      EXPECT_EQ(tx.wakes[0].secs, 0u);
      EXPECT_EQ(tx.wakes[0].nanos, 16'000'000u);
    }
  }
}

TEST(Poll, TheCopiedMarkerGoesAfterTwoSeconds) {
  Rig rig;
  rig.state.account = AccountState::SignedOut;
  rig.state.home.copied = 0u;
  rig.state.home.copied_at = 10;
  quon::element::Tx tx;
  EXPECT_FALSE(poll(rig.state, tx, 11.99));
  EXPECT_TRUE(rig.state.home.copied);
  EXPECT_TRUE(poll(rig.state, tx, 12));
  EXPECT_FALSE(rig.state.home.copied);
}

TEST(Keys, EscapeCancelsASettingsCaptureAndOtherKeysAreSampled) {
  using hotkey::HotkeyToken;
  using quon::element::Modifier;
  Rig rig;
  Settings& st = rig.state.settings;
  testing::ScriptedKeys keys;
  st.capture.source = keys.source();
  const auto esc = quon::element::KeyEvent::named(quon::element::Key::Kind::Escape);
  const auto ctrl = quon::element::KeyEvent::modifier(Modifier::ControlRight, true, {.ctrl = true});
  EXPECT_FALSE(capture_key(rig.state, esc));  // no capture running
  rig.state.settings_open = true;
  EXPECT_FALSE(capture_key(rig.state, esc));
  st.capture.begin();
  // Each key event samples the held keys; the capture ends once everything is up again.
  keys.set({{HotkeyToken::RightCtrl}});
  EXPECT_TRUE(capture_key(rig.state, ctrl));
  keys.set({{HotkeyToken::RightCtrl}, {HotkeyToken::Space}});
  EXPECT_TRUE(capture_key(rig.state, quon::element::KeyEvent::text(" ")));
  EXPECT_EQ(st.hotkey, "Right Ctrl");  // still running
  keys.set({});
  EXPECT_TRUE(capture_key_up(rig.state, quon::element::KeyEvent::text(" ")));
  EXPECT_EQ(st.hotkey, "Ctrl + Space");
  EXPECT_FALSE(st.capturing());
  // Escape cancels without a sample, even with keys down, and keeps the hotkey text.
  st.capture.begin();
  keys.set({HotkeyToken::letter('K')});
  EXPECT_TRUE(capture_key(rig.state, quon::element::KeyEvent::text("k")));
  EXPECT_TRUE(capture_key_up(rig.state, esc));
  EXPECT_FALSE(st.capturing());
  EXPECT_TRUE(st.captured().empty());
  EXPECT_EQ(st.hotkey, "Ctrl + Space");
  EXPECT_FALSE(capture_key(rig.state, quon::element::KeyEvent::text("k")));  // not running
}

TEST(Keys, TheOnboardingTakesKeysOnlyAtItsHotkeyStepWhileCapturing) {
  Rig rig;
  rig.state.onboarding_visible = Visibility::Shown;
  rig.state.settings_open = true;
  rig.state.settings.capture.source = testing::ScriptedKeys().source();
  rig.state.settings.capture.begin();  // the onboarding comes first
  testing::ScriptedKeys keys;
  Onboarding& o = rig.state.onboarding;
  o.capture.source = keys.source();
  using quon::element::KeyEvent;
  using quon::element::Modifier;
  using K = hotkey::HotkeyToken::Kind;
  const hotkey::HotkeyToken ctrl{K::LeftCtrl}, k = hotkey::HotkeyToken::letter('K');
  const auto a = KeyEvent::text("a");
  keys.set({hotkey::HotkeyToken::letter('A')});
  EXPECT_FALSE(capture_key(rig.state, a));  // step 0
  EXPECT_TRUE(o.capture.down.empty());
  o.step = 4;
  ASSERT_TRUE(o.at_hotkey_step());
  EXPECT_FALSE(capture_key(rig.state, a));  // no capture: only the held keys follow
  EXPECT_EQ(o.capture.down, std::vector{hotkey::HotkeyToken::letter('A')});
  keys.set({});
  EXPECT_FALSE(capture_key_up(rig.state, a));
  EXPECT_TRUE(o.capture.down.empty());
  o.capture.begin();
  // Left Ctrl, then K, released in any order: the binding is written Ctrl + K.
  keys.set({ctrl});
  EXPECT_TRUE(
      capture_key(rig.state, KeyEvent::modifier(Modifier::ControlLeft, true, {.ctrl = true})));
  keys.set({ctrl, k});
  EXPECT_TRUE(capture_key(rig.state, KeyEvent::text("k")));
  keys.set({k});
  EXPECT_TRUE(capture_key_up(rig.state, KeyEvent::modifier(Modifier::ControlLeft, false, {})));
  EXPECT_TRUE(o.capturing());  // K is still down
  keys.set({});
  EXPECT_TRUE(capture_key_up(rig.state, KeyEvent::text("k")));
  EXPECT_FALSE(o.capturing());
  EXPECT_EQ(o.hotkey_text, "Ctrl + K");
  EXPECT_EQ(rig.backend->count("save_settings"), 1);
  // Escape cancels a running capture and leaves the text, even before the key state shows it.
  o.capture.begin();
  keys.set({k});
  EXPECT_TRUE(capture_key(rig.state, KeyEvent::named(quon::element::Key::Kind::Escape)));
  EXPECT_FALSE(o.capturing());
  EXPECT_EQ(o.hotkey_text, "Ctrl + K");
  EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{false, false}));
  EXPECT_EQ(rig.state.settings.hotkey, "Right Ctrl");
}

TEST(Hooks, CloseMatrixOfKeepInDockTrayAndWindow) {
  struct Case {
    bool keep, tray, window;
    std::vector<std::string> calls;
    bool quit_request, dock_hidden;
  };
  const Case cases[] = {
      {true, true, true, {}, false, false},   {true, false, true, {}, false, false},
      {true, false, false, {}, false, false}, {false, true, true, {"dock off"}, false, true},
      {false, true, false, {}, false, false}, {false, false, true, {}, true, false},
      {false, false, false, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keep << c.tray << c.window);
    Rig rig;
    Journal j;
    rig.state.shell.keep_in_dock = c.keep;
    if (c.tray) rig.state.shell.tray = std::make_shared<FakeTray>(j);
    if (c.window) rig.state.shell.window = std::make_unique<FakeWindow>(j);
    rig.state.open_settings();
    quon::element::Tx tx;
    close_hook(rig.state, tx);
    EXPECT_FALSE(rig.state.settings_open);
    EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{true, false}));
    EXPECT_EQ(j.calls, c.calls);
    EXPECT_EQ(tx.window_request == quon::element::el::tx::WindowRequest::Stronger, c.quit_request);
    EXPECT_EQ(rig.state.shell.dock_hidden, c.dock_hidden);
  }
}

TEST(Hooks, ReopenAndOpenShowTheDockIconAgain) {
  Rig rig;
  Journal j;
  quon::element::Tx tx;
  EXPECT_FALSE(reopen_hook(rig.state, false, tx));
  rig.state.shell.window = std::make_unique<FakeWindow>(j);
  rig.state.shell.dock_hidden = true;
  EXPECT_TRUE(reopen_hook(rig.state, false, tx));
  EXPECT_TRUE(reopen_hook(rig.state, false, tx));
  rig.state.shell.dock_hidden = true;
  rig.send(AppEvent{ShellEvent{ShellEvent::Kind::Settings, {}}});
  rig.state.drain();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"dock on", "open", "open", "dock on", "open"}));
  EXPECT_TRUE(rig.state.settings_open);
  rig.send(AppEvent{ShellEvent{ShellEvent::Kind::Settings, {}}});
  rig.state.drain();
  EXPECT_TRUE(rig.state.settings_open);  // already open: stays
}

TEST(Shell, AMenuStyleGoesThroughTheSetterAndTheTrayShowsTheEngineStyle) {
  Rig rig;
  Journal j;
  std::vector<std::string> set;
  rig.send(AppEvent{ShellEvent{ShellEvent::Kind::SetStyle, "formal"}});
  rig.state.drain();  // no setter: dropped
  rig.state.shell.tray = std::make_shared<FakeTray>(j);
  rig.state.shell.set_style = [&](const std::string& s) -> std::optional<std::string> {
    set.push_back(s);
    return std::nullopt;
  };
  rig.send(AppEvent{ShellEvent{ShellEvent::Kind::SetStyle, "formal"}});
  rig.state.drain();
  EXPECT_EQ(set, std::vector<std::string>{"formal"});
  ASSERT_FALSE(j.calls.empty());
  EXPECT_EQ(j.calls.back(), "style " + rig.backend->inner->engine_snapshot().prompt_mode);
}

TEST(Views, SelectingAPageStartsItsLoad) {
  Rig rig;
  rig.state.select_view(View::Styles);
  EXPECT_EQ(rig.state.view, View::Styles);
  EXPECT_TRUE(rig.state.rules.loading);
  rig.state.drain();
  EXPECT_FALSE(rig.state.rules.loading);
  EXPECT_EQ(rig.state.rules.mode, rig.backend->inner->engine_snapshot().prompt_mode);
  rig.state.select_view(View::Dictionary);
  EXPECT_TRUE(rig.state.dictionary.loading);
  rig.state.drain();
  EXPECT_FALSE(rig.state.dictionary.loading);
  rig.state.select_view(View::Dictionary);
  EXPECT_FALSE(rig.state.dictionary.loading);  // loaded once: no spinner on the way back
  rig.state.select_view(View::Home);
  EXPECT_TRUE(rig.state.home.loading);
  EXPECT_EQ(rig.backend->count("settings_state"), 3);
}

}  // namespace state_test
}  // namespace vorlane::views
