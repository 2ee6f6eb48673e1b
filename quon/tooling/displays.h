// The displays of a tooling script's virtual desktop, read one "displays" entry at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quon::runtime::script {

struct Display {
  double x = 0, y = 0, width = 0, height = 0;  // points on the virtual desktop
  double scale = 1;
  uint32_t id = 0;
  bool primary = false;
};

// Where the reader stands in a script's "displays" array; a failing entry leaves its message
// in the shared error slot.
struct DisplayReader {
  const nlohmann::json* array = nullptr;
  size_t position = 0;
  uint32_t index = 0;
  double default_scale = 1;
  std::shared_ptr<std::optional<std::string>> error =
      std::make_shared<std::optional<std::string>>();
};

// The next entry's display; none when the array is exhausted or the entry fails.
std::optional<Display> displays(DisplayReader& reader);

}  // namespace quon::runtime::script
