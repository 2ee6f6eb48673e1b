// Reading display entries: a frame of four finite numbers with a positive size, an optional
// positive scale, an id and a primary flag.
#include "quon/runtime/commit/script_displays.h"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quon::runtime::script {

namespace {

using nlohmann::json;

// A number as a double; integers convert. None for anything else.
std::optional<double> number(const json& v) {
  if (v.is_number_unsigned()) return double(v.get<uint64_t>());
  if (v.is_number_integer()) return double(v.get<int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return std::nullopt;
}

const json* member(const json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  return it == entry.end() ? nullptr : &*it;
}

// A number too large for a double reads as infinity; a display there has no place, so every
// frame value must be finite.
std::optional<std::array<double, 4>> frame_of(const json& entry) {
  const json* frame = member(entry, "frame");
  if (!frame || !frame->is_array() || frame->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<double> v = number((*frame)[i]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    out[i] = *v;
  }
  if (!(out[2] > 0) || !(out[3] > 0)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Display> displays(DisplayReader& reader) {
  if (!reader.array || !reader.array->is_array() || reader.position >= reader.array->size())
    return std::nullopt;
  const json& entry = (*reader.array)[reader.position++];
  const uint32_t index = reader.index++;

  const auto fail = [&](std::string message) -> std::optional<Display> {
    *reader.error = std::move(message);
    return std::nullopt;
  };
  const std::optional<std::array<double, 4>> frame = frame_of(entry);
  if (!frame)
    return fail(fmt::format("script: display {} needs \"frame\": [x, y, width, height]", index));

  Display d;
  d.x = (*frame)[0], d.y = (*frame)[1], d.width = (*frame)[2], d.height = (*frame)[3];
  d.scale = reader.default_scale;
  if (const json* scale = member(entry, "scale"); scale && !scale->is_null()) {
    const std::optional<double> v = number(*scale);
    if (!v || !std::isfinite(*v) || !(*v > 0))
      return fail(fmt::format("script: display {} \"scale\" must be a number above 0", index));
    d.scale = *v;
  }
  d.id = index + 1;
  if (const json* id = member(entry, "id")) {
    if (id->is_number_unsigned())
      d.id = uint32_t(id->get<uint64_t>());
    else if (id->is_number_integer() && id->get<int64_t>() >= 0)
      d.id = uint32_t(uint64_t(id->get<int64_t>()));
  }
  if (const json* primary = member(entry, "primary"); primary && primary->is_boolean())
    d.primary = primary->get<bool>();
  return d;
}

}  // namespace quon::runtime::script
