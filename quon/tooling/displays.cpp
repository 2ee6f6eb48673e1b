// Reading the displays and the pointer of a script object.
#include "quon/tooling/displays.h"

#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quon::tooling {

namespace {

using nlohmann::json;
namespace wd = window::desktop;

// A finite number as a double; integers convert. None for anything else. (A number too large
// for a double reads as infinity and gives a display or pointer no place.)
std::optional<double> finite_number(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

const json* display_member(const json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  return it == entry.end() ? nullptr : &*it;
}

std::optional<std::array<double, 4>> display_frame(const json& entry) {
  const json* frame = display_member(entry, "frame");
  if (!frame || !frame->is_array() || frame->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<double> v = finite_number((*frame)[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  if (!(out[2] > 0) || !(out[3] > 0)) return std::nullopt;
  return out;
}

std::expected<wd::VirtualDisplay, std::string> display_entry(const json& entry, size_t index,
                                                             double scale) {
  const std::optional<std::array<double, 4>> frame = display_frame(entry);
  if (!frame)
    return std::unexpected(
        fmt::format("script: display {} needs \"frame\": [x, y, width, height]", index));
  wd::VirtualDisplay d;
  d.x = (*frame)[0], d.y = (*frame)[1], d.width = (*frame)[2], d.height = (*frame)[3];
  d.scale = scale;
  if (const json* s = display_member(entry, "scale"); s && !s->is_null()) {
    const std::optional<double> v = finite_number(*s);
    if (!v || !(*v > 0))
      return std::unexpected(
          fmt::format("script: display {} \"scale\" must be a number above 0", index));
    d.scale = *v;
  }
  d.id = uint32_t(index + 1);
  // A non-negative integer keeps its low 32 bits.
  if (const json* id = display_member(entry, "id")) {
    if (id->is_number_unsigned())
      d.id = uint32_t(id->get<uint64_t>());
    else if (id->is_number_integer() && id->get<int64_t>() >= 0)
      d.id = uint32_t(uint64_t(id->get<int64_t>()));
  }
  if (const json* primary = display_member(entry, "primary"); primary && primary->is_boolean())
    d.primary = primary->get<bool>();
  return d;
}

}  // namespace

std::expected<std::vector<wd::VirtualDisplay>, std::string> script::displays(const json& array,
                                                                             double scale) {
  std::vector<wd::VirtualDisplay> out;
  if (!array.is_array()) return out;
  for (size_t i = 0; i < array.size(); ++i) {
    auto d = display_entry(array[i], i, scale);
    if (!d) return std::unexpected(std::move(d.error()));
    out.push_back(*d);
  }
  return out;
}

std::expected<ScriptDisplays, std::string> displays_from_script(
    const json* script, std::optional<std::pair<float, float>> size, double scale) {
  ScriptDisplays out;
  wd::VirtualDisplay main;
  main.width = size ? double(size->first) : 1920 / scale;
  main.height = size ? double(size->second) : 1080 / scale;
  main.scale = scale;
  main.id = 1;
  main.primary = true;
  out.displays.push_back(main);
  if (!script || !script->is_object()) return out;
  if (const json* list = display_member(*script, "displays")) {
    if (!list->is_array())
      return std::unexpected(std::string("script: \"displays\" must be an array"));
    auto read = script::displays(*list, scale);
    if (!read) return std::unexpected(std::move(read.error()));
    if (read->empty()) return std::unexpected(std::string("script: \"displays\" is empty"));
    out.displays = std::move(*read);
  }
  if (const json* pointer = display_member(*script, "pointer")) {
    const char* bad = "script: \"pointer\" must be [x, y]";
    if (!pointer->is_array() || pointer->size() != 2) return std::unexpected(std::string(bad));
    const std::optional<double> x = finite_number((*pointer)[0]), y = finite_number((*pointer)[1]);
    if (!x || !y) return std::unexpected(std::string(bad));
    out.pointer = std::pair{*x, *y};
  }
  return out;
}

}  // namespace quon::tooling
