// The styles page: the model's operations, the style rows and the translate pop-up.
#include "apps/desktop/views/styles.h"

#include <utility>

#include "apps/desktop/shell/requests.h"
#include "apps/desktop/views/state.h"
#include "apps/desktop/views/swaps.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/element/handlers.h"
#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"

namespace vorlane::views {

bool is_translate_style(std::string_view style) {
  return style.size() >= 10 && style.substr(0, 10) == "translate_";
}

void Rules::open(const shell::Services& services) {
  loading = true;
  load_error.reset();
  translate_open = false;
  shell::requests::load_settings(services, shell::SettingsTarget::Rules);
}

void Rules::on_loaded(const shell::Result<api::SettingsState>& state) {
  loading = false;
  if (!state) {
    load_error = state.error();
    return;
  }
  mode = state->snapshot.prompt_mode;
  if (is_translate_style(mode)) last_translate = mode;
}

bool Rules::select_style(std::string_view style, AccountState account,
                         const shell::Services& services) {
  translate_open = false;
  if (style != "fast" && account != AccountState::SignedIn) {
    save_error.reset();
    return true;
  }
  if (style == mode) return false;
  // While a save is pending, what is stored is still what that save started from: a failure
  // of this one must go back there, not to a style that may never have been stored.
  std::string shown = std::exchange(mode, std::string(style));
  if (!previous) previous = std::move(shown);
  if (is_translate_style(mode)) last_translate = mode;
  save_error.reset();
  ++seq;
  shell::SettingsPatch patch;
  patch.prompt_mode = mode;
  services.save(shell::SaveOrigin{shell::SaveOrigin::Rules{mode, seq}}, std::move(patch));
  return false;
}

void Rules::on_saved(uint64_t saved_seq, std::string_view style,
                     const shell::Result<api::SettingsState>& result) {
  if (saved_seq != seq) {
    // A later choice decides; saves are applied in order, so this one is what a failure of
    // the later one would leave stored.
    if (result && previous) previous = std::string(style);
    return;
  }
  if (result) {
    previous.reset();
    return;
  }
  std::optional<std::string> stored = std::exchange(previous, std::nullopt);
  if (mode == style && stored) {
    mode = std::move(*stored);
    if (is_translate_style(mode)) last_translate = mode;
  }
  save_error = result.error();
}

namespace rules {

namespace {

namespace el = quon::element::el;
namespace palette = widgets::palette;
namespace icons = widgets::icons;
using quon::element::Color;
using quon::element::Tx;
using widgets::El;
using widgets::flex::font;

struct StyleEntry {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  const widgets::Icon* icon;
};

const std::array<StyleEntry, 5>& style_table() {
  static const std::array<StyleEntry, 5> kTable{{
      {"fast", "Rápido", "Coloca o que você falou, sem reescrever.", &icons::ZAP},
      {"formal", "Formal", "Reescreve em tom formal e formata se parecer e-mail ou lista.",
       &icons::SCROLL_TEXT},
      {"casual", "Casual", "Mantém o que você falou, com limpeza leve e pontuação natural.",
       &icons::COFFEE},
      {"relaxado", "Relaxado", "Minúsculas, pouca pontuação e abreviações comuns.", &icons::MOON},
      {"yoda", "Yoda", "A ordem das palavras, muda.", &icons::QUOTE},
  }};
  return kTable;
}

void select(State& s, std::string_view style) {
  if (s.rules.select_style(style, s.account, s.services)) s.connect_account();
}

El style_tile(std::string key, bool selected, bool locked) {
  El tile = widgets::flex::items_center(el::row())
                .key(key)
                .w_full()
                .min_h(76)
                .px(14)
                .py(12)
                .gap(12)
                .rounded(14)
                .cursor_pointer();
  tile = selected
             ? std::move(tile).bg(palette::style_selected_fill())
             : std::move(tile).bg(palette::card()).hover_bg(palette::at(palette::control(), 0.6f));
  if (locked) tile = std::move(tile).alpha(0.8f);
  return tile;
}

El style_icon(const widgets::Icon& icon, bool selected) {
  return widgets::flex::content_center(widgets::flex::items_center(el::row()))
      .size(28, 28)
      .rounded(10)
      .bg(selected ? palette::at(palette::accent(), 0.15f) : palette::at(palette::control(), 0.7f))
      .child(el::icon(icon, 14).color(selected ? palette::style_selected_icon()
                                               : palette::text_muted()));
}

El style_badge(bool selected, bool locked) {
  if (selected)
    return widgets::flex::content_center(widgets::flex::items_center(el::row()))
        .size(24, 24)
        .rounded(12)
        .bg(palette::at(palette::accent(), 0.15f))
        .child(el::icon(icons::CHECK, 12).color(palette::style_selected_icon()));
  if (locked) return el::icon(icons::LOCK, 14).color(palette::at(palette::text_muted(), 0.7f));
  return el::col().size(0, 0);
}

// A text element whose text carries the given spans.
El text_with_spans(std::string_view text, std::vector<quon::text::Span> spans) {
  El e = el::text(text);
  e.text.make_mut().spans = std::move(spans);
  return e;
}

El title_text(std::string_view title) {
  return el::text(title).font(font(14, 600, 17.5f)).color(palette::text());
}

El desc_text(std::string_view desc, bool selected) {
  return el::text(desc)
      .font(font(12, 400, 16.5f))
      .color(selected ? palette::style_selected_desc() : palette::text_muted())
      .wrap();
}

// A style is a radio button that Tab reaches on its own: moving through the styles must not
// choose one, as choosing a locked style asks to connect the account.
El chosen_style(El tile, bool selected, std::string_view title) {
  return widgets::keys::control(std::move(tile).a11y_role("radio").label(title).selected(selected));
}

El style_row(const StyleEntry* style, bool selected, bool locked) {
  const StyleEntry& entry = *style;
  El tile = style_tile("style-" + std::string(entry.id), selected, locked)
                .on_press([id = std::string(entry.id)](State& s, Tx&) { select(s, id); });
  return chosen_style(std::move(tile), selected, entry.title)
      .child(style_icon(*entry.icon, selected))
      .child(el::col()
                 .grow(1)
                 .min_w(0)
                 .gap(4)
                 .child(title_text(entry.title))
                 .child(desc_text(entry.description, selected)))
      .child(style_badge(selected, locked));
}

// A row memoised by its entry and what it shows of the state: the choice and the account.
El memo_style_row(const std::string& mode, bool signed_in, const StyleEntry& entry) {
  const bool selected = entry.id == mode;
  const bool locked = !selected && entry.id != "fast" && !signed_in;
  return el::memo("style-" + std::string(entry.id), style_row, &entry, selected, locked);
}

El language_trigger(const Rules& model, bool selected) {
  const std::string_view label = translate_label(model.last_translate);
  const Color colour = selected ? palette::text() : palette::text_muted();
  quon::text::Span span;
  span.start = 0;
  span.end = uint32_t(label.size());
  const Color highlight = selected ? palette::at(palette::accent(), 0.5f)
                                   : quon::element::color::oklcha(1, 0, 0, 0.08f);
  span.background = quon::text::Color{highlight.r, highlight.g, highlight.b, highlight.a};
  return widgets::flex::items_center(el::row())
      .key("translate-trigger")
      .a11y_role("combobox")
      .label(label)
      .a11y_expanded(model.translate_open)
      .h(20)
      .gap(2)
      .cursor_pointer()
      .on_press([](State& s, Tx&) { s.rules.translate_open = !s.rules.translate_open; })
      .child(text_with_spans(label, {span})
                 .key(words_key(label))
                 .transition(crossfade())
                 .font(font(14, 600, 17.5f))
                 .color(colour))
      .child(el::icon(icons::CHEVRON_DOWN, 14).color(palette::at(colour, 0.7f)));
}

El translate_row(const Rules& model, bool signed_in) {
  const bool selected = is_translate_style(model.mode);
  const bool locked = !selected && !signed_in;
  El tile = style_tile("style-translate", selected, locked).on_press([](State& s, Tx&) {
    select(s, std::string(s.rules.last_translate));
  });
  return chosen_style(std::move(tile), selected,
                      "Traduzir para " + std::string(translate_label(model.last_translate)))
      .child(style_icon(icons::LANGUAGES, selected))
      .child(el::col()
                 .grow(1)
                 .min_w(0)
                 .gap(4)
                 .child(widgets::flex::items_center(el::row())
                            .gap(6)
                            .child(title_text("Traduzir para"))
                            .child(widgets::keys::control(language_trigger(model, selected))))
                 .child(desc_text("Traduz o ditado antes de colar.", selected)))
      .child(style_badge(selected, !signed_in));
}

}  // namespace

std::optional<size_t> translate_index(std::string_view style) {
  if (style.size() != 12) return std::nullopt;
  for (size_t i = 0; i < kTranslateLanguages.size(); ++i)
    if (kTranslateLanguages[i].first == style) return i;
  return std::nullopt;
}

std::string_view translate_label(std::string_view style) {
  return kTranslateLanguages[translate_index(style).value_or(0)].second;
}

std::vector<std::string> translate_choices() {
  std::vector<std::string> out;
  for (const auto& [id, label] : kTranslateLanguages)
    out.emplace_back(label);
  return out;
}

El view(const Rules& model, AccountState account, float spinner) {
  // The loader, the error line and the page are each an element of their own: the one that goes
  // fades out where it was as the next fades in, instead of being stretched into it.
  if (model.loading)
    return el::col()
        .key("styles-loading")
        .mt(48)
        .transition(crossfade())
        .child(widgets::status_line(icons::LOADER, "Carregando estilos…", palette::text_muted(),
                                    spinner));
  if (model.load_error)
    return el::col()
        .key("styles-error")
        .mt(48)
        .transition(crossfade())
        .child(widgets::status_line(icons::CIRCLE_ALERT, *model.load_error, palette::danger(), {}));
  const bool signed_in = account == AccountState::SignedIn;
  const auto& table = style_table();
  El list = el::col().w_full().gap(8);
  for (size_t i = 0; i < 4; ++i)
    list = std::move(list).child(memo_style_row(model.mode, signed_in, table[i]));
  list = std::move(list)
             .child(translate_row(model, signed_in))
             .child(memo_style_row(model.mode, signed_in, table[4]));
  El page = el::col()
                .w_full()
                .gap(16)
                .child(el::row().w_full().gap(12).child(widgets::page_header(
                    "Estilos de saída", "Como o texto volta depois que você solta o atalho.")))
                .child(std::move(list));
  El outer = el::col().key("styles").w_full().mt(8).gap(20).transition(crossfade());
  if (model.save_error) outer = std::move(outer).child(widgets::alert(*model.save_error));
  return std::move(outer).child(std::move(page));
}

std::vector<El> translate_popup(const Rules& model) {
  std::vector<El> out;
  if (!model.translate_open) return out;
  out.push_back(el::col()
                    .key("translate-catcher")
                    .a11y_hidden()
                    .absolute(0, 0)
                    .w_full()
                    .h_full()
                    .on_press([](State& s, Tx&) { s.rules.translate_open = false; }));
  auto pick = widgets::on_pick([](State& s, size_t index) {
    if (index >= kTranslateLanguages.size()) return;
    s.rules.last_translate = std::string(kTranslateLanguages[index].first);
    select(s, std::string(s.rules.last_translate));
  });
  El list = widgets::select_list("translate", translate_choices(),
                                 translate_index(model.last_translate).value_or(0), 288.0f,
                                 std::move(pick))
                .min_w(144)
                .anchor("translate-trigger", 6, /*below*/ 1, /*start*/ 0)
                .dismiss([](State& s, Tx&) { s.rules.translate_open = false; }, true);
  out.push_back(std::move(list));
  return out;
}

}  // namespace rules

}  // namespace vorlane::views
