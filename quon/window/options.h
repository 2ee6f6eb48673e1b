// A window's declared options turned into native window attributes, the GPU surface
// configuration of a window (format, linear view, usage, alpha), and the geometry the hosts
// ask of a native window: backing scale, the content's top-left on the global screen and the
// room the window buttons take.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "os/window/window.h"
#include "quon/gpu/gpu.h"
#include "quon/platform/geometry.h"
#include "quon/window/window_level.h"

namespace quon::window {

using Size2 = std::pair<float, float>;

struct Chrome {
  std::optional<Size2> titlebar_inset;
  bool custom_titlebar = false;
  bool movable_by_background = false;
};

struct WindowOptions {
  std::string title = "Quon";
  std::optional<std::pair<int32_t, int32_t>> position{};  // physical pixels
  std::optional<std::pair<uint32_t, uint32_t>> inner_size_pixels{};
  std::optional<Size2> min_inner_size{};
  std::optional<Size2> max_inner_size{};
  bool visible = true;
  bool transparent = false;
  bool borderless = false;
  bool click_through = false;
  window::WindowLevel level = window::WindowLevel::Normal;
  bool resizable = true;
  Chrome chrome{};
  std::optional<float> corner_radius{};
  // Circular rather than continuous corners.
  bool circular_corners = false;
  // What the AppKit window is configured with, each only when given: its level, collection
  // behaviour, shadow and capture exclusion.
  platform::macos::WindowConfig native{};

  // WindowOptions::attributes.
  os::window::WindowAttributes attributes(const std::string& title,
                                          std::optional<Size2> default_inner_size, bool visible,
                                          Size2 inner_size) const;
  // The minimum inner size the attributes get and frame requests are bounded by.
  Size2 minimum_inner_size(std::optional<Size2> default_inner_size) const;
};

// The window layer's level for an options level.
os::window::Level level_of(window::WindowLevel level);

}  // namespace quon::window

namespace quon::window {

struct SurfaceChoice {
  gpu::SurfaceConfiguration config;
  std::optional<gpu::CompositeAlphaMode> transparent_alpha;
};

// The plain twin of an sRGB format; other formats unchanged.
gpu::TextureFormat linear_twin(gpu::TextureFormat format);

// window::surface_config: none when the surface offers no configuration for the adapter.
std::optional<SurfaceChoice> surface_config(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter, uint32_t width,
                                            uint32_t height, bool linear_view);
// window::configure: the error text names the size, format, alpha and present modes.
std::expected<void, std::string> configure(const gpu::Surface& surface,
                                           const gpu::SurfaceConfiguration& config);
std::optional<gpu::CompositeAlphaMode> transparent_alpha_mode(const gpu::Surface& surface,
                                                              const gpu::Adapter& adapter);
// The same choices from a surface's capabilities.
std::optional<SurfaceChoice> surface_config_of(const gpu::SurfaceCapabilities& caps, uint32_t width,
                                               uint32_t height, bool linear_view);
std::optional<gpu::CompositeAlphaMode> transparent_alpha_of(
    const std::vector<gpu::CompositeAlphaMode>& modes);

// The names the configuration error writes, in the GPU interface's enumeration style.
std::string format_name(gpu::TextureFormat format);
std::string alpha_mode_name(gpu::CompositeAlphaMode mode);
std::string present_mode_name(gpu::PresentMode mode);

// window::backing_scale.
float backing_scale(const os::window::Window& window);
// window::screen_origin: points from the top left of the primary screen.
std::optional<std::pair<float, float>> screen_origin(const os::window::Window& window);
// window::place_chrome: moves the traffic lights to the inset, then the buttons' width.
float place_chrome(os::window::Window& window, std::optional<window::Size2> inset);

}  // namespace quon::window
