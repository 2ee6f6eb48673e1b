// JSON parsing that refuses objects with a repeated member name (the reader would otherwise
// keep the last one silently). Only for .cpp files: it pulls in the JSON library.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlane::json {

template <typename Json = nlohmann::ordered_json>
std::expected<Json, std::string> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open;  // member names of each open object
  bool repeated = false;
  std::string repeated_name;
  auto check = [&](int, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open.emplace_back();
    } else if (event == E::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == E::key && !open.empty()) {
      const auto& name = parsed.template get_ref<const std::string&>();
      if (!open.back().insert(name).second && !repeated) {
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
