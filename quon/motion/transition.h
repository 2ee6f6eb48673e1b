// How an element enters and leaves: the springs of both and the hidden poses, composable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quon::motion {

// The edge a hidden pose cuts away.
enum class MaskEdge : uint8_t { Right, Left, Bottom, Top };

struct TransitionPart {
  float mask_feather = 0.0f;
  std::optional<MaskEdge> mask_edge;
  float opacity = 1.0f;
  float scale = 1.0f;  // limited to [0.9, 1.1], or [0.5, 1.1] with deep_scale
  std::array<float, 2> scale_origin{0.5f, 0.5f};
  // x and y in points, then x and y as fractions of the width and height.
  std::array<float, 4> offset{0.0f, 0.0f, 0.0f, 0.0f};
  float blur = 0.0f;   // [0, 4] points, only without offsets
  float level = 1.0f;  // [0, 1]
  bool deep_scale = false;

  static constexpr TransitionPart neutral() { return {}; }
  friend bool operator==(const TransitionPart&, const TransitionPart&) = default;
};

struct Transition {
  // A duration of exactly 1e-6 with bounce 0 is an instant change.
  float enter_duration = 1e-6f;
  float enter_bounce = 0.0f;
  float exit_duration = 1e-6f;
  float exit_bounce = 0.0f;
  TransitionPart enter{};
  TransitionPart exit{};
  uint8_t quiet_exit = 0;

  // Stacks two transitions: this one's springs and quiet flag, both poses merged.
  Transition combined(const Transition& other) const;
  friend bool operator==(const Transition&, const Transition&) = default;
};

TransitionPart combine_parts(const TransitionPart& self, const TransitionPart& other);

}  // namespace quon::motion
