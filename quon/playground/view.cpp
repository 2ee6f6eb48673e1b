// The playground's widgets and icons.
#include "quon/playground/view.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"
#include "quon/layout/compact_style.h"

namespace quon::playground {
namespace playground_view {

namespace engine = layout::engine;
using layout::CompactStyle;

El aligned(El e, uint8_t CompactStyle::*inline_field, engine::Alignment engine::Style::*full,
           engine::Align keyword) {
  if (e.style.has_cold())
    e.style.modify_cold([&](engine::Style& s) { s.*full = engine::Alignment{keyword}; });
  else
    e.style.*inline_field = uint8_t(keyword);
  return e;
}

constexpr Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}

}  // namespace playground_view

namespace pv = playground_view;

// The markup around a body: the view box, and the SVG defaults (filled, not stroked) for what
// the body leaves unsaid.
#define QUON_PLAYGROUND_ICON(name, side, body)                                                     \
  view::IconRecord {                                                                               \
    name, body, side, text::Icon {                                                                 \
      name, "<svg viewBox=\"0 0 " #side " " #side "\" fill=\"currentColor\" stroke=\"none\">" body \
            "</svg>"                                                                               \
    }                                                                                              \
  }

const view::IconRecord view::CHEVRON_DOWN = QUON_PLAYGROUND_ICON(
    "playground-chevron-down", 16,
    "<path d=\"M5 6.75L8 9.75L11 6.75\" stroke=\"currentColor\" stroke-width=\"1.5\" "
    "fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>");
const view::IconRecord view::CHEVRON_LEFT = QUON_PLAYGROUND_ICON(
    "playground-chevron-left", 16,
    "<path d=\"M9.5 4L5.5 8L9.5 12\" stroke=\"currentColor\" stroke-width=\"1.5\" "
    "fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>");
const view::IconRecord view::CHEVRON_RIGHT = QUON_PLAYGROUND_ICON(
    "playground-chevron-right", 16,
    "<path d=\"M6.75 5L9.75 8L6.75 11\" stroke=\"currentColor\" stroke-width=\"1.5\" "
    "fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>");
const view::IconRecord view::SUN = QUON_PLAYGROUND_ICON(
    "playground-sun", 16,
    "<circle cx=\"8\" cy=\"8\" r=\"2.75\" stroke=\"currentColor\" stroke-width=\"1.5\" "
    "fill=\"none\"/><path d=\"M8 1.75V3M8 13V14.25M1.75 8H3M13 8H14.25M3.6 3.6L4.45 4.45M11.55 "
    "11.55L12.4 12.4M3.6 12.4L4.45 11.55M11.55 4.45L12.4 3.6\" stroke=\"currentColor\" "
    "stroke-width=\"1.5\" stroke-linecap=\"round\"/>");
const view::IconRecord view::GRID = QUON_PLAYGROUND_ICON(
    "playground-grid", 12,
    "<rect x=\"1\" y=\"1\" width=\"4\" height=\"4\" rx=\"1\" fill=\"currentColor\"/><rect "
    "x=\"7\" y=\"1\" width=\"4\" height=\"4\" rx=\"1\" fill=\"currentColor\"/><rect x=\"1\" "
    "y=\"7\" width=\"4\" height=\"4\" rx=\"1\" fill=\"currentColor\"/><rect x=\"7\" y=\"7\" "
    "width=\"4\" height=\"4\" rx=\"1\" fill=\"currentColor\"/>");
const view::IconRecord view::MOON = QUON_PLAYGROUND_ICON(
    "playground-moon", 16,
    "<path d=\"M13.25 9.5A5.5 5.5 0 0 1 6.5 2.75A5.5 5.5 0 1 0 13.25 9.5Z\" "
    "stroke=\"currentColor\" stroke-width=\"1.5\" fill=\"none\" stroke-linejoin=\"round\"/>");
const view::IconRecord view::MOTION = QUON_PLAYGROUND_ICON(
    "playground-motion", 16,
    "<circle cx=\"10\" cy=\"8\" r=\"3.25\" stroke=\"currentColor\" stroke-width=\"1.5\" "
    "fill=\"none\"/><path d=\"M1.75 5.5H4.5M1.25 8H4M1.75 10.5H4.5\" stroke=\"currentColor\" "
    "stroke-width=\"1.5\" stroke-linecap=\"round\"/>");

#undef QUON_PLAYGROUND_ICON

std::span<const view::IconRecord* const> view::icons() {
  static const IconRecord* const kAll[] = {&CHEVRON_DOWN, &CHEVRON_LEFT, &CHEVRON_RIGHT, &SUN,
                                           &GRID,         &MOON,         &MOTION};
  return kAll;
}

text::Font view::font(float size, float weight) {
  text::Font f;
  f.size = size;
  f.weight = weight;
  return f;
}

El view::items_center(El e) {
  return pv::aligned(std::move(e), &pv::CompactStyle::align_items, &pv::engine::Style::align_items,
                     pv::engine::Align::Center);
}

El view::content_center(El e) {
  return pv::aligned(std::move(e), &pv::CompactStyle::justify_content,
                     &pv::engine::Style::justify_content, pv::engine::Align::Center);
}

El view::space_between(El e) {
  return pv::aligned(std::move(e), &pv::CompactStyle::justify_content,
                     &pv::engine::Style::justify_content, pv::engine::Align::SpaceBetween);
}

El view::centred(El e) {
  return content_center(items_center(std::move(e)));
}

El view::on_press_any(El e, element::Fn<void(States, Tx&)> f) {
  e.handlers_mut().on_press = std::move(f);
  e.apply_role_rule();
  return e;
}

