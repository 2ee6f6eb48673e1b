// Colour constructors and printing, the theme tokens, the blending flag and the sRGB tables.
#include "quon/element/color.h"

#include <cmath>
#include <mutex>

#include "base/saturating.h"

namespace quon::element {

namespace {

float clamp_channel(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t channel_byte(float v) {
  const float scaled = std::round(v * 255.0f);
  return base::saturating_cast<uint8_t>(scaled);
}

thread_local bool t_blends_srgb = true;

}  // namespace

std::string Color::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint8_t bytes[4] = {channel_byte(color::linear_to_srgb(r)),
                            channel_byte(color::linear_to_srgb(g)),
                            channel_byte(color::linear_to_srgb(b)), channel_byte(a)};
  std::string out = "#";
  for (uint8_t v : bytes) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 0x0F]);
  }
  return out;
}

namespace color {

float srgb_to_linear(float c) {
  return motion::value::srgb_decode(c);
}

float linear_to_srgb(float v) {
  return motion::value::srgb_encode(v);
}

std::optional<Color> hex(std::string_view text) {
  const size_t n = text.size();
  if (text.empty() || text[0] != '#' || (n != 4 && n != 7 && n != 9)) return std::nullopt;
  int bytes[4] = {0, 0, 0, 255};
  if (n == 4) {
    for (int i = 0; i < 3; ++i) {
      const int d = hex_digit(text[1 + i]);
      if (d < 0) return std::nullopt;
      bytes[i] = d * 17;
    }
  } else {
    for (size_t i = 0; i < (n - 1) / 2; ++i) {
      const int hi = hex_digit(text[1 + 2 * i]);
      const int lo = hex_digit(text[2 + 2 * i]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes[i] = hi * 16 + lo;
    }
  }
  return Color{srgb_to_linear(float(bytes[0]) / 255.0f), srgb_to_linear(float(bytes[1]) / 255.0f),
               srgb_to_linear(float(bytes[2]) / 255.0f), float(bytes[3]) / 255.0f};
}

Color oklch(float l, float c, float h) {
  const float rad = h * (3.14159265358979f / 180.0f);
  const auto rgb = motion::value::oklab_to_linear(l, c * std::cos(rad), c * std::sin(rad));
  return {clamp_channel(rgb[0]), clamp_channel(rgb[1]), clamp_channel(rgb[2]), 1.0f};
}

Color oklcha(float l, float c, float h, float alpha) {
  Color out = oklch(l, c, h);
  out.a = clamp_channel(alpha);
  return out;
}

const SrgbTables& srgb_tables() {
  // Trivially destructible, so a plain static: built once under the initialisation guard.
  static const SrgbTables tables = [] {
    SrgbTables t{};
    for (int k = 0; k < 256; ++k) {
      t.decode[k] = srgb_to_linear(float(k) / 255.0f);
      t.thresholds[k] = k < 255 ? srgb_to_linear((float(k) + 0.5f) / 255.0f) : INFINITY;
    }
    for (int i = 0; i <= 4096; ++i) {
      const float x = float(i) / 4096.0f;
      // Branch-free binary search: the count of thresholds not above x.
      uint32_t count = 0;
      for (uint32_t step = 128; step >= 1; step /= 2)
        count += step * uint32_t(t.thresholds[count + step - 1] <= x);
      t.encode[i] = uint8_t(count);
    }
    return t;
  }();
  return tables;
}

}  // namespace color

namespace theme {

bool blends_srgb() {
  return t_blends_srgb;
}

bool scope(bool flag) {
  const bool previous = t_blends_srgb;
  t_blends_srgb = flag;
  return previous;
}

}  // namespace theme

namespace tok {

const Theme& theme(bool dark) {
  static constexpr float kWhite = 0.99999994f;
  static constexpr Theme kLight = {{
      {0.868684f, 0.879901f, 0.903139f, 1},
      {1, 1, kWhite, 1},
      {0, 0, 0, 0.1f},
      {0.0105319f, 0.011434f, 0.0134293f, 1},
      {0.1179f, 0.125389f, 0.141633f, 1},
      {0, 0, 0, 0.13f},
      {0.00688688f, 0.00803874f, 0.0107673f, 0.13f},
      {0.00688688f, 0.00803874f, 0.0107673f, 0.24f},
      {1, 1, kWhite, 1},
      {1, 1, kWhite, 1},
      {0.00688688f, 0.00803874f, 0.0107673f, 0.07f},
      {0.00688688f, 0.00803874f, 0.0107673f, 0.12f},
      {0.00585116f, 0.00799673f, 0.0138996f, 0.16f},
      {0.00585116f, 0.00799673f, 0.0138996f, 0.07f},
      {0.00585116f, 0.00799673f, 0.0138996f, 0.2f},
      {0.00585116f, 0.00799673f, 0.0138996f, 0.3f},
  }};
  static constexpr Theme kDark = {{
      {0.00594326f, 0.00635252f, 0.00724439f, 1},
      {0.0117237f, 0.0125283f, 0.0142813f, 1},
      {1, 1, kWhite, 0.05f},
      {0.863127f, 0.871499f, 0.888788f, 1},
      {0.361402f, 0.373965f, 0.40052f, 1},
      {1, 1, kWhite, 0.055f},
      {1, 1, kWhite, 0.05f},
      {1, 1, kWhite, 0.085f},
      {0.0763439f, 0.0796927f, 0.0868298f, 1},
      {0.955672f, 0.955672f, 0.955672f, 1},
      {1, 1, kWhite, 0.016f},
      {1, 1, kWhite, 0.03f},
      {0, 0, 0, 0.42f},
      {0, 0, 0, 0.28f},
      {0, 0, 0, 0.3f},
      {0, 0, 0, 0.3f},
  }};
  return dark ? kDark : kLight;
}

}  // namespace tok

}  // namespace quon::element
