// The button record: four looks, a compact size, an optional leading icon or spinner. `build`
// attaches no handler; the page gives the returned element its press handler and makes it a Tab
// stop (`keys::control`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/widgets/element.h"

namespace vorlane::widgets {

// The byte stored in `Btn::kind`; any value above 2 draws as Ghost.
enum class BtnKind : uint8_t { Primary = 0, Secondary = 1, Outline = 2, Ghost = 3 };

struct Btn {
  std::string key{};
  // Present: the spinning loader replaces the icon, turned by this angle (radians).
  std::optional<float> spinner{};
  std::string_view label{};
  const Icon* icon = nullptr;
  std::optional<Color> color{};  // text and icon colour instead of the look's
  bool small = false;
  bool enabled = true;
  bool full_width = false;
  BtnKind kind = BtnKind::Primary;

  static Btn primary(std::string_view key, std::string_view label);
  static Btn outline(std::string_view key, std::string_view label);

  El build() &&;
};

}  // namespace vorlane::widgets
