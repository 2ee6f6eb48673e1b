// Material radius, mode and the transactional-present rule.
#include "quon/platform/system_material.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace quon::platform::system_material {

float clamp_radius(std::array<float, 4> corners, float width, float height) {
  float largest = 0;
  for (float c : corners)
    if (!std::isnan(c) && c > largest) largest = c;
  float cap = std::numeric_limits<float>::infinity();
  for (float side : {width, height})
    if (!std::isnan(side) && side / 2 < cap) cap = side / 2;
  const float r = std::fmin(largest, cap);
  return r > 0 ? r : 0;
}

MaterialMode parse_mode(std::optional<std::string_view> value) {
  if (!value) return MaterialMode::Default;
  std::string_view v = *value;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = v.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return MaterialMode::Default;
  v = v.substr(first, v.find_last_not_of(kSpace) - first + 1);
  if (v == "0" || v == "off") return MaterialMode::Off;
  if (v == "legacy") return MaterialMode::Legacy;
  if (v == "unsynced") return MaterialMode::Unsynced;
  return MaterialMode::Default;
}

MaterialMode mode_from_environment() {
  const char* v = std::getenv("QUON_SYSTEM_MATERIAL");
  return parse_mode(v ? std::optional<std::string_view>(v) : std::nullopt);
}

void PresentFlag::apply(const std::function<void(bool)>& set_presents_with_transaction) {
  const bool effective = requested || materials || live_resize;
  if (effective == applied) return;
  applied = effective;
  if (set_presents_with_transaction) set_presents_with_transaction(effective);
}

}  // namespace quon::platform::system_material
