// The compositor's shader module: backdrop, windows with anti-aliased rounded corners, and a
// drop shadow made from each window's own alpha (quarter-resolution mask, separable Gaussian).
#pragma once

#include <array>
#include <cstdint>

namespace quon::window::desktop {

extern const char* const kDesktopWgsl;

// Window pixels per shadow-mask texel along each axis.
inline constexpr float kDown = 4.0f;

// The uniform record every entry point reads, 64 bytes in WGSL uniform layout.
struct W {
  std::array<float, 2> origin{};  // the window's top-left corner in output pixels
  std::array<float, 2> size{};    // window pixels
  std::array<float, 2> out_size{};
  std::array<float, 2> shadow_offset{};
  std::array<float, 2> mask_size{};  // texels
  float radius = 0;
  float pad = 0;    // shadow margin around the window, window pixels
  float sigma = 0;  // mask texels
  float opacity = 0;
  std::array<float, 2> unused{};
};
static_assert(sizeof(W) == 64);

// Registers the soft GPU ports of the module's nine entry points; idempotent.
void register_ports();

namespace shader {

// Signed distance from p (window pixels from the top-left) to the window's rounded rectangle,
// negative inside; the radius is limited to half the shorter side.
float rounded(const W& w, float px, float py);

}  // namespace shader

}  // namespace quon::window::desktop
