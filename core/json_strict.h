// JSON parsing that refuses objects with a repeated member name (the reader would otherwise
// keep the last one silently). Only for .cpp files: it pulls in the JSON library.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlane::json {

// Repeated names are refused in the objects of the outer `checked_levels` levels of nesting
// (1: the top-level object only); deeper objects are values the caller ignores or keeps whole.
template <typename Json = nlohmann::ordered_json>
std::expected<Json, std::string> parse_strict(std::string_view text,
                                              size_t checked_levels = SIZE_MAX) {
  struct Level {
    bool checked;
    std::set<std::string> names;
  };
  std::vector<Level> open;  // the containers entered and not yet left
  bool repeated = false;
  std::string repeated_name;
  auto check = [&](int, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start || event == E::array_start) {
      open.push_back({event == E::object_start && open.size() < checked_levels, {}});
    } else if (event == E::object_end || event == E::array_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == E::key && !open.empty() && open.back().checked) {
      const auto& name = parsed.template get_ref<const std::string&>();
      if (!open.back().names.insert(name).second && !repeated) {
        repeated = true;
        repeated_name = name;
      }
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check);
    if (repeated) return std::unexpected("duplicate member `" + repeated_name + "`");
    return value;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace vorlane::json
