// Small vector types for the shader ports: the WGSL vec2<f32> and vec4<f32> of the soft GPU.
#pragma once

#include <cmath>

namespace os::softgpu {

struct Vec2 {
  float x = 0, y = 0;
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
  return {a.x * s, a.y * s};
}
inline Vec2 operator*(Vec2 a, Vec2 b) {
  return {a.x * b.x, a.y * b.y};
}
inline Vec2 operator/(Vec2 a, Vec2 b) {
  return {a.x / b.x, a.y / b.y};
}

inline Vec4 operator+(Vec4 a, Vec4 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 operator-(Vec4 a, Vec4 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 operator*(Vec4 a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Vec4 operator*(Vec4 a, Vec4 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

// a + (b - a) * t per component, as WGSL mix().
inline Vec4 mix(Vec4 a, Vec4 b, float t) {
  return a + (b - a) * t;
}

inline bool operator==(Vec4 a, Vec4 b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace os::softgpu
