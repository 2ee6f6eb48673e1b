// The virtual desktop's displays and starting pointer, as a script object may describe them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quon/window/desktop/displays.h"

namespace quon::tooling {

namespace script {
// The entries of a script's "displays" array: "frame" [x, y, width, height] of finite numbers
// with a positive size, "scale" above 0 (`scale` when absent or null), "id" (a non-negative
// integer's low 32 bits, else its position + 1) and "primary". The error is the first failing
// entry's.
std::expected<std::vector<window::desktop::VirtualDisplay>, std::string> displays(
    const nlohmann::json& array, double scale);
}  // namespace script

struct ScriptDisplays {
  std::vector<window::desktop::VirtualDisplay> displays;  // never empty
  std::optional<std::pair<double, double>> pointer;
};

// One primary display with id 1 at (0, 0), 1920 × 1080 pixels at the scale or `size` points,
// unless the script object's "displays" replace it; "pointer" [x, y] places the pointer. The
// error is the message the run ends with.
std::expected<ScriptDisplays, std::string> displays_from_script(
    const nlohmann::json* script, std::optional<std::pair<float, float>> size, double scale);

}  // namespace quon::tooling
