// Pieces of a window's system materials that painting and the hosts share: the one corner
// radius of a material draw, the per-window mode that QUON_SYSTEM_MATERIAL selects, and the
// flag that decides whether the window's Metal layer presents inside a Core Animation
// transaction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quon::platform::system_material {

// The largest corner radius, capped at half the shorter side, never below 0; NaN corners count
// as absent and a NaN side does not cap.
float clamp_radius(std::array<float, 4> corners, float width, float height);

enum class MaterialMode : uint8_t { Default = 0, Legacy = 1, Unsynced = 2, Off = 3 };
// The mode a value of QUON_SYSTEM_MATERIAL selects: trimmed, compared case-sensitively; none
// (unset) and anything unknown give Default.
MaterialMode parse_mode(std::optional<std::string_view> value);
// The mode of this process's environment.
MaterialMode mode_from_environment();

// Whether the window presents with transactions: wanted by the window, by attached materials
// or by a live resize. Every writer applies the rule; the layer is told only of a change.
struct PresentFlag {
  bool requested = false;
  bool materials = false;
  bool live_resize = false;
  bool applied = false;

  // Gives the layer the effective value when it differs from the applied one.
  void apply(const std::function<void(bool)>& set_presents_with_transaction);
};

}  // namespace quon::platform::system_material
