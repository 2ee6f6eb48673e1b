// Identities of animated properties: node and property ids, track handles and the table of
// built-in property ids with their names, categories and animated-kind bits.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quon::motion {

using NodeId = uint64_t;
using PropId = uint16_t;

inline constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
inline constexpr uint32_t MAX_LANES = 16;

struct TrackId {
  uint32_t index = kNone;
  uint32_t generation = 0;
  friend bool operator==(const TrackId&, const TrackId&) = default;
};

namespace prop {

// Scene properties (0 to 11): slots of the scene's node record.
inline constexpr PropId OPACITY = 0;
inline constexpr PropId FRAME = 1;
inline constexpr PropId OFFSET = 2;
inline constexpr PropId SCALE = 3;
inline constexpr PropId ROTATION = 4;
inline constexpr PropId BLUR = 5;
inline constexpr PropId RADIUS = 6;
inline constexpr PropId FILL = 7;
inline constexpr PropId MASK = 8;
inline constexpr PropId SCROLL = 9;
inline constexpr PropId PRESENCE = 10;
inline constexpr PropId TRAVEL = 11;
inline constexpr PropId SCENE_COUNT = 12;

// Element properties (64 to 95), written for an element's visuals.
inline constexpr PropId FILL_COLOR = 64;
inline constexpr PropId BORDER_COLOR = 65;
inline constexpr PropId TEXT_COLOR = 66;
inline constexpr PropId HOVER_COLOR = 67;
inline constexpr PropId PRESS_COLOR = 68;
inline constexpr PropId SHADOW_COLOR_0 = 69;  // one per shadow slot 0-3
inline constexpr PropId HOVER = 73;
inline constexpr PropId PRESS = 74;
inline constexpr PropId GRADIENT_COLOR_0 = 75;  // first and second gradient colour
inline constexpr PropId OUTLINE_COLOR = 77;
inline constexpr PropId BORDER_BOTTOM_COLOR = 78;
inline constexpr PropId PRESS_SCALE = 79;
inline constexpr PropId RADIAL_COLOR_0 = 80;  // one per radial gradient stop 0-7
inline constexpr PropId ICON_TURN = 88;
inline constexpr PropId ELEMENT_SCALE = 89;
inline constexpr PropId SHADOW_0 = 90;  // one per shadow slot 0-3
inline constexpr PropId GROUP_REST = 94;
inline constexpr PropId TRIM = 95;

inline constexpr PropId shadow_color(uint8_t slot) {
  return PropId(SHADOW_COLOR_0 + slot);
}
inline constexpr PropId gradient_color(uint8_t i) {
  return PropId(GRADIENT_COLOR_0 + i);
}
inline constexpr PropId radial_color(uint8_t stop) {
  return PropId(RADIAL_COLOR_0 + stop);
}
inline constexpr PropId shadow(uint8_t slot) {
  return PropId(SHADOW_0 + slot);
}

// The name as stored; "custom" for ids outside the table.
std::string_view name(PropId id);
// The store category fixed for the id; none for rotation, mask, scroll and custom ids.
std::optional<uint8_t> category(PropId id);
// The animated-kind bits the scene records when the property is animated.
uint8_t kind_bits(PropId id);
// Number of lanes of the id's value type; none where it is not fixed.
std::optional<uint8_t> lane_count(PropId id);

}  // namespace prop
}  // namespace quon::motion
