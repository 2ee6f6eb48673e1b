// The main window's element tree.
#include "apps/desktop/views/window.h"

#include <optional>
#include <utility>
#include <vector>

#include "apps/desktop/views/home.h"
#include "apps/desktop/views/onboarding_view.h"
#include "apps/desktop/views/rows.h"
#include "apps/desktop/views/settings_dialog.h"
#include "apps/desktop/views/swaps.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::views {

namespace {

namespace el = quon::element::el;
namespace flex = widgets::flex;
namespace icons = widgets::icons;
namespace palette = widgets::palette;
using quon::element::Tx;
using quon::element::color::oklch;
using widgets::El;

El page_of(const State& s, quon::runtime::Cx& cx, float spinner) {
  switch (s.view) {
    case View::Home: {
      std::optional<float> width;
      if (auto rect = quon::runtime::frame::read_rect(cx, "main")) width = (*rect)[0] - 64;
      return home::view(s.home, width);
    }
    case View::Styles:
      return rules::view(s.rules, s.account, spinner);
    case View::Dictionary:
      return dictionary::view(s.dictionary, spinner);
  }
  return el::col();
}

El main_panel(El page) {
  El column = fills_viewport(el::col().w_full().max_w(1024).padding(32)).child(std::move(page));
  El centring = fills_viewport(flex::items_center(el::col().w_full())).child(std::move(column));
  El scroller = el::col().key("scroll").w_full().grow(1).scroll().child(std::move(centring));
  return el::col()
      .key("main")
      .grow(1)
      .min_w(0)
      .mt(10)
      .mr(10)
      .mb(10)
      .rounded(18)
      .clip_rounded(18)
      .bg(oklch(0.18f, 0.004f, 240))
      .shadow(Color{0, 0, 0, 0.35f}, 12, 32)
      .child(std::move(scroller));
}

El logo(const State& s) {
  El e = el::row().key("logo").size(90, 20);
  if (s.logo) e = std::move(e).pixels_fit(s.logo->pixels(), 0);
  return e;
}

El side_column(const State& s, float spinner) {
  static const std::vector<sidebar::PageItem> kPages = {
      {"nav-home", "Início", &icons::HOUSE, View::Home},
      {"nav-styles", "Estilos", &icons::SPARKLES, View::Styles},
      {"nav-dict", "Dicionário", &icons::BOOK_OPEN, View::Dictionary},
  };
  std::vector<El> rows;
  sidebar::nav_rows(rows, s, kPages);
  El top = el::col()
               .gap(20)
               .child(el::col().px(10).pt(2).child(logo(s)))
               .child(widgets::keys::group(el::col().key("nav"), "tablist")
                          .gap(2)
                          .children(std::move(rows)));

  El bottom = el::col().gap(8);
  if (s.toast)
    bottom = std::move(bottom).child(el::col().px(4).child(
        el::text(*s.toast).font(flex::font(12, 400, 16.5f)).color(palette::danger()).wrap()));
  bottom =
      std::move(bottom)
          .child(account_button(s, spinner))
          .child(widgets::divider(palette::at(palette::hairline(), 0.08f * 0.8f)))
          .child(widgets::nav_item("settings", "Configurações", icons::SETTINGS, s.settings_open,
                                   [](State& st, Tx&) { st.open_settings(); }));
  return flex::space_between(el::col().w(224).h_full().px(12).pt(48).pb(16))
      .child(std::move(top))
      .child(std::move(bottom));
}

El drag_strip() {
  El strip = el::row().absolute(0, 0).w_full().h(44);
  strip.titlebar_drag = true;
  return strip;
}

}  // namespace

El account_button(const State& s, float spinner) {
  widgets::Btn b;
  b.key = "cta";
  b.full_width = true;
  switch (s.account) {
    case AccountState::Unknown:
      b.label = "Conta";
      b.kind = widgets::BtnKind::Secondary;
      b.spinner = spinner;
      b.enabled = false;
      break;
    case AccountState::SignedOut:
      b.label = "Conectar-se";
      b.icon = &icons::LINK_2;
      b.kind = widgets::BtnKind::Primary;
      break;
    case AccountState::SignedIn:
      b.label = "Minha conta";
      b.icon = &icons::USER_ROUND;
      b.kind = widgets::BtnKind::Secondary;
      break;
  }
  if (s.pairing) {
    b.label = "Conectando…";
    b.spinner = spinner;
    b.enabled = false;
  }
  const bool enabled = b.enabled;
  const std::string_view label = b.label;
  El e = std::move(b).build();
  // The label, the button's last child, crossfades when the account or the pairing changes it.
  e.children_.back() = std::move(e.children_.back()).key(words_key(label)).transition(crossfade());
  if (!enabled) return e;
  return widgets::keys::control(
      std::move(e).on_press([](State& st, Tx&) { st.account_pressed(); }));
}

El window_view(const State& s, quon::runtime::Cx& cx) {
  const float spinner = widgets::spinner_angle(s.now);
  El page = page_of(s, cx, spinner);
  El panel = main_panel(std::move(page));
  El side = side_column(s, spinner);
  El root = el::row()
                .key("window")
                .w_full()
                .h_full()
                .bg(palette::window())
                .child(std::move(side))
                .child(std::move(panel))
                .on_key_up([](State& st, const quon::element::KeyEvent& key, Tx&) {
                  return capture_key_up(st, key);
                });
  if (s.onboarding_visible == Visibility::Shown)
    root = std::move(root).child(onboarding::view(s, cx));
  root = std::move(root).child(drag_strip());
  if (s.view == View::Styles) root = std::move(root).children(rules::translate_popup(s.rules));
  if (s.settings_open)
    root = std::move(root).child(settings::overlay(s));
  else if (s.view == View::Dictionary && s.dictionary.dialog_open)
    root = std::move(root).child(dictionary::dialog(s.dictionary));
  return root;
}

}  // namespace vorlane::views
