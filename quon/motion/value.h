// Typed values as lanes: rectangles by their edges, corner radii one by one, and colours as
// premultiplied OKLab so that fades and hue changes stay perceptually even.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace quon::motion {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Radii in the paint record's order.
struct Corners {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  friend bool operator==(const Corners&, const Corners&) = default;
};

using Pair = std::array<float, 2>;

namespace value {

// sRGB-encoded red, green, blue and straight alpha.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;

  std::array<float, 3> to_oklab() const;
};

// Linear-light red, green, blue and straight alpha: the framework colour's components.
struct LinearRgba {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const LinearRgba&, const LinearRgba&) = default;
};

std::array<float, 3> linear_to_oklab(float r, float g, float b);
std::array<float, 3> oklab_to_linear(float l, float a, float b);
float srgb_decode(float c);
float srgb_encode(float c);

// The framework colour's lane conversion (linear components, no transfer function).
void write_linear_color_lanes(const LinearRgba& c, std::span<float> lanes);
LinearRgba read_linear_color_lanes(std::span<const float> lanes);

}  // namespace value

// How a value type maps onto lanes. Four-lane types check the slice length (fatal when short).
template <typename T>
struct Lanes;

template <>
struct Lanes<float> {
  static constexpr size_t count = 1;
  static void write(float v, std::span<float> lanes);
  static float read(std::span<const float> lanes);
};

template <>
struct Lanes<Pair> {
  static constexpr size_t count = 2;
  static void write(const Pair& v, std::span<float> lanes);
  static Pair read(std::span<const float> lanes);
};

template <>
struct Lanes<Rect> {
  static constexpr size_t count = 4;
  static void write(const Rect& v, std::span<float> lanes);
  static Rect read(std::span<const float> lanes);
};

template <>
struct Lanes<Corners> {
  static constexpr size_t count = 4;
  static void write(const Corners& v, std::span<float> lanes);
  static Corners read(std::span<const float> lanes);
};

template <>
struct Lanes<value::Color> {
  static constexpr size_t count = 4;
  static void write(const value::Color& v, std::span<float> lanes);
  static value::Color read(std::span<const float> lanes);
};

template <>
struct Lanes<value::LinearRgba> {
  static constexpr size_t count = 4;
  static void write(const value::LinearRgba& v, std::span<float> lanes) {
    value::write_linear_color_lanes(v, lanes);
  }
  static value::LinearRgba read(std::span<const float> lanes) {
    return value::read_linear_color_lanes(lanes);
  }
};

template <typename T>
concept Animatable = requires(const T& v, std::span<float> out, std::span<const float> in) {
  { Lanes<T>::count } -> std::convertible_to<size_t>;
  Lanes<T>::write(v, out);
  { Lanes<T>::read(in) } -> std::same_as<T>;
};

template <Animatable T>
T read_lanes(std::span<const float> lanes) {
  return Lanes<T>::read(lanes);
}
template <Animatable T>
void write_lanes(const T& v, std::span<float> lanes) {
  Lanes<T>::write(v, lanes);
}

// Fatal (a slice bound violation) when fewer than `need` lanes are given.
void require_lanes(size_t have, size_t need);

}  // namespace quon::motion
