// The window of a runtime that holds a playground: the application's view while it is closed
// (with the launcher bar when asked for), else the browser of sidebar, stage and side column
// with the two resize handles. The template gathers what the entry offers; window.cpp builds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/shortcut.h"
#include "quon/playground/sidebar.h"
#include "quon/playground/view.h"
#include "quon/playground/widths.h"
#include "quon/runtime/cx.h"

namespace quon::playground {

struct LauncherModel {
  size_t stories = 0;
  std::optional<element::Shortcut> toggle;
};

// "1 story" / "{n} stories" and the chord's glyphs, joined by " · "; either may be missing.
std::string launcher_text(const LauncherModel& model);
// The application's view above the 26-point bar with the open button and the count.
El launcher_view(El app, const LauncherModel& model, const tok::Theme& theme, float width,
                 float height);

// The current entry's trigger pairs with 'r' first: a pair of its own moved to the front, else
// ("r", "Replay") added. View stories have none.
std::vector<TriggerEntry> ordered_triggers(std::vector<TriggerEntry> pairs);
// "1 variant", "1–{min(n, 9)} variants", or none.
std::optional<std::string> variants_label(size_t n);
// The hint line of the focus zone; `tab` says there is something to tab to in zone 0.
std::string hint_line(uint8_t zone, bool tab, const std::optional<std::string>& variants);

// What the open browser shows, gathered from the live playground and the current entry.
struct OpenModel {
  Controls* controls = nullptr;  // the handles write the widths here
  float width = 0, height = 0;
  bool dark = false;        // the window's appearance
  bool stage_dark = false;  // the stage's
  Color accent, ring;
  uint32_t generation = 0;
  uint8_t focus_zone = 0;
  std::optional<El> content;
  std::optional<std::pair<float, float>> declared, preset;
  uint8_t option = 0;
  std::optional<std::pair<std::string_view, std::string_view>> title;  // group, name
  uint32_t current = 0;
  std::optional<El> slot;
  bool slot_focusable = false;
  std::vector<std::string> variants;
  uint32_t chosen = 0;
  std::vector<TriggerEntry> triggers;
  El sidebar;
};

El open_view(OpenModel model);

// The edge drag and double press of the sidebar's and side column's handles over the controls;
// `window_w` is the window's width when the handle was built.
void drag_edge(widths::Edge edge, Controls& controls, float window_w, element::Drag& drag);
void reset_edge(widths::Edge edge, Controls& controls);

}  // namespace quon::playground
