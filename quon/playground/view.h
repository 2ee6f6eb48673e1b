// The playground's small widgets: the icon button that queues a request, the keycap, a key's
// cap text and a chord's glyphs, the variant and trigger rows, the stage-size menu, and the
// seven icons. Also the alignment and font helpers its views share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/el.h"
#include "quon/element/shortcut.h"
#include "quon/element/tx.h"
#include "quon/runtime/menus/popup_menu.h"
#include "quon/text/font.h"
#include "quon/text/icon.h"

namespace quon::playground {

using Request = element::el::tx::PlaygroundRequest;

// The theme tokens the playground's views read, by their place in `tok::Theme`.
enum Token : size_t {
  kBg = 0,
  kSurface = 1,
  kBorder = 2,
  kText = 3,
  kMuted = 4,
  kRule = 5,
  kFill = 6,
  kFillStrong = 7,
  kHover = 10,
  kPress = 11,
};

namespace view {

// An icon of the table: its name, its SVG body and the side of its square view box; `icon`
// is the whole markup the rasteriser reads.
struct IconRecord {
  std::string_view name;
  std::string_view body;
  float view = 16;
  text::Icon icon;
};

extern const IconRecord CHEVRON_DOWN, CHEVRON_LEFT, CHEVRON_RIGHT, SUN, GRID, MOON, MOTION;
// The seven in table order.
std::span<const IconRecord* const> icons();

// The default family at the size and weight.
text::Font font(float size, float weight);

// Children centred on the cross axis, on the main axis, or free space spread between them.
El items_center(El e);
El content_center(El e);
El space_between(El e);
El centred(El e);  // both axes

// A press handler that ignores the state and queues a copy of the request.
El queues(El e, Request request);
// A press handler over the handler's states only (the playground's controls act through
// requests, so no state type is named).
El on_press_any(El e, element::Fn<void(States, Tx&)> f);

// A 24 × 24 button showing the icon at 16; active buttons keep a fill.
El icon_button(const tok::Theme& theme, std::string_view key, const IconRecord& icon,
               std::string_view label, bool active, bool dark, Request request);
// A rounded cap holding the label, at least 22 wide.
El keycap(const tok::Theme& theme, std::string_view label);
// Text keyed by its words (a '/' written as U+2215 so the key stays one path segment): other
// words are another element, which fades in as the old one fades out instead of swapping in
// one frame.
El worded(std::string_view words);
// The character in UTF-8.
std::string utf8(char32_t c);
// "Space" for a space, A-Z for a-z, else the character itself.
std::string cap(char32_t c);
// The chord's glyphs as menus show them, run together.
std::string keycaps(const element::Shortcut& shortcut);

}  // namespace view

// One variant row's or trigger row's content, and what the rows need of the window.
struct RowLook {
  const tok::Theme& theme;
  bool dark = false;
  Color accent;
};
struct VariantEntry {
  std::string_view name;
  bool chosen = false;
};
struct TriggerEntry {
  char32_t key = 0;
  std::string_view label;
};
// Appends one row per entry, up to the entries and the slots given (`slots` rows at most).
void variant_rows(const RowLook& look, std::span<const VariantEntry> entries, size_t slots,
                  std::vector<El>& out);
void trigger_rows(const RowLook& look, std::span<const TriggerEntry> entries, size_t slots,
                  std::vector<El>& out);

// The stage-size menu: one item per choice, the current one checked and selected.
runtime::menus::PopupMenu size_menu(std::span<const std::pair<std::string, std::string>> choices,
                                    std::string_view current);
// Queues the menu anchored at the element with the key; the callback hears the pick once.
void popup_menu(Tx& tx, runtime::menus::PopupMenu menu, std::string_view anchor_key,
                runtime::menus::Request::Callback pick);
// The size menu's pick: an optional '+' and decimal digits within 64 bits queue SetSize;
// anything else, or no pick, does nothing.
void parse_size_pick(const std::optional<std::string>& id, Tx& tx);

}  // namespace quon::playground
