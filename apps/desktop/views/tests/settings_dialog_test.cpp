// The settings dialog: its frame laid out by the runtime, the body by the model's state, the
// sections' keys, and what each handler does to the application state and its services.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/settings_dialog.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"
#include "apps/desktop/views/window.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/element/handlers.h"

namespace vorlane::views {
namespace settings_dialog_test {

using hotkey::HotkeyToken;
using quon::element::States;
using quon::element::Tx;
using quon::motion::Rect;
using testing::Rig;
using widgets::El;
using widgets::tree_reads::find;
using widgets::tree_reads::has_text;
using U = UpdateStatus;

bool pressable(const El& root, std::string_view key) {
  const El* e = find(root, key);
  return e && e->handlers && e->handlers->on_press;
}

void press(State& s, std::string_view key) {
  El root = settings::overlay(s);
  const El* e = find(root, key);
  ASSERT_TRUE(e) << key;
  ASSERT_TRUE(e->handlers && e->handlers->on_press) << key;
  Tx tx;
  e->handlers->on_press(States::of(s), tx);
}

// A state with the dialog open on loaded mock settings.
struct Open : Rig {
  testing::ScriptedKeys keys;
  Open() {
    state.settings.capture.source = keys.source();
    state.open_settings();
    state.drain();
  }
};

// The laid-out rectangles of the keyed elements of the main window over the state.
std::map<std::string, Rect> laid_out(State state, float w, float h) {
  return widgets::tree_reads::laid_out(std::move(state), window_view, w, h);
}

TEST(SettingsDialog, TheFrameIsCentredWithTheCloseButtonPinnedToItsCorner) {
  Open big;
  big.state.account = AccountState::SignedOut;
  const auto at = laid_out(std::move(big.state), 1024, 768);
  for (const char* key : {"settings-overlay", "settings-dialog", "set-close", "set-scroll",
                          "set-geral", "set-conta", "set-cancel", "set-save", "sw-dock"})
    ASSERT_TRUE(at.contains(key)) << key;
  EXPECT_EQ(at.at("settings-overlay"), (Rect{0, 0, 1024, 768}));
  // 832 × 576 at most, centred in the window less the overlay's padding of 16.
  EXPECT_EQ(at.at("settings-dialog"), (Rect{96, 96, 832, 576}));
  EXPECT_EQ(at.at("set-close"), (Rect{96 + 832 - 16 - 32, 96 + 16, 32, 32}));
  // The sidebar: 176 wide, padding 10 and 20 on top; rows of 8 + 20 + 8 with gaps of 2.
  EXPECT_EQ(at.at("set-geral"), (Rect{106, 116, 156, 36}));
  EXPECT_EQ(at.at("set-conta").y, 116 + 3 * 38);
  // The footer packs its buttons at the right end, 24 in, under the scroll area.
  const Rect save = at.at("set-save"), cancel = at.at("set-cancel");
  EXPECT_EQ(save.x + save.w, 96 + 832 - 24);
  EXPECT_EQ(cancel.x + cancel.w + 8, save.x);
  EXPECT_EQ(save.y + save.h + 12, 96 + 576);
  EXPECT_EQ(at.at("set-scroll").x, 96 + 176);
  EXPECT_EQ(at.at("set-scroll").y + at.at("set-scroll").h, save.y - 12);
  // A smaller window shrinks the dialog to the overlay's padding.
  Open small;
  const auto in_small = laid_out(std::move(small.state), 600, 500);
  ASSERT_TRUE(in_small.contains("settings-dialog"));
  EXPECT_EQ(in_small.at("settings-dialog"), (Rect{16, 16, 568, 468}));
}

TEST(SettingsDialog, TheBodyShowsTheLoaderTheErrorOrTheSection) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    std::vector<std::string> present, absent;
    std::optional<std::string> text;
    bool save_enabled;
  };
  const Case cases[] = {
      {"loading",
       [](Settings& m) { m.loading = true; },
       {},
       {"sw-start"},
       "Carregando configurações…",
       false},
      {"load failed",
       [](Settings& m) {
         m.loading = true;
         m.load_error = "Arquivo ilegível";
       },
       {},
       {"sw-start"},
       "Arquivo ilegível",
       false},
      {"general",
       [](Settings&) {},
       {"sw-start", "sw-indicator", "sw-dock", "sw-dock-thumb", "btn-update", "btn-perms",
        "btn-onboarding"},
       {"sel-mic", "btn-update-install"},
       std::nullopt,
       true},
      {"save failed",
       [](Settings& m) { m.save_error = "Disco cheio"; },
       {"sw-start"},
       {},
       "Disco cheio",
       true},
      {"audio",
       [](Settings& m) { m.section = SettingsSection::Audio; },
       {"sel-mic", "sel-mic-trigger"},
       {"sel-mic-list", "select-catcher", "sw-start"},
       "Padrão do Sistema",
       true},
      {"audio, list open",
       [](Settings& m) {
         m.section = SettingsSection::Audio;
         m.open_select = 0;
       },
       {"sel-mic-list", "sel-mic-opt0", "sel-mic-opt2", "select-catcher"},
       {"sel-mic-opt3"},
       "Microfone interno (mock)",
       true},
      {"shortcuts",
       [](Settings& m) { m.section = SettingsSection::Shortcuts; },
       {"sel-mode-trigger", "hotkey-capture"},
       {"sel-mode-list"},
       "Right Control",
       true},
      {"shortcuts, capturing",
       [](Settings& m) {
         m.section = SettingsSection::Shortcuts;
         m.capture.begin();
       },
       {"hotkey-capture"},
       {},
       "Pressione as teclas…",
       true},
      {"account, signed out",
       [](Settings& m) { m.section = SettingsSection::Account; },
       {},
       {"btn-disconnect"},
       "Nenhuma conta conectada",
       true},
      {"account, connected",
       [](Settings& m) {
         m.section = SettingsSection::Account;
         m.account_connected = true;
       },
       {"btn-disconnect"},
       {},
       "Conta conectada",
       true},
      {"saving", [](Settings& m) { m.saving = true; }, {}, {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open rig;
    c.set(rig.state.settings);
    El root = settings::overlay(rig.state);
    for (const auto& key : c.present)
      EXPECT_TRUE(find(root, key)) << key;
    for (const auto& key : c.absent)
      EXPECT_FALSE(find(root, key)) << key;
    if (c.text) {
      EXPECT_TRUE(has_text(root, *c.text)) << *c.text;
    }
    EXPECT_EQ(pressable(root, "set-save"), c.save_enabled);
    EXPECT_EQ(pressable(root, "set-cancel"), !rig.state.settings.saving);
  }
}

TEST(SettingsDialog, TheUpdateButtonsFollowTheUpdateState) {
  struct Case {
    U update;
    const char* key;
    const char* label;
    bool enabled;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {U{U::Idle{}}, "btn-update", "Verificar atualizações", true, std::nullopt},
      {U{U::Checking{}}, "btn-update", "Verificar atualizações", false, std::nullopt},
      {U{U::UpToDate{}}, "btn-update", "Verificar atualizações", true,
       "Você já está na versão mais recente (0.3.5)."},
      {U{U::Failed{"Sem rede"}}, "btn-update", "Verificar atualizações", true, "Sem rede"},
      {U{U::Available{"0.4.0", "Mais rápido"}}, "btn-update-install", "Instalar e reiniciar", true,
       "A versão 0.4.0 está disponível. Mais rápido"},
      {U{U::Installing{100, 40}}, "btn-update", "Instalando…", false,
       "Baixando a atualização… 40%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Open rig;
    rig.state.settings.update = c.update;
    rig.state.settings.message = "Microfone: ok. Acessibilidade: ok.";
    El root = settings::overlay(rig.state);
    ASSERT_TRUE(find(root, c.key));
    EXPECT_TRUE(has_text(*find(root, c.key), c.label));
    EXPECT_EQ(pressable(root, c.key), c.enabled);
    if (c.status) {
      EXPECT_TRUE(has_text(root, *c.status)) << *c.status;
    }
    EXPECT_TRUE(has_text(root, "Microfone: ok. Acessibilidade: ok."));
  }
  // Before the settings arrived no check is offered.
  Rig rig;
  rig.state.settings_open = true;
  rig.state.settings.loading = false;
  EXPECT_FALSE(pressable(settings::overlay(rig.state), "btn-update"));
}

TEST(SettingsDialog, UpdateAndPermissionPressesStartTheirWork) {
  Open rig;
  Settings& m = rig.state.settings;
  rig.updates->set_available(shell::UpdateInfo{"0.4.0", "\nNotas"});
  press(rig.state, "btn-update");
  EXPECT_TRUE(m.update.is<U::Checking>());
  rig.state.drain();  // the inline check's result
  ASSERT_TRUE(m.update.is<U::Available>());
  EXPECT_EQ(update_status_text(m.update), "A versão 0.4.0 está disponível.");
  press(rig.state, "btn-update-install");
  rig.state.drain();
  EXPECT_TRUE(rig.updates->installed());
  rig.updates->set_available(std::nullopt);
  m.update.value = U::Idle{};
  press(rig.state, "btn-update");
  rig.state.drain();
  EXPECT_EQ(update_status_text(m.update), "Você já está na versão mais recente (0.3.5).");

  m.message = "old";
  press(rig.state, "btn-perms");
  EXPECT_EQ(rig.backend->count("request_permissions"), 1);
  EXPECT_TRUE(m.repairing);
  EXPECT_FALSE(m.message);
  EXPECT_FALSE(pressable(settings::overlay(rig.state), "btn-perms"));
  rig.state.drain();
  EXPECT_FALSE(m.repairing);
  EXPECT_EQ(m.message, "Microfone: ok. Acessibilidade: ok.");
}

TEST(SettingsDialog, FieldsSwitchesAndTheCaptureEditTheModelOnly) {
  Open rig;
  Settings& m = rig.state.settings;
  press(rig.state, "sw-indicator");
  EXPECT_FALSE(m.show_dictation_indicator);
  press(rig.state, "sw-start");
  EXPECT_TRUE(m.start_at_login);
  press(rig.state, "sw-dock");
  EXPECT_FALSE(m.keep_in_dock_on_close);

  press(rig.state, "set-audio");
  press(rig.state, "sel-mic-trigger");
  EXPECT_EQ(m.open_select, 0);
  press(rig.state, "sel-mic-opt2");
  EXPECT_EQ(m.mic_device, "Microfone interno (mock)");
  EXPECT_EQ(m.open_select, 2);
  // A microphone no longer listed shows the system default but keeps its name until a pick.
  m.mic_device = "Sumiu";
  EXPECT_TRUE(has_text(settings::overlay(rig.state), "Padrão do Sistema"));
  press(rig.state, "sel-mic-trigger");
  press(rig.state, "select-catcher");  // closes the list, changes nothing
  EXPECT_EQ(m.open_select, 2);
  EXPECT_EQ(m.mic_device, "Sumiu");
  press(rig.state, "sel-mic-trigger");
  press(rig.state, "sel-mic-opt0");
  EXPECT_EQ(m.mic_device, "");

  press(rig.state, "set-atalhos");
  press(rig.state, "sel-mode-trigger");
  EXPECT_EQ(m.open_select, 1);
  press(rig.state, "sel-mode-trigger");
  EXPECT_EQ(m.open_select, 2);
  press(rig.state, "sel-mode-trigger");
  press(rig.state, "sel-mode-opt1");
  EXPECT_EQ(m.hotkey_mode, "toggle");
  m.hotkey_mode = "hold-ish";  // anything but "toggle" shows the first option
  EXPECT_TRUE(has_text(settings::overlay(rig.state), "Segurar"));

  // The capture starts with the keys held now set aside and the save error cleared.
  rig.keys.set({{HotkeyToken::RightCtrl}});
  m.save_error = "x";
  m.open_select = 1;
  press(rig.state, "hotkey-capture");
  EXPECT_TRUE(m.capturing());
  EXPECT_FALSE(m.save_error);
  EXPECT_EQ(m.open_select, 2);
  EXPECT_EQ(m.capture.held, (std::vector<HotkeyToken>{{HotkeyToken::RightCtrl}}));
  rig.keys.set({{HotkeyToken::RightCtrl}, {HotkeyToken::LeftShift}});
  EXPECT_TRUE(m.capture_tick());
  EXPECT_TRUE(has_text(settings::overlay(rig.state), "Left Shift"));
  // A section press stops it; the sections keep the edits.
  press(rig.state, "set-geral");
  EXPECT_FALSE(m.capturing());
  EXPECT_EQ(m.hotkey, "Right Ctrl");
  EXPECT_FALSE(m.show_dictation_indicator);
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
}

TEST(SettingsDialog, DismissClosesTheListThenStopsTheCaptureThenCloses) {
  Open rig;
  Settings& m = rig.state.settings;
  m.open_select = 0;
  settings::dismiss(rig.state);
  EXPECT_EQ(m.open_select, 2);
  EXPECT_TRUE(rig.state.settings_open);
  m.capture.begin();
  settings::dismiss(rig.state);
  EXPECT_FALSE(m.capturing());
  EXPECT_TRUE(rig.state.settings_open);
  settings::dismiss(rig.state);
  EXPECT_FALSE(rig.state.settings_open);
  EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{true, false}));
  // The dialog is the modal element: it carries the dismiss handler.
  rig.state.open_settings();
  El root = settings::overlay(rig.state);
  const El* dialog = find(root, "settings-dialog");
  ASSERT_TRUE(dialog && dialog->handlers && dialog->handlers->dismiss);
}

TEST(SettingsDialog, EveryWayOutResumesTheHotkeys) {
  struct Case {
    const char* name;
    std::function<void(Open&)> leave;
  };
  const Case cases[] = {
      {"cancel", [](Open& r) { press(r.state, "set-cancel"); }},
      {"close button", [](Open& r) { press(r.state, "set-close"); }},
      {"dismiss: the list, the capture, the dialog",
       [](Open& r) {
         for (int i = 0; i < 3; ++i)
           settings::dismiss(r.state);
       }},
      {"close hook",
       [](Open& r) {
         Tx tx;
         close_hook(r.state, tx);
       }},
      {"a successful save",
       [](Open& r) {
         press(r.state, "set-save");
         r.state.drain();
       }},
      {"the onboarding",
       [](Open& r) {
         press(r.state, "btn-onboarding");
         EXPECT_EQ(r.state.onboarding_visible, Visibility::Shown);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open rig;
    rig.state.settings.capture.begin();
    rig.state.settings.open_select = 1;
    c.leave(rig);
    EXPECT_FALSE(rig.state.settings_open);
    EXPECT_FALSE(rig.state.settings.capturing());
    EXPECT_EQ(rig.state.settings.open_select, 2);
    EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{true, false}));
  }
  // A failed save keeps the dialog and the paused hotkeys.
  Open rig;
  rig.backend->save_failures.push_back("Disco cheio");
  press(rig.state, "set-save");
  rig.state.drain();
  EXPECT_TRUE(rig.state.settings_open);
  EXPECT_EQ(rig.state.settings.save_error, "Disco cheio");
  EXPECT_EQ(rig.backend->pauses(), (std::vector<bool>{true}));
}

TEST(SettingsDialog, DisconnectSignsOutAndGoesBackToTheFastStyle) {
  Open rig;
  rig.state.account = AccountState::SignedIn;
  rig.state.rules.mode = "formal";
  rig.state.settings.account_connected = true;
  rig.state.settings.section = SettingsSection::Account;
  press(rig.state, "btn-disconnect");
  EXPECT_FALSE(pressable(settings::overlay(rig.state), "btn-disconnect"));
  rig.state.drain();
  EXPECT_EQ(rig.state.account, AccountState::SignedOut);
  EXPECT_EQ(rig.state.rules.mode, "fast");
  EXPECT_FALSE(rig.state.settings.account_connected);
  El root = settings::overlay(rig.state);
  EXPECT_TRUE(has_text(root, "Nenhuma conta conectada"));
  EXPECT_TRUE(rig.state.settings_open);
}

}  // namespace settings_dialog_test
}  // namespace vorlane::views
