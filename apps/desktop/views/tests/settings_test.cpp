// The settings dialog's model and the hotkey capture: the update table, the reset on opening,
// the status texts, saving and disconnecting through inline services, snapshots, and the
// capture over a scripted key source with the redraw answers of its tick.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/settings.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"

namespace vorlane::views {
namespace settings_test {

using hotkey::HotkeyToken;
using shell::UpdateEvent;
using testing::Rig;
using testing::ScriptedKeys;
using U = UpdateStatus;
using K = HotkeyToken::Kind;

std::string name_of(const UpdateStatus& u) {
  static const char* const kNames[] = {"Idle",      "Checking",   "UpToDate",
                                       "Available", "Installing", "Failed"};
  return kNames[u.value.index()];
}

UpdateEvent checked(bool manual, shell::Result<std::optional<shell::UpdateInfo>> result) {
  return UpdateEvent{UpdateEvent::CheckResult{std::move(result), manual}};
}

TEST(SettingsModel, UpdateEventsFollowTheTable) {
  const shell::UpdateInfo found{"0.4.0", "Notas"};
  const UpdateEvent with_update = checked(false, std::optional(found));
  const UpdateEvent none_manual = checked(true, std::optional<shell::UpdateInfo>());
  const UpdateEvent none_background = checked(false, std::optional<shell::UpdateInfo>());
  const UpdateEvent error_manual = checked(true, std::unexpected(std::string("sem rede")));
  const UpdateEvent error_background = checked(false, std::unexpected(std::string("sem rede")));
  const UpdateEvent progress{UpdateEvent::Progress{200, 50}};
  const UpdateEvent install_failed{UpdateEvent::InstallFailed{"assinatura"}};
  const UpdateEvent installed{UpdateEvent::Installed{}};
  const U idle{U::Idle{}}, checking{U::Checking{}}, up_to_date{U::UpToDate{}};
  const U available{U::Available{"0.4.0", "Notas"}};
  const U installing{U::Installing{std::nullopt, 0}};
  const U failed{U::Failed{"antes"}};
  struct Case {
    const char* name;
    U before;
    const UpdateEvent* event;
    std::string after;
    bool result;
  };
  const Case cases[] = {
      {"an update while idle", idle, &with_update, "Available", false},
      {"an update over up to date", up_to_date, &with_update, "Available", false},
      {"an update while failed", failed, &with_update, "Available", false},
      {"an update while installing", installing, &with_update, "Installing", false},
      {"manual, none", checking, &none_manual, "UpToDate", false},
      {"manual, none, over available", available, &none_manual, "UpToDate", false},
      {"manual, none, installing", installing, &none_manual, "Installing", false},
      {"background, none, checking", checking, &none_background, "Idle", false},
      {"background, none, up to date", up_to_date, &none_background, "UpToDate", false},
      {"background, none, available", available, &none_background, "Available", false},
      {"background, none, installing", installing, &none_background, "Installing", false},
      {"manual error", checking, &error_manual, "Failed", false},
      {"manual error, installing", installing, &error_manual, "Installing", false},
      {"background error, checking", checking, &error_background, "Idle", false},
      {"background error, failed", failed, &error_background, "Failed", false},
      {"background error, idle", idle, &error_background, "Idle", false},
      {"progress while installing", installing, &progress, "Installing", false},
      {"progress while idle", idle, &progress, "Idle", false},
      {"progress while available", available, &progress, "Available", false},
      {"install failed", installing, &install_failed, "Failed", false},
      {"install failed while idle", idle, &install_failed, "Failed", false},
      {"installed", installing, &installed, "Installing", true},
      {"installed while idle", idle, &installed, "Idle", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings m;
    m.update = c.before;
    EXPECT_EQ(m.on_update(*c.event), c.result);
    EXPECT_EQ(name_of(m.update), c.after);
  }
  // The payloads: the update found, the last progress, the messages.
  Settings m;
  m.on_update(with_update);
  ASSERT_TRUE(m.update.is<U::Available>());
  EXPECT_EQ(std::get<U::Available>(m.update.value).notes, "Notas");
  m.update = installing;
  m.on_update(progress);
  EXPECT_EQ(std::get<U::Installing>(m.update.value).total, 200u);
  EXPECT_EQ(std::get<U::Installing>(m.update.value).downloaded, 50u);
  m.on_update(install_failed);
  EXPECT_EQ(std::get<U::Failed>(m.update.value).message, "assinatura");
  m.update = checking;
  m.on_update(error_manual);
  EXPECT_EQ(std::get<U::Failed>(m.update.value).message, "sem rede");
}

TEST(SettingsModel, OpeningForgetsFinishedResultsAndStartsOver) {
  const std::pair<U, std::string> cases[] = {
      {U{U::Idle{}}, "Idle"},
      {U{U::Checking{}}, "Checking"},
      {U{U::UpToDate{}}, "Idle"},
      {U{U::Available{"0.4.0", ""}}, "Available"},
      {U{U::Installing{10, 2}}, "Installing"},
      {U{U::Failed{"x"}}, "Idle"},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(name_of(before));
    Rig rig;
    Settings& m = rig.state.settings;
    ScriptedKeys keys;
    m.capture.source = keys.source();
    m.update = before;
    m.section = SettingsSection::Account;
    m.open_select = 0;
    m.loading = false;
    m.load_error = "a";
    m.save_error = "b";
    m.message = "c";
    keys.set({HotkeyToken::letter('K')});
    m.capture.begin();
    m.open(rig.state.services);
    EXPECT_EQ(name_of(m.update), after);
    EXPECT_EQ(m.section, SettingsSection::General);
    EXPECT_EQ(m.open_select, 2);
    EXPECT_TRUE(m.loading);  // until the reply is drained
    EXPECT_FALSE(m.load_error);
    EXPECT_FALSE(m.save_error);
    EXPECT_FALSE(m.message);
    EXPECT_FALSE(m.capturing());
    EXPECT_TRUE(m.capture.held.empty());
    EXPECT_EQ(rig.backend->count("refresh_settings_state"), 1);
    rig.state.drain();
    EXPECT_FALSE(m.loading);
    EXPECT_TRUE(m.loaded);
    EXPECT_EQ(m.devices,
              (std::vector<std::string>{"Microfone mock (USB)", "Microfone interno (mock)"}));
  }
}

TEST(SettingsModel, StatusTextsByUpdateState) {
  const std::pair<U, std::optional<std::string>> cases[] = {
      {U{U::Idle{}}, std::nullopt},
      {U{U::Checking{}}, std::nullopt},
      {U{U::UpToDate{}}, "Você já está na versão mais recente (0.3.5)."},
      {U{U::Available{"0.4.0", "Correções de áudio\nMais detalhes"}},
       "A versão 0.4.0 está disponível. Correções de áudio"},
      {U{U::Available{"0.4.0", "  Atalhos novos \r\nresto"}},
       "A versão 0.4.0 está disponível. Atalhos novos"},
      {U{U::Available{"0.4.0", "\nA segunda linha"}}, "A versão 0.4.0 está disponível."},
      {U{U::Available{"0.4.0", " \t "}}, "A versão 0.4.0 está disponível."},
      {U{U::Installing{std::nullopt, 0}}, "Baixando a atualização…"},
      {U{U::Installing{std::nullopt, 5000}}, "Baixando a atualização…"},
      {U{U::Installing{300, 100}}, "Baixando a atualização… 33%"},  // 33.3 rounded down
      {U{U::Installing{1000, 999}}, "Baixando a atualização… 99%"},
      {U{U::Installing{0, 0}}, "Instalando a atualização. O Vorlane vai reiniciar."},
      {U{U::Installing{1000, 1000}}, "Instalando a atualização. O Vorlane vai reiniciar."},
      {U{U::Installing{1000, 1500}}, "Instalando a atualização. O Vorlane vai reiniciar."},
      {U{U::Failed{"A assinatura não confere."}}, "A assinatura não confere."},
  };
  for (const auto& [update, want] : cases) {
    SCOPED_TRACE(name_of(update));
    EXPECT_EQ(update_status_text(update), want);
  }
}

TEST(SettingsModel, SaveSendsTheEditedValuesOnlyOnceLoaded) {
  Rig rig;
  Settings& m = rig.state.settings;
  m.save(rig.state.services);  // before the first load
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  m.open(rig.state.services);
  m.save(rig.state.services);  // the load not drained yet
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  rig.state.drain();
  m.load_error = "x";
  m.save(rig.state.services);
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  m.load_error.reset();

  // The stored microphone is a named one; the edit goes back to the system default.
  api::SettingsUpdate named;
  named.mic_device = std::optional<std::string>("Microfone mock (USB)");
  ASSERT_TRUE(rig.backend->inner->save_settings(named));
  m.mic_device.clear();
  m.hotkey_mode = "toggle";
  m.hotkey = "Right Alt";
  m.show_dictation_indicator = false;
  m.keep_in_dock_on_close = false;
  m.start_at_login = true;
  m.save_error = "old";
  m.save(rig.state.services);
  EXPECT_TRUE(m.saving);
  EXPECT_FALSE(m.save_error);
  m.save(rig.state.services);  // a second one while the first runs
  EXPECT_EQ(rig.backend->count("save_settings"), 1);
  const auto patch = rig.backend->last_save();
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->mic_device.has_value()) << "an empty microphone must not keep the old one";
  EXPECT_FALSE(patch->mic_device->has_value());
  EXPECT_FALSE(patch->prompt_mode);
  EXPECT_FALSE(patch->api_token);
  EXPECT_FALSE(patch->dictionary_terms);
  EXPECT_FALSE(patch->transcription_endpoint);
  EXPECT_FALSE(patch->macos_onboarding_completed);
  const api::SettingsState stored = rig.backend->inner->settings_state();
  EXPECT_FALSE(stored.snapshot.mic_device);
  EXPECT_EQ(stored.snapshot.hotkey_mode, "toggle");
  EXPECT_EQ(stored.snapshot.hotkey, "Right Alt");
  EXPECT_FALSE(stored.snapshot.show_dictation_indicator);
  EXPECT_FALSE(stored.snapshot.keep_in_dock_on_close);
  EXPECT_TRUE(stored.start_at_login);

  // The reply: a failure keeps the edits and the dialog; a success applies the saved state.
  EXPECT_FALSE(m.on_saved(std::unexpected(std::string("disco cheio"))));
  EXPECT_FALSE(m.saving);
  EXPECT_EQ(m.save_error, "disco cheio");
  EXPECT_EQ(m.hotkey, "Right Alt");
  api::SettingsState saved = stored;
  saved.snapshot.hotkey = "Right Ctrl";
  m.saving = true;
  EXPECT_TRUE(m.on_saved(saved));
  EXPECT_FALSE(m.saving);
  EXPECT_EQ(m.hotkey, "Right Ctrl");
}

TEST(SettingsModel, SnapshotsReplaceTheEditsUnlessASaveOrACaptureRuns) {
  api::EngineSnapshot engine;
  engine.mic_device = "USB";
  engine.hotkey_mode = "toggle";
  engine.hotkey = "F5";
  engine.show_dictation_indicator = false;
  engine.keep_in_dock_on_close = false;
  engine.has_api_token = true;
  struct Case {
    const char* name;
    bool saving, capturing, replaced;
  };
  const Case cases[] = {
      {"idle", false, false, true},
      {"saving", true, false, false},
      {"capturing", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings m;
    ScriptedKeys keys;
    m.capture.source = keys.source();
    m.loaded = true;
    m.devices = {"USB"};
    m.start_at_login = true;
    m.mic_device = "Interno";
    m.saving = c.saving;
    if (c.capturing) m.capture.begin();
    m.on_snapshot(engine);
    EXPECT_EQ(m.mic_device, c.replaced ? "USB" : "Interno");
    EXPECT_EQ(m.hotkey_mode, c.replaced ? "toggle" : "hold");
    EXPECT_EQ(m.hotkey, c.replaced ? "F5" : "Right Ctrl");
    EXPECT_EQ(m.show_dictation_indicator, !c.replaced);
    EXPECT_EQ(m.keep_in_dock_on_close, !c.replaced);
    EXPECT_EQ(m.account_connected, c.replaced);
    EXPECT_TRUE(m.start_at_login);  // never refreshed this way
    EXPECT_TRUE(m.loaded);
  }
  Settings m;
  m.mic_device = "USB";
  m.on_snapshot(api::EngineSnapshot{});  // no microphone: the system default
  EXPECT_EQ(m.mic_device, "");
}

TEST(SettingsModel, DisconnectClearsTheTokenAndItsReplyTellsTheUser) {
  Rig rig;
  Settings& m = rig.state.settings;
  m.open(rig.state.services);
  rig.state.drain();
  m.save_error = "a";
  m.disconnect(rig.state.services);
  EXPECT_TRUE(m.disconnecting);
  EXPECT_FALSE(m.save_error);
  const auto patch = rig.backend->last_save();
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->prompt_mode, "fast");
  EXPECT_EQ(patch->api_token, "");
  EXPECT_FALSE(patch->hotkey);
  EXPECT_FALSE(patch->mic_device);

  api::SettingsState with_token = rig.backend->inner->settings_state();
  with_token.snapshot.has_api_token = true;  // a snapshot from before the change
  m.account_connected = true;
  EXPECT_TRUE(m.on_disconnected(with_token));
  EXPECT_FALSE(m.disconnecting);
  EXPECT_FALSE(m.account_connected);
  EXPECT_EQ(m.message, "Conta desconectada neste computador.");
  m.disconnecting = true;
  EXPECT_FALSE(m.on_disconnected(std::unexpected(std::string("sem disco"))));
  EXPECT_FALSE(m.disconnecting);
  EXPECT_EQ(m.load_error, "sem disco");
  m.save(rig.state.services);  // the failure refuses saving
  EXPECT_EQ(rig.backend->count("save_settings"), 1);
}

TEST(SettingsModel, MicrophoneChoicesStartWithTheSystemDefault) {
  EXPECT_EQ(settings::mic_choices({}), std::vector<std::string>{"Padrão do Sistema"});
  EXPECT_EQ(settings::mic_choices({"A", "B"}),
            (std::vector<std::string>{"Padrão do Sistema", "A", "B"}));
}

// One sample of a scripted capture: the keys held, then the outcome.
struct Step {
  std::vector<HotkeyToken> held;
  capture::CaptureOutcome::Kind kind;
  std::string text = {};
};

TEST(Capture, EndsWhenEverythingCapturedIsReleased) {
  using O = capture::CaptureOutcome::Kind;
  const HotkeyToken k = HotkeyToken::letter('K');
  struct Case {
    const char* name;
    std::vector<HotkeyToken> at_start;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing pressed yet", {}, {{{}, O::Pending}, {{}, O::Pending}}},
      {"Right Ctrl alone", {}, {{{{K::RightCtrl}}, O::Pending}, {{}, O::Done, "Right Ctrl"}}},
      {"Left Ctrl, Left Shift and K",
       {},
       {{{{K::LeftShift}}, O::Pending},
        {{{K::LeftCtrl}, {K::LeftShift}}, O::Pending},
        {{{K::LeftCtrl}, {K::LeftShift}, k}, O::Pending},
        {{}, O::Done, "Ctrl + Shift + K"}}},
      {"K then Alt",
       {},
       {{{k}, O::Pending}, {{{K::LeftAlt}, k}, O::Pending}, {{}, O::Done, "Alt + K"}}},
      {"Left Alt with Right Shift",
       {},
       {{{{K::LeftAlt}, {K::RightShift}}, O::Pending}, {{}, O::Done, "Left Alt + Right Shift"}}},
      {"a key held at the start is ignored while it stays down",
       {{K::RightCtrl}},
       {{{{K::RightCtrl}}, O::Pending},
        {{{K::RightCtrl}, k}, O::Pending},
        {{{K::RightCtrl}}, O::Done, "K"}}},  // the held Ctrl does not count as down
      {"a held key pressed again is captured",
       {{K::RightCtrl}},
       {{{}, O::Pending}, {{{K::RightCtrl}}, O::Pending}, {{}, O::Done, "Right Ctrl"}}},
      {"a partial release keeps it running",
       {},
       {{{{K::LeftCtrl}, k}, O::Pending}, {{k}, O::Pending}, {{}, O::Done, "Ctrl + K"}}},
      {"Escape while other keys are down",
       {},
       {{{{K::LeftCtrl}, k}, O::Pending}, {{{K::LeftCtrl}, {K::Esc}, k}, O::Cancelled}}},
      {"Escape held from the start cancels", {{K::Esc}}, {{{{K::Esc}}, O::Cancelled}}},
      {"a key pressed twice is captured once",
       {},
       {{{{K::LeftCtrl}, k}, O::Pending},
        {{{K::LeftCtrl}}, O::Pending},
        {{{K::LeftCtrl}, k}, O::Pending},
        {{}, O::Done, "Ctrl + K"}}},
      {"a combination the parser rejects stays pending",
       {},
       {{{HotkeyToken::function(24), HotkeyToken::symbol('!')}, O::Pending}, {{}, O::Pending}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys;
    capture::Capture cap;
    cap.source = keys.source();
    keys.set(c.at_start);
    cap.begin();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      keys.set(c.steps[i].held);
      const capture::CaptureOutcome out = cap.sample();
      EXPECT_EQ(out.kind, c.steps[i].kind);
      EXPECT_EQ(out.text, c.steps[i].text);
      if (out.kind != O::Pending) {
        EXPECT_FALSE(cap.active);
        EXPECT_TRUE(cap.captured.empty());
        EXPECT_TRUE(cap.held.empty());
        EXPECT_TRUE(cap.down.empty());
      }
    }
  }
}

TEST(Capture, KeysOfOneSampleKeepTheSourcesOrderAndAKeyIsCapturedOnce) {
  ScriptedKeys keys;
  capture::Capture cap;
  cap.source = keys.source();
  cap.begin();
  const HotkeyToken a = HotkeyToken::letter('A'), b = HotkeyToken::letter('B');
  keys.set({b, a});
  (void)cap.sample();
  keys.set({b});
  (void)cap.sample();
  keys.set({b, a});  // released and pressed again
  (void)cap.sample();
  EXPECT_EQ(cap.captured, (std::vector<HotkeyToken>{b, a}));
  EXPECT_EQ(cap.down, (std::vector<HotkeyToken>{b, a}));
  // While idle a sample only refreshes what is down.
  capture::Capture idle;
  idle.source = keys.source();
  EXPECT_EQ(idle.sample().kind, capture::CaptureOutcome::Kind::Pending);
  EXPECT_EQ(idle.down, (std::vector<HotkeyToken>{b, a}));
  EXPECT_TRUE(idle.captured.empty());
  EXPECT_FALSE(idle.active);
}

TEST(Capture, TheTickRedrawsOnAChangedTextAndAnEnd) {
  ScriptedKeys keys;
  Settings m;
  m.capture.source = keys.source();
  EXPECT_FALSE(m.capture_tick());  // not running
  m.capture.begin();
  EXPECT_FALSE(m.capture_tick());  // nothing against nothing
  keys.set({{K::LeftCtrl}});
  EXPECT_TRUE(m.capture_tick());   // "Left Ctrl" against nothing
  EXPECT_FALSE(m.capture_tick());  // unchanged
  keys.set({{K::LeftCtrl}, HotkeyToken::letter('K')});
  EXPECT_TRUE(m.capture_tick());  // "Ctrl + K"
  keys.set({{K::LeftCtrl}});
  EXPECT_FALSE(m.capture_tick());  // a release changes nothing captured
  EXPECT_EQ(m.hotkey, "Right Ctrl");
  keys.set({});
  EXPECT_TRUE(m.capture_tick());  // done
  EXPECT_EQ(m.hotkey, "Ctrl + K");
  EXPECT_FALSE(m.capturing());
  m.capture.begin();
  keys.set({{K::Esc}});
  EXPECT_TRUE(m.capture_tick());  // cancelled
  EXPECT_EQ(m.hotkey, "Ctrl + K");
  EXPECT_FALSE(m.capture_tick());
}

}  // namespace settings_test
}  // namespace vorlane::views
