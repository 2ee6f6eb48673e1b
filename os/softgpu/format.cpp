// Texel sizes and conversions. 8-bit sRGB uses exact tables: decode through the 256 values of
// the transfer function, encode by searching the 255 decision points between code values, which
// gives the same byte as rounding the formula's result and is fast enough for blending.
#include "os/softgpu/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace os::softgpu {
namespace {

double srgb_decode_exact(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgb_encode_exact(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

float clamp_nan_zero(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

uint8_t unorm8(float v) {
  return static_cast<uint8_t>(clamp_nan_zero(v) * 255.0f + 0.5f);
}

uint8_t srgb8(float v) {
  return encode_srgb8(v);
}

int8_t snorm8(float v) {
  float c = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
  return static_cast<int8_t>(std::lround(c * 127.0f));
}

float from_snorm8(int8_t v) {
  return std::max(v / 127.0f, -1.0f);
}

template <typename T>
T read(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void write(std::byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

uint32_t to_uint(float v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0f ? 0xffffffffu : static_cast<uint32_t>(v);
}

}  // namespace

namespace detail {

SrgbTables::SrgbTables() {
  for (int i = 0; i < 256; ++i)
    decode[i] = static_cast<float>(srgb_decode_exact(i / 255.0));
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 256; ++i)
      decode_bytes[k][i] = static_cast<uint8_t>(std::bit_cast<uint32_t>(decode[i]) >> (8 * k));
  }
  for (int k = 0; k < 255; ++k) {
    double exact = srgb_decode_exact((k + 0.5) / 255.0);
    float f = static_cast<float>(exact);
    if (f < exact) f = std::nextafter(f, 2.0f);
    boundary[k] = f;
  }
  boundary[255] = 2.0f;
  for (int i = 0; i < kEncodeBuckets; ++i) {
    float v = std::bit_cast<float>(static_cast<uint32_t>(i) << kEncodeShift);
    start[i] = static_cast<uint8_t>(std::upper_bound(boundary.begin(), boundary.begin() + 255, v) -
                                    boundary.begin());
    const uint32_t point = std::bit_cast<uint32_t>(boundary[start[i]]);
    const uint32_t low = point >> kEncodeShift == uint32_t(i) ? point & ((1u << kEncodeShift) - 1)
                                                              : 1u << kEncodeShift;
    bucket[i] = uint32_t{start[i]} << 16 | low;
  }
}

// Built at start-up so that texel code never pays for a guarded first use.
const SrgbTables kSrgbTables;

}  // namespace detail

size_t texel_bytes(Format format) {
  switch (format) {
    case Format::R8Unorm:
    case Format::R8Snorm:
    case Format::Stencil8:
      return 1;
    case Format::Rg8Unorm:
    case Format::R16Float:
    case Format::Depth16Unorm:
      return 2;
    case Format::Rg16Float:
    case Format::Rgba8Unorm:
    case Format::Rgba8UnormSrgb:
    case Format::Rgba8Snorm:
    case Format::Rgba8Uint:
    case Format::Bgra8Unorm:
    case Format::Bgra8UnormSrgb:
    case Format::Rgb10a2Unorm:
    case Format::R32Float:
    case Format::R32Uint:
    case Format::Depth32Float:
      return 4;
    case Format::Rgba16Float:
    case Format::Rg32Float:
      return 8;
    case Format::Rgba32Float:
    case Format::Rgba32Uint:
      return 16;
    case Format::Depth24Plus:
    case Format::Depth24PlusStencil8:
    case Format::Depth32FloatStencil8:
      return 0;
  }
  return 0;
}

bool is_srgb(Format format) {
  return format == Format::Rgba8UnormSrgb || format == Format::Bgra8UnormSrgb;
}

bool is_depth_or_stencil(Format format) {
  switch (format) {
    case Format::Depth16Unorm:
    case Format::Depth32Float:
    case Format::Stencil8:
    case Format::Depth24Plus:
    case Format::Depth24PlusStencil8:
    case Format::Depth32FloatStencil8:
      return true;
    default:
      return false;
  }
}

bool is_filterable(Format format) {
  switch (format) {
    case Format::Rgba8Uint:
    case Format::R32Uint:
    case Format::Rgba32Uint:
      return false;
    default:
      return !is_depth_or_stencil(format);
  }
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::R8Unorm:
      return "r8unorm";
    case Format::R8Snorm:
      return "r8snorm";
    case Format::Rg8Unorm:
      return "rg8unorm";
    case Format::Rgba8Unorm:
      return "rgba8unorm";
    case Format::Rgba8UnormSrgb:
      return "rgba8unorm-srgb";
    case Format::Rgba8Snorm:
      return "rgba8snorm";
    case Format::Rgba8Uint:
      return "rgba8uint";
    case Format::Bgra8Unorm:
      return "bgra8unorm";
    case Format::Bgra8UnormSrgb:
      return "bgra8unorm-srgb";
    case Format::Rgb10a2Unorm:
      return "rgb10a2unorm";
    case Format::R16Float:
      return "r16float";
    case Format::Rg16Float:
      return "rg16float";
    case Format::Rgba16Float:
      return "rgba16float";
    case Format::R32Float:
      return "r32float";
    case Format::Rg32Float:
      return "rg32float";
    case Format::Rgba32Float:
      return "rgba32float";
    case Format::R32Uint:
      return "r32uint";
    case Format::Rgba32Uint:
      return "rgba32uint";
    case Format::Depth16Unorm:
      return "depth16unorm";
    case Format::Depth32Float:
      return "depth32float";
    case Format::Stencil8:
      return "stencil8";
    case Format::Depth24Plus:
      return "depth24plus";
    case Format::Depth24PlusStencil8:
      return "depth24plus-stencil8";
    case Format::Depth32FloatStencil8:
      return "depth32float-stencil8";
  }
  return "?";
}

float srgb_to_linear(float encoded) {
  return static_cast<float>(srgb_decode_exact(clamp_nan_zero(encoded)));
}

float linear_to_srgb(float linear) {
  return static_cast<float>(srgb_encode_exact(clamp_nan_zero(linear)));
}

uint16_t float_to_half(float value) {
  uint32_t f = std::bit_cast<uint32_t>(value);
  uint32_t sign = (f >> 16) & 0x8000u;
  uint32_t abs = f & 0x7fffffffu;
  if (abs >= 0x7f800000u) {  // inf or NaN
    return static_cast<uint16_t>(sign | 0x7c00u | (abs > 0x7f800000u ? 0x200u : 0u));
  }
  if (abs >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // overflow to inf
  if (abs < 0x38800000u) {                                               // subnormal or zero
    // The value in units of 2^-24, rounded to nearest even.
    float scaled = std::bit_cast<float>(abs) * 16777216.0f;
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(scaled)));
  }
  uint32_t mantissa = abs & 0x7fffffu;
  uint32_t exponent = (abs >> 23) - 112;
  uint32_t half = (exponent << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(sign | half);
}

Vec4 load_texel(Format format, const std::byte* t) {
  const auto u8 = [&](int i) { return std::to_integer<uint8_t>(t[i]) / 255.0f; };
  const auto h = [&](int i) { return half_to_float(read<uint16_t>(t + 2 * i)); };
  const auto f = [&](int i) { return read<float>(t + 4 * i); };
  switch (format) {
    case Format::R8Unorm:
      return load_texel_as<Format::R8Unorm>(t);
    case Format::R8Snorm:
      return {from_snorm8(read<int8_t>(t)), 0, 0, 1};
    case Format::Rg8Unorm:
      return {u8(0), u8(1), 0, 1};
    case Format::Rgba8Unorm:
      return load_texel_as<Format::Rgba8Unorm>(t);
    case Format::Rgba8UnormSrgb:
      return load_texel_as<Format::Rgba8UnormSrgb>(t);
    case Format::Rgba8Snorm:
      return {from_snorm8(read<int8_t>(t)), from_snorm8(read<int8_t>(t + 1)),
              from_snorm8(read<int8_t>(t + 2)), from_snorm8(read<int8_t>(t + 3))};
    case Format::Rgba8Uint:
      return {float(std::to_integer<uint8_t>(t[0])), float(std::to_integer<uint8_t>(t[1])),
              float(std::to_integer<uint8_t>(t[2])), float(std::to_integer<uint8_t>(t[3]))};
    case Format::Bgra8Unorm:
      return load_texel_as<Format::Bgra8Unorm>(t);
    case Format::Bgra8UnormSrgb:
      return load_texel_as<Format::Bgra8UnormSrgb>(t);
    case Format::Rgb10a2Unorm: {
      uint32_t v = read<uint32_t>(t);
      return {(v & 1023u) / 1023.0f, ((v >> 10) & 1023u) / 1023.0f, ((v >> 20) & 1023u) / 1023.0f,
              (v >> 30) / 3.0f};
    }
    case Format::R16Float:
      return load_texel_as<Format::R16Float>(t);
    case Format::Rg16Float:
      return {h(0), h(1), 0, 1};
    case Format::Rgba16Float:
      return load_texel_as<Format::Rgba16Float>(t);
    case Format::R32Float:
    case Format::Depth32Float:
      return {f(0), 0, 0, 1};
    case Format::Rg32Float:
      return {f(0), f(1), 0, 1};
    case Format::Rgba32Float:
      return {f(0), f(1), f(2), f(3)};
    case Format::R32Uint:
      return {float(read<uint32_t>(t)), 0, 0, 1};
    case Format::Rgba32Uint:
      return {float(read<uint32_t>(t)), float(read<uint32_t>(t + 4)), float(read<uint32_t>(t + 8)),
              float(read<uint32_t>(t + 12))};
    case Format::Depth16Unorm:
      return {read<uint16_t>(t) / 65535.0f, 0, 0, 1};
    case Format::Stencil8:
      return {float(std::to_integer<uint8_t>(t[0])), 0, 0, 1};
    case Format::Depth24Plus:
    case Format::Depth24PlusStencil8:
    case Format::Depth32FloatStencil8:
      return {};
  }
  return {};
}

void store_texel(Format format, Vec4 v, std::byte* t) {
  const auto put8 = [&](int i, uint8_t b) { t[i] = std::byte{b}; };
  switch (format) {
    case Format::R8Unorm:
      put8(0, unorm8(v.x));
      return;
    case Format::R8Snorm:
      write(t, snorm8(v.x));
      return;
    case Format::Rg8Unorm:
      put8(0, unorm8(v.x));
      put8(1, unorm8(v.y));
      return;
    case Format::Rgba8Unorm:
      for (int i = 0; i < 4; ++i)
        put8(i, unorm8(v[i]));
      return;
    case Format::Rgba8UnormSrgb:
      for (int i = 0; i < 3; ++i)
        put8(i, srgb8(v[i]));
      put8(3, unorm8(v.w));
      return;
    case Format::Rgba8Snorm:
      for (int i = 0; i < 4; ++i)
        write(t + i, snorm8(v[i]));
      return;
    case Format::Rgba8Uint:
      for (int i = 0; i < 4; ++i)
        put8(i, static_cast<uint8_t>(std::min(to_uint(v[i]), 255u)));
      return;
    case Format::Bgra8Unorm:
      put8(0, unorm8(v.z));
      put8(1, unorm8(v.y));
      put8(2, unorm8(v.x));
      put8(3, unorm8(v.w));
      return;
    case Format::Bgra8UnormSrgb:
      put8(0, srgb8(v.z));
      put8(1, srgb8(v.y));
      put8(2, srgb8(v.x));
      put8(3, unorm8(v.w));
      return;
    case Format::Rgb10a2Unorm: {
      const auto q = [](float c, float m) {
        return static_cast<uint32_t>(clamp_nan_zero(c) * m + 0.5f);
      };
      write(t, q(v.x, 1023) | q(v.y, 1023) << 10 | q(v.z, 1023) << 20 | q(v.w, 3) << 30);
      return;
    }
    case Format::R16Float:
      write(t, float_to_half(v.x));
      return;
    case Format::Rg16Float:
      write(t, float_to_half(v.x));
      write(t + 2, float_to_half(v.y));
      return;
    case Format::Rgba16Float:
      for (int i = 0; i < 4; ++i)
        write(t + 2 * i, float_to_half(v[i]));
      return;
    case Format::R32Float:
    case Format::Depth32Float:
      write(t, v.x);
      return;
    case Format::Rg32Float:
      write(t, v.x);
      write(t + 4, v.y);
      return;
    case Format::Rgba32Float:
      std::memcpy(t, &v, 16);
      return;
    case Format::R32Uint:
      write(t, to_uint(v.x));
      return;
    case Format::Rgba32Uint:
      for (int i = 0; i < 4; ++i)
        write(t + 4 * i, to_uint(v[i]));
      return;
    case Format::Depth16Unorm:
      write(t, static_cast<uint16_t>(clamp_nan_zero(v.x) * 65535.0f + 0.5f));
      return;
    case Format::Stencil8:
      put8(0, static_cast<uint8_t>(std::min(to_uint(v.x), 255u)));
      return;
    case Format::Depth24Plus:
    case Format::Depth24PlusStencil8:
    case Format::Depth32FloatStencil8:
      return;
  }
}

}  // namespace os::softgpu
