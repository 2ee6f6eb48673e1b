// The settings dialog's element tree and its handlers.
#include "apps/desktop/views/settings_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/shell/updates.h"
#include "apps/desktop/views/rows.h"
#include "apps/desktop/views/swaps.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::views::settings {

namespace settings_dialog {

namespace el = quon::element::el;
namespace flex = widgets::flex;
namespace icons = widgets::icons;
namespace palette = widgets::palette;
using quon::element::KeyEvent;
using quon::element::Tx;
using quon::element::color::oklch;
using widgets::Btn;
using widgets::BtnKind;
using widgets::El;
using U = UpdateStatus;

// Children packed at the end of the main axis.
El content_end(El e) {
  namespace engine = quon::layout::engine;
  e.style.modify_cold(
      [](engine::Style& s) { s.justify_content = engine::Alignment{engine::Align::FlexEnd}; });
  return e;
}

El column(float gap) {
  return el::col().w_full().gap(gap);
}

bool ready(const Settings& m) {
  return m.loaded && !m.load_error;
}

El update_button(const Settings& m, float spinner) {
  if (m.update.is<U::Available>()) {
    Btn b = Btn::primary("btn-update-install", "Instalar e reiniciar");
    b.small = true;
    b.icon = &icons::DOWNLOAD;
    b.enabled = ready(m);
    El e = std::move(b).build();
    if (!ready(m)) return e;
    return widgets::keys::control(std::move(e).on_press([](State& s, Tx&) {
      if (!s.settings.update.is<U::Available>()) return;
      s.settings.update.value = U::Installing{};
      shell::updates::install(s.services);
    }));
  }
  if (m.update.is<U::Installing>()) {
    Btn b = Btn::outline("btn-update", "Instalando…");
    b.small = true;
    b.enabled = false;
    b.spinner = spinner;
    return std::move(b).build();
  }
  const bool checking = m.update.is<U::Checking>();
  Btn b = Btn::outline("btn-update", "Verificar atualizações");
  b.small = true;
  b.icon = &icons::DOWNLOAD;
  if (checking) b.spinner = spinner;
  b.enabled = !checking && ready(m);
  const bool enabled = b.enabled;
  El e = std::move(b).build();
  if (!enabled) return e;
  return widgets::keys::control(std::move(e).on_press([](State& s, Tx&) {
    if (s.settings.update.is<U::Checking>() || s.settings.update.is<U::Installing>()) return;
    s.settings.update.value = U::Checking{};
    shell::updates::check(s.services, /*manual=*/true);
  }));
}

El permissions_button(const Settings& m, float spinner) {
  Btn b{.key = "btn-perms", .label = "Reparar permissões"};
  b.small = true;
  b.kind = BtnKind::Outline;
  if (m.repairing) b.spinner = spinner;
  b.enabled = !m.repairing && !m.loading;
  const bool enabled = b.enabled;
  El e = std::move(b).build();
  if (!enabled) return e;
  return widgets::keys::control(std::move(e).on_press([](State& s, Tx&) {
    if (!s.settings.repairing) s.settings.repair_permissions(s.services);
  }));
}

El general(const Settings& m, float spinner) {
  std::vector<El> switches;
  switches.push_back(widgets::switch_row(
      "sw-start", "Iniciar com o sistema", "Abre o app ao iniciar a sessão.", m.start_at_login,
      [](State& s, Tx&) { s.settings.start_at_login = !s.settings.start_at_login; }));
  switches.push_back(widgets::switch_row(
      "sw-indicator", "Indicador de ditação", "Mostra o indicador flutuante ao ditar e processar.",
      m.show_dictation_indicator, [](State& s, Tx&) {
        s.settings.show_dictation_indicator = !s.settings.show_dictation_indicator;
      }));
  switches.push_back(widgets::switch_row(
      "sw-dock", "Manter no Dock ao fechar",
      "Ao fechar a janela, o Vorlane continua no Dock. Desligado, fica só na barra de menus.",
      m.keep_in_dock_on_close,
      [](State& s, Tx&) { s.settings.keep_in_dock_on_close = !s.settings.keep_in_dock_on_close; }));

  std::vector<El> updates;
  updates.push_back(widgets::label_block(
      "Atualizações", widgets::desc("Verifica se há uma versão mais nova do Vorlane.")));
  El buttons =
      el::row().gaps(8, 8).child(update_button(m, spinner)).child(permissions_button(m, spinner));
  buttons.style.modify_cold(
      [](quon::layout::engine::Style& s) { s.flex_wrap = quon::layout::engine::FlexWrap::Wrap; });
  updates.push_back(std::move(buttons));
  if (auto status = update_status_text(m.update)) updates.push_back(widgets::desc(*status));
  if (m.message) updates.push_back(widgets::desc(*m.message));

  Btn again{.key = "btn-onboarding", .label = "Repetir onboarding"};
  again.small = true;
  again.kind = BtnKind::Outline;
  std::vector<El> onboarding;
  onboarding.push_back(widgets::label_block(
      "Onboarding", widgets::desc("Refaz o fluxo inicial (modelo, microfone e atalho).")));
  onboarding.push_back(
      el::row().child(widgets::keys::control(std::move(again).build().on_press([](State& s, Tx&) {
        close(s);
        s.onboarding_visible = Visibility::Shown;
        s.onboarding.open(s.services);
      }))));

  return column(20)
      .child(widgets::heading("Geral", "Comportamento do app no dia a dia."))
      .child(widgets::divided(std::move(switches)))
      .child(widgets::card(std::move(updates)))
      .child(widgets::card(std::move(onboarding)));
}

El audio(const Settings& m) {
  const auto at = std::ranges::find(m.devices, m.mic_device);
  const size_t selected = at == m.devices.end() ? 0 : size_t(at - m.devices.begin()) + 1;
  El field = widgets::select_field(
      "sel-mic", mic_choices(m.devices), selected, m.open_select == 0, /*muted_first=*/true,
      [](State& s, Tx&) { s.settings.open_select = s.settings.open_select == 0 ? 2 : 0; },
      widgets::on_pick([](State& s, size_t i) {
        Settings& st = s.settings;
        st.mic_device = i >= 1 && i <= st.devices.size() ? st.devices[i - 1] : std::string();
        st.open_select = 2;
      }));
  El row =
      flex::space_between(flex::items_center(el::row().w_full().gap(12)))
          .child(widgets::label_block("Dispositivo de entrada",
                                      widgets::desc("Escolha o microfone padrão para o Vorlane.")))
          .child(el::col().w(240).child(std::move(field)));
  return column(20)
      .child(widgets::heading("Áudio", "Microfone usado no ditado."))
      .child(
          el::col().w_full().px(14).py(12).rounded(14).bg(palette::card()).child(std::move(row)));
}

El hint_text(std::string_view text, float weight, Color colour) {
  return el::text(text).font(flex::font(12, weight, 16.5f)).color(colour);
}

El shortcuts(const Settings& m) {
  El hint = flex::items_center(el::row().gap(3.5f))
                .child(hint_text("No Mac, recomendamos a tecla", 400, palette::text_muted()))
                .child(hint_text("Right Option", 500, palette::at(palette::text(), 0.8f)))
                .child(hint_text("(Option direito).", 400, palette::text_muted()));
  El mode = widgets::select_field(
      "sel-mode", {"Segurar", "Alternar"}, m.hotkey_mode == "toggle" ? 1 : 0, m.open_select == 1,
      /*muted_first=*/false,
      [](State& s, Tx&) { s.settings.open_select = s.settings.open_select == 1 ? 2 : 1; },
      widgets::on_pick([](State& s, size_t i) {
        s.settings.hotkey_mode = i == 1 ? "toggle" : "hold";
        s.settings.open_select = 2;
      }));
  std::string shown = m.hotkey;
  if (m.capturing()) shown = m.capture.text().value_or("Pressione as teclas…");
  El capture_field =
      flex::items_center(el::row().key("hotkey-capture").grow(1).min_w(0).h(36).px(12))
          .label("Atalho de ativação")
          .rounded(14)
          .border(palette::hairline(), 1)
          .hover_bg(palette::at(palette::control(), 0.5f))
          .cursor_pointer()
          .on_press([](State& s, Tx&) {
            Settings& st = s.settings;
            st.open_select = 2;
            st.save_error.reset();
            st.capture.begin();
          })
          .child(el::text(capture::pretty_hotkey_label(shown))
                     .font(flex::font(14, 400, 20))
                     .color(palette::text()));
  capture_field = widgets::keys::control(std::move(capture_field));
  std::vector<El> card;
  card.push_back(widgets::label_block("Atalho de ativação", std::move(hint)));
  card.push_back(el::row()
                     .w_full()
                     .gap(8)
                     .child(el::col().w(150).child(std::move(mode)))
                     .child(std::move(capture_field)));
  return column(20)
      .child(widgets::heading("Atalhos", "Como e com qual tecla o ditado é ativado."))
      .child(widgets::card(std::move(card)));
}

El account(const Settings& m, float spinner) {
  std::vector<El> card;
  if (m.account_connected) {
    card.push_back(widgets::label_block(
        "Conta conectada",
        widgets::desc("Você pode desconectar para trocar de conta neste dispositivo.")));
    Btn b{.key = "btn-disconnect", .label = "Desconectar conta"};
    b.small = true;
    b.kind = BtnKind::Outline;
    b.color = palette::danger();
    if (m.disconnecting) b.spinner = spinner;
    b.enabled = !m.loading && !m.disconnecting && !m.saving;
    const bool enabled = b.enabled;
    El e = std::move(b).build();
    if (enabled)
      e = widgets::keys::control(
          std::move(e).on_press([](State& s, Tx&) { s.settings.disconnect(s.services); }));
    card.push_back(el::row().child(std::move(e)));
  } else {
    card.push_back(widgets::label_block(
        "Nenhuma conta conectada",
        widgets::desc("Use Conectar-se na barra lateral do app para vincular sua conta.")));
  }
  return column(20)
      .child(widgets::heading("Conta", "Sessão vinculada a este computador."))
      .child(widgets::card(std::move(card)));
}

El status_box(El line) {
  return flex::content_center(flex::items_center(el::row().key("set-status").w_full().h(192)))
      .transition(crossfade())
      .child(std::move(line));
}

El body(const Settings& m, float spinner) {
  if (m.loading && !m.load_error)
    return status_box(widgets::status_line(icons::LOADER, "Carregando configurações…",
                                           palette::text_muted(), spinner));
  if (m.load_error)
    return status_box(
        widgets::status_line(icons::CIRCLE_ALERT, *m.load_error, palette::danger(), std::nullopt));
  El out = column(20).grow(1);  // down to the bottom of the viewport-filling column around it
  if (m.save_error) out = std::move(out).child(widgets::alert(*m.save_error));
  // Each section is an element of its own: the one left fades out where it was as the next
  // fades in, instead of its rows being reshaped into the next one's.
  switch (m.section) {
    case SettingsSection::General:
      return std::move(out).child(general(m, spinner).key("section-geral").transition(crossfade()));
    case SettingsSection::Audio:
      return std::move(out).child(audio(m).key("section-audio").transition(crossfade()));
    case SettingsSection::Shortcuts:
      return std::move(out).child(shortcuts(m).key("section-atalhos").transition(crossfade()));
    case SettingsSection::Account:
      return std::move(out).child(account(m, spinner).key("section-conta").transition(crossfade()));
  }
  return out;
}

El footer(const Settings& m, float spinner) {
  Btn cancel{.key = "set-cancel", .label = "Cancelar"};
  cancel.small = true;
  cancel.kind = BtnKind::Ghost;
  cancel.enabled = !m.saving;
  El cancel_el = std::move(cancel).build();
  if (!m.saving)
    cancel_el =
        widgets::keys::control(std::move(cancel_el).on_press([](State& s, Tx&) { close(s); }));

  Btn save{.key = "set-save", .label = "Salvar alterações"};
  save.small = true;
  save.kind = BtnKind::Primary;
  if (m.saving) save.spinner = spinner;
  save.enabled = !m.saving && !m.loading && !m.load_error;
  const bool enabled = save.enabled;
  El save_el = std::move(save).build();
  if (enabled)
    save_el = widgets::keys::control(
        std::move(save_el).on_press([](State& s, Tx&) { s.settings.save(s.services); }));
  return content_end(flex::items_center(el::row().w_full().px(24).py(12).gap(8)))
      .child(std::move(cancel_el))
      .child(std::move(save_el));
}

El sidebar(const Settings& m) {
  static const std::vector<SectionItem> kSections = {
      {"set-geral", "Geral", &icons::SLIDERS_HORIZONTAL, SettingsSection::General},
      {"set-audio", "Áudio", &icons::MIC, SettingsSection::Audio},
      {"set-atalhos", "Atalhos", &icons::KEYBOARD, SettingsSection::Shortcuts},
      {"set-conta", "Conta", &icons::USER_ROUND, SettingsSection::Account},
  };
  std::vector<El> rows;
  section_rows(rows, m, kSections);
  return widgets::keys::group(el::col().key("set-sections"), "tablist")
      .w(176)
      .px(10)
      .pt(20)
      .pb(12)
      .gap(2)
      .children(std::move(rows));
}

bool key_down(State& s, const KeyEvent& key, Tx&) {
  return capture_key(s, key);
}

bool key_up(State& s, const KeyEvent& key, Tx&) {
  return capture_key_up(s, key);
}

}  // namespace settings_dialog

