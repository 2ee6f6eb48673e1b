// The playground's sidebar: the back button, the filter, the list of group headers and entries,
// and the footer with the stage size, reduced motion and appearance. It keeps nothing; every
// press queues a request for the next commit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/callable.h"
#include "quon/element/color.h"
#include "quon/element/el.h"
#include "quon/element/states.h"
#include "quon/playground/spec.h"
#include "quon/playground/tree.h"

namespace quon::playground {

// What the sidebar reads of the live playground.
struct SidebarModel {
  RowSource rows;
  std::vector<bool> has_triggers;  // by entry
  std::span<const StageSize> sizes;
  uint32_t current = 0;
  std::optional<std::string_view> group_cursor;
  uint32_t size = 0;
  bool reduce_motion = false;
  uint8_t focus_zone = 0;
  uint8_t dark = 2;
  // The filter's edit as shown, and how an edit of the field reaches the kept one.
  const edit::TextEdit* filter = nullptr;
  element::Fn<edit::TextEdit&(States)> filter_edit;
};

struct SidebarLook {
  const tok::Theme& theme;
  bool dark = false;  // the window's appearance
  Color accent;
  float titlebar_inset = 0;
  float width = 0;   // W
  float height = 0;  // H
};

// muted + (bg − muted) × 0.45, alpha included.
Color faint(const tok::Theme& theme);
// The selected row's fill: neutral while the focus is on the stage or in the side column, else
// the accent at alpha 0.2.
Color selection_fill(const tok::Theme& theme, bool dark, Color accent, uint8_t focus_zone);

El sidebar(const SidebarModel& model, const SidebarLook& look);

}  // namespace quon::playground
