// The table of built-in property ids.
#include "quon/motion/ids.h"

namespace quon::motion::prop {
namespace {

struct Entry {
  std::string_view name;
  int8_t category;  // -1: not fixed
  uint8_t kind_bits;
  uint8_t lanes;  // 0: not fixed
};

constexpr Entry kScene[SCENE_COUNT] = {
    {"opacity", 3, 4, 1},   {"frame", 0, 3, 4},   {"offset", 0, 1, 2},    {"scale", 1, 18, 1},
    {"rotation", -1, 1, 1}, {"blur", 4, 16, 1},   {"radius", 6, 8, 4},    {"fill", 5, 64, 4},
    {"mask", -1, 32, 4},    {"scroll", -1, 1, 0}, {"presence", 7, 20, 1}, {"travel", 1, 3, 2},
};

std::optional<Entry> element_entry(PropId id) {
  if (id == FILL_COLOR) return Entry{"fill-color", 5, 64, 4};
  if (id == BORDER_COLOR) return Entry{"border-color", 5, 64, 4};
  if (id == TEXT_COLOR) return Entry{"text-color", 5, 64, 4};
  if (id == HOVER_COLOR) return Entry{"hover-color", 5, 64, 4};
  if (id == PRESS_COLOR) return Entry{"press-color", 5, 64, 4};
  if (id >= 69 && id <= 72) return Entry{"shadow-color", 5, 64, 4};
  if (id == HOVER) return Entry{"hover", 3, 64, 1};
  if (id == PRESS) return Entry{"press", 3, 64, 1};
  if (id == 75 || id == 76) return Entry{"gradient-color", 5, 64, 4};
  if (id == OUTLINE_COLOR) return Entry{"outline-color", 5, 64, 4};
  if (id == BORDER_BOTTOM_COLOR) return Entry{"border-bottom-color", 5, 64, 4};
  if (id == PRESS_SCALE) return Entry{"press-scale", 1, 64, 1};
  if (id >= 80 && id <= 87) return Entry{"radial-color", 5, 64, 4};
  if (id == ICON_TURN) return Entry{"icon-turn", 2, 64, 1};
  if (id == ELEMENT_SCALE) return Entry{"scale", 1, 64, 1};
  if (id >= 90 && id <= 93) return Entry{"shadow", 6, 64, 4};
  if (id == GROUP_REST) return Entry{"group-rest", 3, 64, 1};
  if (id == TRIM) return Entry{"trim", 9, 64, 2};
  return std::nullopt;
}

std::optional<Entry> entry(PropId id) {
  if (id < SCENE_COUNT) return kScene[id];
  return element_entry(id);
}

}  // namespace

std::string_view name(PropId id) {
  const auto e = entry(id);
  return e ? e->name : std::string_view("custom");
}

std::optional<uint8_t> category(PropId id) {
  const auto e = entry(id);
  if (!e || e->category < 0) return std::nullopt;
  return static_cast<uint8_t>(e->category);
}

uint8_t kind_bits(PropId id) {
  const auto e = entry(id);
  return e ? e->kind_bits : 64;
}

std::optional<uint8_t> lane_count(PropId id) {
  const auto e = entry(id);
  if (!e || e->lanes == 0) return std::nullopt;
  return e->lanes;
}

}  // namespace quon::motion::prop