El view::queues(El e, Request request) {
  return on_press_any(std::move(e), element::Fn<void(States, Tx&)>([request](States, Tx& tx) {
                        tx.playground_requests.push_back(request);
                      }));
}

El view::icon_button(const tok::Theme& theme, std::string_view key, const IconRecord& icon,
                     std::string_view label, bool active, bool dark, Request request) {
  El b = centred(el::row().key(key).size(24, 24).rounded(6));
  if (active) {
    const Color fill = dark ? theme[kFillStrong] : theme[kFill];
    b = std::move(b).bg(fill).hover_bg(fill);
  } else {
    b = std::move(b).hover_bg(theme[kHover]);
  }
  b.visual_mut().press_fill = theme[kPress];
  b = std::move(b).child(el::icon(icon.icon, 16).color(active ? theme[kText] : theme[kMuted]));
  b.role = element::role::kButton;
  return queues(std::move(b).label(label).tooltip(label), std::move(request));
}

El view::keycap(const tok::Theme& theme, std::string_view label) {
  return centred(el::row().key("cap").h(20).min_w(22).px(6).rounded(4).bg(theme[kFill]))
      .child(el::text(label).font(font(12, 500)).color(theme[kText]));
}

El view::worded(std::string_view words) {
  std::string key;
  for (const char c : words)
    if (c == '/')
      key += "\u2215";
    else
      key.push_back(c);
  return el::text(words).key(key);
}

std::string view::utf8(char32_t c) {
  std::string out;
  const uint32_t v = c;
  if (v < 0x80) {
    out.push_back(char(v));
  } else if (v < 0x800) {
    out.push_back(char(0xC0 | (v >> 6)));
    out.push_back(char(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(char(0xE0 | (v >> 12)));
    out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(char(0x80 | (v & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (v >> 18)));
    out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(char(0x80 | (v & 0x3F)));
  }
  return out;
}

std::string view::cap(char32_t c) {
  if (c == U' ') return "Space";
  if (c >= U'a' && c <= U'z') return std::string(1, char('A' + (c - U'a')));
  return utf8(c);
}

std::string view::keycaps(const element::Shortcut& shortcut) {
  std::string out;
  for (const std::string& g : shortcut.menu_keycaps())
    out += g;
  return out;
}

namespace playground_view {

// A row of a variant or trigger list: 28 high, focusable, highlighted in the accent.
El list_row(const RowLook& look, std::string key, std::string_view cap_text, std::string_view label,
            Color ink) {
  El row = view::items_center(el::row().key(key).w_full().h(28).px(4).gap(8).rounded(8));
  row.visual_mut().press_fill = look.theme[kPress];
  row = std::move(row)
            .focusable(true)
            .focus_highlight(with_alpha(look.accent, 0.2f))
            .child(view::keycap(look.theme, cap_text))
            .child(view::worded(label).font(view::font(13, 400)).color(ink).truncate_with(0));
  row.role = element::role::kButton;
  return std::move(row).label(label);
}

}  // namespace playground_view

void variant_rows(const RowLook& look, std::span<const VariantEntry> entries, size_t slots,
                  std::vector<El>& out) {
  const size_t n = std::min(entries.size(), slots);
  for (size_t i = 0; i < n; ++i) {
    const VariantEntry& v = entries[i];
    El row = pv::list_row(look, "playground-variant-" + std::to_string(i), std::to_string(i + 1),
                          v.name, v.chosen ? look.theme[kText] : look.theme[kMuted]);
    if (v.chosen) row = std::move(row).bg(look.dark ? look.theme[kFillStrong] : look.theme[kFill]);
    Request r = Request::of(Request::Kind::Variant);
    r.index = uint32_t(i);
    out.push_back(view::queues(std::move(row), r));
  }
}

void trigger_rows(const RowLook& look, std::span<const TriggerEntry> entries, size_t slots,
                  std::vector<El>& out) {
  const size_t n = std::min(entries.size(), slots);
  for (size_t i = 0; i < n; ++i) {
    const TriggerEntry& t = entries[i];
    El row = pv::list_row(look, "playground-trigger-" + view::utf8(t.key), view::cap(t.key),
                          t.label, look.theme[kText]);
    Request r = Request::of(t.key == U'r' ? Request::Kind::Replay : Request::Kind::Trigger);
    r.key = t.key;
    out.push_back(view::queues(std::move(row), r));
  }
}

runtime::menus::PopupMenu size_menu(std::span<const std::pair<std::string, std::string>> choices,
                                    std::string_view current) {
  runtime::menus::PopupMenu menu;
  menu.entries.reserve(choices.size());
  for (const auto& [id, label] : choices)
    menu.entries.emplace_back(
        runtime::menus::Item{.id = id, .title = label, .checked = id == current});
  menu.selected = std::string(current);
  return menu;
}

void popup_menu(Tx& tx, runtime::menus::PopupMenu menu, std::string_view anchor_key,
                runtime::menus::Request::Callback pick) {
  auto cell = Rc<runtime::menus::Request>::make();
  cell->menu = std::move(menu);
  cell->anchor = runtime::menus::PopupAnchor::from(std::string(anchor_key));
  cell->callback = std::move(pick);
  tx.popups.push_back(std::move(cell));
}

void parse_size_pick(const std::optional<std::string>& id, Tx& tx) {
  if (!id || id->empty()) return;
  std::string_view digits = *id;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return;
  Request r = Request::of(Request::Kind::SetSize);
  // Sizes are numbered in 32 bits; a larger number names no size, as the largest one does.
  r.index = uint32_t(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
  tx.playground_requests.push_back(r);
}

}  // namespace quon::playground
