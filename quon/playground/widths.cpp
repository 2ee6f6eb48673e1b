// Column widths and their preferences.
#include "quon/playground/widths.h"

#include <algorithm>
#include <cmath>

#include "quon/platform/prefs.h"

namespace quon::playground {
namespace playground_widths {

constexpr std::string_view kSidebarKey = "playground_sidebar_w", kSideKey = "playground_side_w";

float clamp(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

// A stored width: its default when missing or not a number.
float stored(const platform::Prefs& prefs, std::string_view key, float fallback) {
  return prefs.get<float>(key).value_or(fallback);
}

void store(platform::Prefs& prefs, std::string_view key, float value, float fallback) {
  if (std::fabs(value - fallback) <= 0.5f)
    (void)prefs.remove(key);
  else
    (void)prefs.set(key, value);
}

}  // namespace playground_widths

namespace pw = playground_widths;

void Controls::set_widths(float sidebar, float side) {
  if (std::isfinite(sidebar) && sidebar > 0)
    sidebar_w = std::round(pw::clamp(sidebar, kSidebarMin, kSidebarMax));
  if (std::isfinite(side) && side > 0) side_w = std::round(pw::clamp(side, kSideMin, kSideMax));
}

void Controls::save_widths() const {
  if (width_saver && *width_saver) (*width_saver)(sidebar_w, side_w);
}

std::pair<float, float> widths::clamp_pair(float sidebar, float side, float window_w) {
  const float side_max = pw::clamp(window_w - kSidebarMin - kStageMin - kEdges, kSideMin, kSideMax);
  const float side_c = pw::clamp(side, kSideMin, side_max);
  const float sidebar_max =
      pw::clamp(window_w - side_c - kStageMin - kEdges, kSidebarMin, kSidebarMax);
  return {pw::clamp(sidebar, kSidebarMin, sidebar_max), side_c};
}

float widths::dragged(Edge edge, float remembered, float travel, const Controls& controls,
                      float window_w) {
  const auto [sidebar, side] = clamp_pair(controls.sidebar_w, controls.side_w, window_w);
  if (edge == Edge::Sidebar) {
    const float hi = pw::clamp(window_w - side - kStageMin - kEdges, kSidebarMin, kSidebarMax);
    return std::round(pw::clamp(remembered + travel, kSidebarMin, hi));
  }
  const float hi = pw::clamp(window_w - sidebar - kStageMin - kEdges, kSideMin, kSideMax);
  return std::round(pw::clamp(remembered - travel, kSideMin, hi));
}

std::pair<WidthLoader, WidthSaver> Widths::prefs(std::string app_id) {
  WidthLoader loader = [app_id] {
    const platform::Prefs prefs = platform::Prefs::open(app_id);
    return std::pair{pw::stored(prefs, pw::kSidebarKey, kSidebarDefault),
                     pw::stored(prefs, pw::kSideKey, kSideDefault)};
  };
  auto saver =
      std::make_shared<std::function<void(float, float)>>([app_id](float sidebar, float side) {
        platform::Prefs prefs = platform::Prefs::open(app_id);
        pw::store(prefs, pw::kSidebarKey, sidebar, kSidebarDefault);
        pw::store(prefs, pw::kSideKey, side, kSideDefault);
        (void)prefs.save();
      });
  return {std::move(loader), std::move(saver)};
}

}  // namespace quon::playground
