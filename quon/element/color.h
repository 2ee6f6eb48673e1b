// The framework colour (linear sRGB, straight alpha), its hex and OKLCH constructors, the
// built-in theme tokens, the thread-local sRGB-blending flag and the sRGB conversion tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quon/element/vocabulary.h"
#include "quon/motion/value.h"

namespace quon::element {

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;

  // "#rrggbbaa" in lowercase, sRGB-encoded, each channel rounded and clamped to 0..255.
  std::string hex() const;
};

namespace color {

// "#rgb", "#rrggbb" or "#rrggbbaa" (sRGB digits; alpha is linear); anything else is absent.
std::optional<Color> hex(std::string_view text);
// OKLCH with the hue in degrees; channels clamped to [0, 1].
Color oklch(float l, float c, float h);
Color oklcha(float l, float c, float h, float alpha);

float srgb_to_linear(float c);
float linear_to_srgb(float v);

// Built once, process-wide, for the image code.
struct SrgbTables {
  std::array<float, 256> decode;
  std::array<float, 256> thresholds;
  std::array<uint8_t, 4097> encode;
};
const SrgbTables& srgb_tables();

}  // namespace color

namespace theme {

// Whether the renderer blends in sRGB on this thread (true until changed).
bool blends_srgb();
// Sets the flag and returns the previous value, for a Scope to restore.
bool scope(bool flag);

class Scope {
 public:
  explicit Scope(bool flag) : previous_(scope(flag)) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { scope(previous_); }

 private:
  bool previous_;
};

}  // namespace theme

namespace tok {

// The sixteen built-in colour tokens of the light or the dark appearance, read by position.
using Theme = std::array<Color, 16>;
const Theme& theme(bool dark);

}  // namespace tok

// An element colour as the motion engine's linear RGBA.
inline motion::value::LinearRgba linear(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace quon::element