void close(State& s) {
  if (s.settings_open) s.open_settings();
}

void dismiss(State& s) {
  Settings& m = s.settings;
  if (m.open_select != 2) {
    m.open_select = 2;
  } else if (!m.capturing()) {
    close(s);
  } else {
    m.capture.cancel();
  }
}

El overlay(const State& state) {
  using namespace settings_dialog;
  const Settings& m = state.settings;
  const float spinner = widgets::spinner_angle(state.now);
  El scroll_area =
      el::col()
          .key("set-scroll")
          .w_full()
          .grow(1)
          .min_h(0)
          .scroll()
          .child(fills_viewport(el::col().w_full().px(24).py(20)).child(body(m, spinner)));
  // An open list is modal, but the controls after it in the tree stay in its scope: they are
  // set aside (out of reach, hidden from assistive clients) until it closes.
  const bool list_open = m.open_select != 2;
  El pane = el::col()
                .grow(1)
                .min_w(0)
                .min_h(0)
                .child(std::move(scroll_area))
                .child(widgets::keys::set_aside(footer(m, spinner), list_open));
  El close_button =
      widgets::round_icon_button("set-close", "Fechar", icons::X, palette::control(),
                                 palette::text_muted(), 32, 14, [](State& s, Tx&) { close(s); })
          .pin(std::nullopt, 16, 16, std::nullopt);
  close_button = widgets::keys::set_aside(std::move(close_button), list_open);
  El dialog =
      el::col()
          .key("settings-dialog")
          .a11y_role("dialog")
          .label("Configurações")
          .w_full()
          .max_w(832)
          .h_full()
          .max_h(576)
          .clip_rounded(18)
          .bg(oklch(0.18f, 0.004f, 240))
          .border(palette::at(palette::text(), 0.05f), 1)
          .shadow(Color{0, 0, 0, 0.45f}, 24, 48)
          .dismiss([](State& s, Tx&) { dismiss(s); }, false)
          .on_key(key_down)
          .on_key_up(key_up)
          .child(el::row().w_full().grow(1).min_h(0).child(sidebar(m)).child(std::move(pane)))
          .child(std::move(close_button));
  if (m.open_select != 2)
    dialog =
        std::move(dialog).child(el::col()
                                    .key("select-catcher")
                                    .a11y_hidden()
                                    .absolute(0, 0)
                                    .w_full()
                                    .h_full()
                                    .on_press([](State& s, Tx&) { s.settings.open_select = 2; }));
  return flex::content_center(flex::items_center(el::col()))
      .key("settings-overlay")
      .absolute(0, 0)
      .w_full()
      .h_full()
      .padding(16)
      .bg(Color{0, 0, 0, 0.3f})
      .backdrop_blur(4)
      .child(std::move(dialog));
}

}  // namespace vorlane::views::settings
