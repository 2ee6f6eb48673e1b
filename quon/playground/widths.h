// The playground's widget state with its two column widths: their bounds, the clamp against the
// window's width, the edge-drag rule, and the stored widths in the framework's preferences.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quon/edit/text_edit.h"

namespace quon::playground {

using WidthLoader = std::move_only_function<std::pair<float, float>()>;
using WidthSaver = std::shared_ptr<std::function<void(float, float)>>;

inline constexpr float kSidebarDefault = 200, kSidebarMin = 150, kSidebarMax = 520;
inline constexpr float kSideDefault = 264, kSideMin = 180, kSideMax = 560;
inline constexpr float kStageMin = 200, kEdges = 2;

struct Controls {
  float sidebar_w = kSidebarDefault;
  float side_w = kSideDefault;
  WidthSaver width_saver;
  // The sidebar's filter field, which the field edits directly.
  edit::TextEdit filter;

  // Takes each width that is finite and above 0, clamped to its bounds and rounded half away
  // from zero.
  void set_widths(float sidebar, float side);
  void save_widths() const;
  // What Close resets: the filter and the sidebar's transient state.
  void reset_transient() { filter = edit::TextEdit(); }
};

namespace widths {

// (sidebar, side) as a window `window_w` wide leaves them: the side column yields first to a
// minimum sidebar and stage, the sidebar then takes what is left.
std::pair<float, float> clamp_pair(float sidebar, float side, float window_w);

// Which edge a drag moves.
enum class Edge : uint8_t { Sidebar, Side };

// One move of an edge drag: the width remembered at the start plus (sidebar) or minus (side)
// the travel, kept clear of the other column and the stage, rounded to a whole number.
float dragged(Edge edge, float remembered, float travel, const Controls& controls, float window_w);

}  // namespace widths

// The loader and saver of the stored widths of one application, in its preference file.
struct Widths {
  static std::pair<WidthLoader, WidthSaver> prefs(std::string app_id);
};

}  // namespace quon::playground
