// The visual part of an element: everything about its look beyond fill, border and opacity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/effect.h"
#include "quon/element/media_refs.h"
#include "quon/element/rc.h"
#include "quon/element/shape.h"
#include "quon/element/vocabulary.h"
#include "quon/motion/curve.h"

namespace quon::text {
struct Icon;
}  // namespace quon::text

namespace quon::element {

struct Shadow {
  float x = 0, y = 0, blur = 0;
  float spread = 0;  // negative shrinks
  Color color;
  bool inset = false;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct ColorPair {
  Color from, to;
  friend bool operator==(const ColorPair&, const ColorPair&) = default;
};

struct GradientKind {
  static constexpr uint32_t kLinear = 1;  // values[0] is the angle
  uint32_t tag = 0;
  std::array<float, 4> values{};
  friend bool operator==(const GradientKind&, const GradientKind&) = default;
};

struct GradientStop {
  float position = 0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct Gradient {
  std::vector<GradientStop> stops;  // sorted, at most 8
  GradientKind kind;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct Clip {
  static constexpr uint32_t kNone = 0, kRounded = 1;
  uint32_t tag = kNone;
  float radius = 0;
  friend bool operator==(const Clip&, const Clip&) = default;
};

struct ClipFade {
  uint32_t tag = 0;
  std::array<float, 4> values{};
  friend bool operator==(const ClipFade&, const ClipFade&) = default;
};

struct IconRef {
  const text::Icon* icon = nullptr;  // static, never copied
  Color icon_color;
  float turn = 0;  // the icon's rotation, in the element model's units
  friend bool operator==(const IconRef&, const IconRef&) = default;
};

struct Dash {
  float dash = 0, gap = 0;
  friend bool operator==(const Dash&, const Dash&) = default;
};

struct Outline {
  Color color;
  float width = 0, offset = 0;
  friend bool operator==(const Outline&, const Outline&) = default;
};

enum class Fit : uint8_t { Contain = 0, Cover = 1, Fill = 2 };

// Members that own or share storage come first, in the order they are copied and released.
struct VisualCold {
  std::optional<NativeSurface> native_surface;
  std::vector<Shadow> shadows;
  std::unique_ptr<ColorPair> gradient;
  std::unique_ptr<Gradient> gradient_stops;
  Rc<Shape> shape;
  std::optional<Pixels> pixels;

  std::optional<Clip> clip;
  std::optional<IconRef> icon;
  std::optional<Color> border_color_alt;
  std::optional<Dash> dash;
  float dash_phase = 0;  // points along the ring where the first dash starts
  std::optional<ClipFade> clip_fade;
  std::optional<Outline> outline;
  std::optional<std::array<float, 2>> group_opacity;
  float backdrop_blur = 0;  // points; 0 is no blur
  float enter_delay = 0;    // seconds
  Fit fit = Fit::Fill;
  // A clip rounded per corner (top-left, top-right, bottom-right, bottom-left, points), and
  // whether the element's corners are continuous rather than circular arcs.
  std::optional<std::array<float, 4>> clip_radii;
  bool continuous_corners = false;
  // An effect the renderer draws at the element's place in the paint stream.
  std::optional<el::effect::EffectSlot> effect;
  // The text or icon colour the content moves to as the element is hovered.
  std::optional<Color> hover_content;
  // With the pointer over the element, its ancestors show no hover.
  bool hover_claim = false;
  // How the hover visual turns on, then off; absent, it turns on at once and eases off.
  std::optional<std::array<motion::Curve, 2>> hover_transitions;
  // Moved, turned and blurred as a whole, and the fill while pressed (alpha 0: none); the
  // commit animates them. A curve given here replaces the element's spring for its property.
  std::array<float, 2> offset{};  // points
  float rotation = 0;
  float blur = 0;  // points
  Color press_fill;
  std::optional<motion::Anim> offset_curve, scale_curve, rotation_curve, blur_curve;
  // The application's own word in a cached layer's content key: a new value records the layer
  // afresh even when what it paints is the same.
  std::optional<uint64_t> cache_key;

  VisualCold() = default;
  VisualCold(const VisualCold& o);
  VisualCold(VisualCold&&) noexcept = default;
  VisualCold& operator=(const VisualCold&) = delete;
  VisualCold& operator=(VisualCold&&) noexcept = default;
};

namespace el {

// Drops stops at non-finite positions, clamps the rest into [0, 1], sorts them stably and keeps
// the first eight; a single stop spans the whole range. Absent when no stop is usable.
std::optional<Gradient> normalize_gradient_stops(const GradientKind& kind,
                                                 std::span<const GradientStop> stops);

}  // namespace el

}  // namespace quon::element
