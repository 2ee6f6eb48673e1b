// The widget sheet: every widget of the application on one page (each button kind enabled and
// disabled, a switch on and off, a drop-down field open, every icon), and two small scenes: the
// four button kinds in fixed places ("buttons") and an open field under a press catcher
// ("catcher"). Triggers, picks and catcher presses print one line each on standard output, so a
// scripted run shows where its taps went.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/app/run.h"
#include "quon/element/text_builders.h"
#include "quon/tooling/window_choice.h"

namespace vorlane::widgets::sheet {
namespace {

namespace el = quon::element::el;
using quon::element::Tx;

enum class Page { Whole, Buttons, Catcher };

struct Sheet {
  Page page = Page::Whole;
  std::string open;  // the key of the open field, or empty
  size_t language = 0;
  size_t mic = 0;
  bool dock = true;
  bool login = false;
};

Sheet init() {
  return {};
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const Color kBackground = quon::element::color::oklch(0.13f, 0.004f, 240);

OnPick pick_into(size_t Sheet::*field, std::string key) {
  return on_pick([field, key](Sheet& s, size_t i) {
    s.*field = i;
    s.open.clear();
    say("pick " + key + " " + std::to_string(i));
  });
}

// Opens the field, or closes it when it is the open one.
auto toggle(std::string key) {
  return [key](Sheet& s, Tx&) {
    s.open = s.open == key ? std::string() : key;
    say((s.open.empty() ? "close " : "open ") + key);
  };
}

El buttons_block() {
  struct Kind {
    const char* key;
    const char* label;
    BtnKind kind;
    const quon::text::Icon* icon;
  };
  const Kind kinds[] = {
      {"primary", "Salvar", BtnKind::Primary, &icons::CHECK},
      {"secondary", "Cancelar", BtnKind::Secondary, &icons::X},
      {"outline", "Conectar", BtnKind::Outline, &icons::LINK_2},
      {"ghost", "Editar", BtnKind::Ghost, &icons::PENCIL},
      {"kind7", "Tipo 7", BtnKind(7), nullptr},
  };
  El block = el::col().gap(8);
  for (const Kind& k : kinds) {
    El row = el::row().gap(8);
    for (bool enabled : {true, false}) {
      Btn b{.key = std::string("btn-") + k.key + (enabled ? "" : "-off"),
            .label = k.label,
            .icon = k.icon,
            .enabled = enabled,
            .kind = k.kind};
      row = std::move(row).child(std::move(b).build());
    }
    block = std::move(block).child(std::move(row));
  }
  Btn spinning = Btn::primary("btn-busy", "Baixando");
  spinning.spinner = 0.7f;
  spinning.icon = &icons::DOWNLOAD;
  Btn small = Btn::outline("btn-small", "Pequeno");
  small.small = true;
  small.icon = &icons::PLUS;
  Btn coloured{.key = "btn-danger",
               .label = "Excluir",
               .icon = &icons::TRASH_2,
               .color = palette::danger(),
               .kind = BtnKind::Secondary};
  block = std::move(block).child(el::row()
                                     .gap(8)
                                     .child(std::move(spinning).build())
                                     .child(std::move(small).build())
                                     .child(std::move(coloured).build()));
  Btn wide = Btn::primary("btn-wide", "Largura total");
  wide.full_width = true;
  return std::move(block).child(std::move(wide).build());
}

El icons_block() {
  El block = el::col().gap(8);
  El row = el::row().gap(8);
  size_t n = 0;
  for (const quon::text::Icon* icon : icons::all()) {
    El tile = el::row()
                  .key(std::string("icon-") + std::string(icon->name))
                  .size(36, 36)
                  .rounded(10)
                  .bg(palette::card());
    tile = flex::content_center(flex::items_center(std::move(tile)));
    row = std::move(row).child(std::move(tile).child(el::icon(*icon, 24).color(palette::text())));
    if (++n % 13 == 0) {
      block = std::move(block).child(std::move(row));
      row = el::row().gap(8);
    }
  }
  return std::move(block).child(std::move(row));
}

const std::vector<std::string> kLanguages = {"Português", "English", "Español", "Français"};
const std::vector<std::string> kMics = {"Padrão do sistema", "Microfone USB", "Fone Bluetooth"};

El whole(const Sheet& s) {
  auto noop = [](Sheet&, Tx&) {};
  El left =
      el::col()
          .w(360)
          .gap(16)
          .child(page_header("Componentes",
                             "Cada peça da janela principal, como as páginas "
                             "a usam, em uma folha só."))
          .child(heading("Botões", "Cada tipo, ativo e inativo"))
          .child(buttons_block())
          .child(status_line(icons::MIC, "Carregando modelo", palette::text_muted(), 0.4f))
          .child(status_line(icons::CHECK, "Pronto para ditar", palette::accent(), std::nullopt))
          .child(alert("Não foi possível salvar as configurações agora."))
          .child(el::col()
                     .gap(4)
                     .child(nav_item("settings", "Configurações", icons::SETTINGS, true, noop))
                     .child(nav_item("nav-home", "Início", icons::HOUSE, false, noop)))
          .child(el::row()
                     .gap(8)
                     .child(round_icon_button("set-close", "Fechar", icons::X, palette::control(),
                                              palette::text(), 32, 16, noop))
                     .child(round_icon_button("dict-del", "Excluir", icons::TRASH_2,
                                              palette::at(palette::danger(), 0.15f),
                                              palette::danger(), 28, 14, noop)));
  std::vector<El> rows;
  rows.push_back(switch_row("sw-dock", "Manter no Dock", "O ícone fica no Dock ao fechar.", s.dock,
                            [](Sheet& st, Tx&) { st.dock = !st.dock; }));
  rows.push_back(switch_row("sw-login", "Abrir ao iniciar", "Começa com o sistema.", s.login,
                            [](Sheet& st, Tx&) { st.login = !st.login; }));
  rows.push_back(el::col().px(14).py(12).child(
      select_field("sel-mic", kMics, s.mic, s.open == "sel-mic", true, toggle("sel-mic"),
                   pick_into(&Sheet::mic, "sel-mic"))));
  rows.push_back(el::col()
                     .px(14)
                     .py(12)
                     .gap(8)
                     .child(heading("Idioma", "Para traduções"))
                     .child(select_field("sel-x", kLanguages, s.language, s.open == "sel-x", false,
                                         toggle("sel-x"), pick_into(&Sheet::language, "sel-x"))));
  std::vector<El> card_items;
  card_items.push_back(label_block("Conta", desc("Conecte uma conta para usar os estilos.")));
  card_items.push_back(divider(palette::hairline()));
  card_items.push_back(desc("Os estilos reescrevem o texto ditado antes de colar."));
  El right =
      el::col()
          .w(340)
          .gap(16)
          .child(card(std::move(card_items)))
          .child(select_list("sel-s", kLanguages, 2, 88, pick_into(&Sheet::language, "sel-s")))
          .child(select_list("sel-e", {}, 0, std::nullopt, OnPick()))
          .child(divided(std::move(rows)));
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .padding(24)
      .gap(24)
      .bg(kBackground)
      .child(el::row().gap(24).child(std::move(left)).child(std::move(right)))
      .child(icons_block());
}

// The four kinds in 104-point slots from (16, 16), 12 points apart.
El buttons(const Sheet&) {
  const std::pair<const char*, BtnKind> kinds[] = {{"btn-primary", BtnKind::Primary},
                                                   {"btn-secondary", BtnKind::Secondary},
                                                   {"btn-outline", BtnKind::Outline},
                                                   {"btn-ghost", BtnKind::Ghost}};
  El row = el::row().gap(12);
  for (const auto& [key, kind] : kinds)
    row = std::move(row).child(el::row().w(104).child(
        Btn{.key = key, .label = "Botão", .full_width = true, .kind = kind}.build()));
  return el::col().key("root").w_full().h_full().padding(16).bg(kBackground).child(std::move(row));
}

// An open field, then a catcher over the whole window, as the settings dialog stacks them.
El catcher(const Sheet& s) {
  El panel = el::col().w(240).padding(16).child(select_field("sel-c", kLanguages, s.language, true,
                                                             false, toggle("sel-c"),
                                                             pick_into(&Sheet::language, "sel-c")));
  El catcher =
      el::row().key("select-catcher").absolute(0, 0).w_full().h_full().on_press([](Sheet&, Tx&) {
        say("catcher");
      });
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .bg(kBackground)
      .child(std::move(panel))
      .child(std::move(catcher));
}

El view(const Sheet& s, quon::runtime::Cx&) {
  switch (s.page) {
    case Page::Buttons:
      return buttons(s);
    case Page::Catcher:
      return catcher(s);
    default:
      return whole(s);
  }
}

void open_scene(Sheet& s) {
  s.open = "sel-x";
}
void buttons_scene(Sheet& s) {
  s.page = Page::Buttons;
}
void catcher_scene(Sheet& s) {
  s.page = Page::Catcher;
}
const quon::app::Scene<Sheet> kScenes[] = {
    {"open", open_scene}, {"buttons", buttons_scene}, {"catcher", catcher_scene}};

std::vector<uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace
}  // namespace vorlane::widgets::sheet

int main() {
  using namespace vorlane::widgets::sheet;
  quon::tooling::register_app_id("dev.vorlane.widget-sheet");
  // The application's own font, Geist, in the three weights the widgets use.
  static const std::vector<uint8_t> files[] = {
      read(VORLANE_SOURCE_DIR "/.deps/fonts/Geist-Regular.ttf"),
      read(VORLANE_SOURCE_DIR "/.deps/fonts/Geist-Medium.ttf"),
      read(VORLANE_SOURCE_DIR "/.deps/fonts/Geist-SemiBold.ttf")};
  static const std::span<const uint8_t> fonts[] = {files[0], files[1], files[2]};
  for (const auto& f : files)
    if (f.empty()) {
      std::fputs("widget sheet: the Geist fonts are missing (run scripts/setup)\n", stderr);
      return 1;
    }
  quon::app::AppSpec<Sheet> spec;
  spec.title = "Widgets";
  spec.init = init;
  spec.view = view;
  spec.scenes = kScenes;
  spec.fonts = fonts;
  spec.families = {"Geist", "ui-monospace"};
  spec.size = {784, 900};
  quon::app::App<Sheet> app(spec);
  auto ran = std::move(app).run();
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
