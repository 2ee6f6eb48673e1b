// The dictionary page: the model's operations, the term grid and the word dialog.
#include "apps/desktop/views/dictionary.h"

#include <algorithm>
#include <span>
#include <utility>

#include "apps/desktop/shell/requests.h"
#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "base/unicode.h"
#include "base/unicode_char.h"
#include "quon/element/handlers.h"
#include "quon/element/input_spec.h"
#include "quon/element/memo.h"
#include "quon/element/text_builders.h"

namespace vorlane::views {

namespace dictionary {

namespace {

// Calls `f` with each maximal run of characters without the White_Space property, in order.
template <class F>
void split_words(std::string_view text, F f) {
  const std::u32string points = base::decode_utf8(text);
  size_t start = 0;
  for (size_t i = 0; i <= points.size(); ++i) {
    if (i < points.size() && !base::is_white_space(points[i])) continue;
    if (i > start) f(std::u32string_view(points).substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

std::string normalize_word(std::string_view text) {
  std::string out;
  split_words(text, [&](std::u32string_view piece) {
    if (!out.empty()) out += ' ';
    out += base::encode_utf8(piece);
  });
  return out;
}

}  // namespace dictionary

namespace {

constexpr std::string_view kEmptyWord = "Digite uma palavra para salvar no dicionário.";
constexpr std::string_view kDuplicate = "Esta palavra já está no dicionário.";

}  // namespace

void Dictionary::open(const shell::Services& services) {
  shell::requests::load_settings(services, shell::SettingsTarget::Dictionary);
}

void Dictionary::on_loaded(const shell::Result<api::SettingsState>& state) {
  loading = false;
  if (!state) {
    load_error = state.error();
    return;
  }
  terms = state->snapshot.dictionary_terms;
}

void Dictionary::on_saved(uint64_t seq, const shell::Result<api::SettingsState>& result) {
  if (seq != save_seq) return;  // a newer save decides
  if (!result) {
    if (backup) terms = std::move(*backup);
    backup.reset();
    message = result.error();
    return;
  }
  terms = result->snapshot.dictionary_terms;
  backup.reset();
}

void Dictionary::save_word(const shell::Services& services) {
  if (!dialog_open) return;
  const std::string word = dictionary::normalize_word(input.text);
  if (word.empty()) {
    message = std::string(kEmptyWord);
    return;
  }
  std::vector<std::string> current = terms.value_or(std::vector<std::string>{});
  const std::string lower = base::to_lower(word);
  const bool duplicate = std::ranges::any_of(current, [&](const std::string& t) {
    return !(editing && t == *editing) && base::to_lower(t) == lower;
  });
  if (duplicate) {
    message = std::string(kDuplicate);
    return;
  }
  if (editing) {
    for (std::string& t : current)
      if (t == *editing) t = word;
  } else {
    current.push_back(word);
  }
  persist_terms(std::move(current), services);
  close_dialog();
}

void Dictionary::persist_terms(std::vector<std::string> list, const shell::Services& services) {
  if (!terms) return;
  backup = terms;
  message.reset();
  terms = list;
  ++save_seq;
  shell::SettingsPatch patch;
  patch.dictionary_terms = std::move(list);
  services.save(shell::SaveOrigin{shell::SaveOrigin::Dictionary{save_seq}}, std::move(patch));
}

void Dictionary::delete_term(std::string_view term, const shell::Services& services) {
  std::vector<std::string> list = terms.value_or(std::vector<std::string>{});
  std::erase(list, term);
  persist_terms(std::move(list), services);
}

void Dictionary::add_word() {
  message.reset();
  editing.reset();
  input = quon::edit::TextEdit();
  input.focused = true;
  dialog_open = true;
}

void Dictionary::edit_word(std::string_view word) {
  message.reset();
  editing = std::string(word);
  input = quon::edit::TextEdit(word);
  input.focused = true;
  dialog_open = true;
}

void Dictionary::close_dialog() {
  dialog_open = false;
  editing.reset();
  input = quon::edit::TextEdit();
}

namespace dictionary {

namespace {

namespace el = quon::element::el;
namespace palette = widgets::palette;
namespace icons = widgets::icons;
using quon::edit::TextEdit;
using quon::element::Color;
using quon::element::Tx;
using quon::element::color::oklch;
using widgets::El;
using widgets::flex::font;

El add_button(std::string_view key, std::string_view label) {
  widgets::Btn b = widgets::Btn::primary(key, label);
  b.icon = &icons::PLUS;
  return widgets::keys::control(
      std::move(b).build().on_press([](State& s, Tx&) { s.dictionary.add_word(); }));
}

El term_card(size_t index, const std::string& term) {
  const auto icon_button = [](std::string_view key, std::string_view label,
                              const widgets::Icon& icon) {
    return widgets::flex::content_center(widgets::flex::items_center(el::row()))
        .key(key)
        .label(label)
        .size(28, 28)
        .rounded(14)
        .hover_bg(palette::at(palette::control(), 0.6f))
        .cursor_pointer()
        .child(el::icon(icon, 14).color(palette::text_muted()));
  };
  El edit = widgets::keys::control(
      icon_button("dict-edit", "Editar", icons::PENCIL).on_press([term](State& s, Tx&) {
        s.dictionary.edit_word(term);
      }));
  El del = widgets::keys::control(
      icon_button("dict-del", "Excluir", icons::TRASH_2).on_press([term](State& s, Tx&) {
        s.dictionary.delete_term(term, s.services);
      }));
  // The buttons show only while the pointer is over the card or the keyboard focus is on one.
  El buttons = el::row().gap(2).group_opacity(0, 1).child(std::move(edit)).child(std::move(del));
  return widgets::flex::items_center(el::row())
      .key("term" + std::to_string(index))
      .w_full()
      .min_h(44)
      .px(12)
      .py(10)
      .gap(8)
      .rounded(12)
      .bg(palette::card())
      .hover_bg(palette::at(palette::control(), 0.5f))
      .child(el::text(term)
                 .font(font(14, 500, 19.25f))
                 .color(palette::text())
                 .single_line()
                 .truncate()
                 .grow(1)
                 .min_w(0))
      .child(std::move(buttons));
}

// A line of the grid: the index of its first term and its terms, at most three.
using GridLine = std::pair<size_t, std::span<const std::string>>;

El grid_line(const GridLine& line) {
  El row = el::row().w_full().gap(8);
  // Equal columns: every cell grows from nothing; the last line is filled with empty cells.
  for (size_t k = 0; k < 3; ++k) {
    El cell = el::col().grow(1).min_w(0);
    if (k < line.second.size())
      cell = std::move(cell).child(term_card(line.first + k, line.second[k]));
    row = std::move(row).child(std::move(cell));
  }
  return row;
}

// Each line is memoised by its terms: a changed or added word builds only its line again.
El term_grid(const std::vector<std::string>& terms) {
  std::vector<GridLine> lines;
  for (size_t first = 0; first < terms.size(); first += 3)
    lines.emplace_back(first,
                       std::span(terms).subspan(first, std::min<size_t>(3, terms.size() - first)));
  return el::col().w_full().gap(8).keyed_rows(
      lines, [](const GridLine& l) { return "term-line" + std::to_string(l.first); }, grid_line);
}

El empty_state() {
  return widgets::flex::items_center(el::col())
      .w_full()
      .px(16)
      .py(40)
      .rounded(12)
      .bg(palette::card())
      .child(el::text("Nenhuma palavra ainda").font(font(14, 500, 20)).color(palette::text()))
      .child(el::col().h(4))
      .child(el::text("Adicione nomes e termos incomuns para o Vorlane preferir essas grafias.")
                 .font(font(12, 400, 16.5f))
                 .color(palette::text_muted())
                 .wrap()
                 .max_w(384))
      .child(el::col().h(16))
      .child(add_button("dict-add-empty", "Adicionar palavra"));
}

}  // namespace

El view(const Dictionary& model, float spinner) {
  if (model.loading)
    return el::col()
        .key("dictionary")
        .mt(48)
        .child(widgets::status_line(icons::LOADER, "Carregando dicionário…", palette::text_muted(),
                                    spinner));
  if (model.load_error)
    return el::col()
        .key("dictionary")
        .mt(48)
        .child(widgets::status_line(icons::CIRCLE_ALERT, *model.load_error, palette::danger(), {}));
  El page = el::col().key("dictionary").w_full().mt(8).gap(20);
  if (model.message && !model.dialog_open)
    page = std::move(page).child(widgets::alert(*model.message));
  page = std::move(page).child(
      widgets::flex::space_between(el::row())
          .w_full()
          .gap(12)
          .child(widgets::page_header("Dicionário",
                                      "Nomes e termos que o Vorlane deve preferir na grafia."))
          .child(add_button("dict-add", "Adicionar")));
  if (model.terms && !model.terms->empty()) return std::move(page).child(term_grid(*model.terms));
  return std::move(page).child(empty_state());
}

El dialog(const Dictionary& model) {
  const auto close = [](State& s, Tx&) { s.dictionary.close_dialog(); };
  const bool focused = model.input.focused;
  const Color ring = oklch(0.556f, 0, 0);
  const Color none{0, 0, 0, 0};
  El field = el::text_input(model.input, font(14, 400, 20))
                 .key("dict-input")
                 .label("Palavra")
                 .w_full()
                 .h_full()
                 .color(palette::text())
                 .placeholder("silva", palette::text_muted())
                 .bind([](State& s) -> TextEdit& { return s.dictionary.input; })
                 .on_submit([](State& s, Tx&) { s.dictionary.save_word(s.services); });
  field.input->single_line = 1;
  El box = widgets::flex::items_center(el::row())
               .h(36)
               .w_full()
               .px(12)
               .rounded(8)
               .bg(palette::white(0.05f))
               .border(focused ? ring : none, 1)
               .outline(focused ? ring : none, 3, 3)
               .child(std::move(field));
  El field_block = el::col().px(20).pb(16).gap(8).child(
      el::text("Palavra").font(font(14, 500, 20)).color(palette::text()));
  field_block = std::move(field_block).child(std::move(box));
  if (model.message)
    field_block =
        std::move(field_block)
            .child(
                el::text(*model.message).font(font(12, 400, 16)).color(palette::danger()).wrap());

  const bool can_save = !normalize_word(model.input.text).empty();
  widgets::Btn save = model.editing ? widgets::Btn::primary("dict-save", "Salvar")
                                    : widgets::Btn::primary("dict-save", "Adicionar");
  if (!model.editing) save.icon = &icons::PLUS;
  save.enabled = can_save;
  El save_button = std::move(save).build().disable(!can_save);
  if (can_save)
    save_button = widgets::keys::control(
        std::move(save_button).on_press([](State& s, Tx&) { s.dictionary.save_word(s.services); }));
  El footer = el::row()
                  .px(20)
                  .py(12)
                  .gap(8)
                  .child(el::col().grow(1))
                  .child(widgets::keys::control(
                      widgets::Btn::outline("dict-cancel", "Cancelar").build().on_press(close)))
                  .child(std::move(save_button));

  El header = el::col()
                  .pl(20)
                  .pt(20)
                  .pr(56)
                  .pb(12)
                  .gap(6)
                  .child(el::text(model.editing ? "Editar palavra" : "Adicionar palavra")
                             .font(font(16, 600, 24, -0.4f))
                             .color(palette::text()))
                  .child(el::text("Nomes e termos que o Vorlane deve preferir na grafia.")
                             .font(font(12, 400, 16.5f))
                             .color(palette::text_muted())
                             .wrap());
  El close_button = widgets::flex::content_center(widgets::flex::items_center(el::row()))
                        .key("dict-close")
                        .label("Fechar")
                        .absolute(400, 16)
                        .size(28, 28)
                        .rounded(14)
                        .cursor_pointer()
                        .child(el::icon(icons::X, 14).color(palette::text_muted()))
                        .on_press(close);
  close_button = widgets::keys::control(std::move(close_button));
  El card = el::col()
                .key("dict-dialog")
                .a11y_role("dialog")
                .label(model.editing ? "Editar palavra" : "Adicionar palavra")
                .w(448)
                .clip_rounded(18)
                .bg(oklch(0.18f, 0.004f, 240))
                .border(palette::hairline(), 1)
                .shadow(Color{0, 0, 0, 0.45f}, 48, 24)
                .dismiss(close, false)
                .child(std::move(header))
                .child(std::move(field_block))
                .child(std::move(footer))
                .child(std::move(close_button));
  return widgets::flex::content_center(widgets::flex::items_center(el::col()))
      .key("dict-overlay")
      .absolute(0, 0)
      .w_full()
      .h_full()
      .bg(Color{0, 0, 0, 0.3f})
      .backdrop_blur(4)
      .child(std::move(card));
}

}  // namespace dictionary

}  // namespace vorlane::views
