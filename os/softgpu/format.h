// Texel formats of the soft GPU: sizes, and conversion of one texel to and from linear floats
// (sRGB formats encode on store and decode on load).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "os/softgpu/vec.h"

namespace os::softgpu {

enum class Format : uint8_t {
  R8Unorm,
  R8Snorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba8Snorm,
  Rgba8Uint,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  R16Float,
  Rg16Float,
  Rgba16Float,
  R32Float,
  Rg32Float,
  Rgba32Float,
  R32Uint,
  Rgba32Uint,
  Depth16Unorm,
  Depth32Float,
  Stencil8,
  // Formats whose texels have no byte layout the program can see: never copied or mapped.
  Depth24Plus,
  Depth24PlusStencil8,
  Depth32FloatStencil8,
};

// Bytes of one texel; 0 for the formats without a visible byte layout.
size_t texel_bytes(Format format);
bool is_srgb(Format format);
bool is_depth_or_stencil(Format format);
// Whether the format's samples are floats that blending and filtering apply to.
bool is_filterable(Format format);
std::string_view format_name(Format format);

// The standard sRGB transfer functions on [0, 1] (values outside are clamped).
float srgb_to_linear(float encoded);
float linear_to_srgb(float linear);

namespace detail {

// Encoding looks up the float's top bits: exponent and 8 bits of mantissa.
inline constexpr int kEncodeShift = 15;
inline constexpr int kEncodeBuckets = (0x3f800000 >> kEncodeShift) + 1;  // up to 1.0

struct SrgbTables {
  std::array<float, 256> decode;
  // boundary[k]: the smallest float that encodes to k + 1 (boundary[255] lies past 1).
  std::array<float, 256> boundary;
  // The code of the smallest float of each bucket. Buckets are narrow enough that at most one
  // decision point falls inside one (the curve's slope times the width stays below 1).
  std::array<uint8_t, kEncodeBuckets> start;
  // For lanes, each bucket's start code in bits 16 and up, and the low kEncodeShift bits of the
  // decision point inside it (1 << kEncodeShift where none falls inside): one read per float.
  std::array<uint32_t, kEncodeBuckets> bucket;
  // decode_bytes[k][c]: byte k (from the least significant) of decode[c]'s bits.
  alignas(64) std::array<std::array<uint8_t, 256>, 4> decode_bytes;
  SrgbTables();
};

extern const SrgbTables kSrgbTables;

}  // namespace detail

// 8-bit sRGB codes: the code nearest to the encoded value (the same byte as rounding the
// formula's result), and a code's linear value. Inline: blending calls them per fragment.
// srgb8_code takes a value already in [0, 1].
inline uint8_t srgb8_code(float x) {
  const detail::SrgbTables& t = detail::kSrgbTables;
  int code = t.start[std::bit_cast<uint32_t>(x) >> detail::kEncodeShift];
  return static_cast<uint8_t>(code + (x >= t.boundary[code]));
}
inline uint8_t encode_srgb8(float linear) {
  float x = linear > 0.0f ? linear : 0.0f;  // NaN goes to 0
  return srgb8_code(x < 1.0f ? x : 1.0f);
}

inline float decode_srgb8(uint8_t code) {
  return detail::kSrgbTables.decode[code];
}

// One texel as linear floats: unorm and snorm scaled, sRGB decoded, missing channels 0 with
// alpha 1, integer formats as their values.
Vec4 load_texel(Format format, const std::byte* texel);
// The inverse: clamps normalised channels, sRGB encodes, rounds to nearest.
void store_texel(Format format, Vec4 value, std::byte* texel);

// IEEE half conversions, rounding to nearest even.
uint16_t float_to_half(float value);
inline float half_to_float(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1fu;
  uint32_t mantissa = half & 0x3ffu;
  if (exponent == 0) {
    float v = static_cast<float>(mantissa) / 16777216.0f;
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// load_texel for a format fixed where it is called, so a loop over texels decides it once:
// the common sampled formats inline, the others through load_texel.
template <Format F>
inline Vec4 load_texel_as(const std::byte* t) {
  const auto u8 = [&](int i) { return std::to_integer<uint8_t>(t[i]) / 255.0f; };
  const auto s8 = [&](int i) { return decode_srgb8(std::to_integer<uint8_t>(t[i])); };
  const auto h = [&](int i) {
    uint16_t v;
    std::memcpy(&v, t + 2 * i, 2);
    return half_to_float(v);
  };
  if constexpr (F == Format::R8Unorm) {
    return {u8(0), 0, 0, 1};
  } else if constexpr (F == Format::Rgba8Unorm) {
    return {u8(0), u8(1), u8(2), u8(3)};
  } else if constexpr (F == Format::Bgra8Unorm) {
    return {u8(2), u8(1), u8(0), u8(3)};
  } else if constexpr (F == Format::Rgba8UnormSrgb) {
    return {s8(0), s8(1), s8(2), u8(3)};
  } else if constexpr (F == Format::Bgra8UnormSrgb) {
    return {s8(2), s8(1), s8(0), u8(3)};
  } else if constexpr (F == Format::R16Float) {
    return {h(0), 0, 0, 1};
  } else if constexpr (F == Format::Rgba16Float) {
    return {h(0), h(1), h(2), h(3)};
  } else {
    return load_texel(F, t);
  }
}

}  // namespace os::softgpu
