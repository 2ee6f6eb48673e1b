// Window attributes from options, the surface configuration and the native window geometry.
#include "quon/window/options.h"

#include <algorithm>

#include <fmt/core.h>

#include "os/appkit/ns_window.h"
#include "os/appkit/titlebar.h"
#include "os/dispatch/main_queue.h"
#include "quon/gpu/format.h"
#include "quon/platform/traffic_lights.h"

namespace quon::window {

os::window::Level level_of(window::WindowLevel level) {
  switch (level) {
    case window::WindowLevel::AlwaysOnBottom:
      return os::window::Level::AlwaysOnBottom;
    case window::WindowLevel::AlwaysOnTop:
      return os::window::Level::AlwaysOnTop;
    default:
      return os::window::Level::Normal;
  }
}

Size2 WindowOptions::minimum_inner_size(std::optional<Size2> default_inner_size) const {
  Size2 min = min_inner_size.value_or(default_inner_size.value_or(Size2{420, 400}));
  if (max_inner_size) {
    min.first = std::min(min.first, max_inner_size->first);
    min.second = std::min(min.second, max_inner_size->second);
  }
  return min;
}

os::window::WindowAttributes WindowOptions::attributes(const std::string& title_text,
                                                       std::optional<Size2> default_inner_size,
                                                       bool visible_flag, Size2 inner) const {
  os::window::WindowAttributes a;
  a.title = title_text;
  a.visible = visible_flag;
  a.inner_size = os::window::Size{inner.first, inner.second};
  if (inner_size_pixels)
    a.inner_size =
        os::window::Size{double(inner_size_pixels->first), double(inner_size_pixels->second), true};
  const Size2 min = minimum_inner_size(default_inner_size);
  a.min_inner_size = os::window::Size{min.first, min.second};
  if (max_inner_size)
    a.max_inner_size = os::window::Size{max_inner_size->first, max_inner_size->second};
  if (position) a.position = os::window::PhysicalPosition{position->first, position->second};
  a.resizable = resizable;
  a.transparent = transparent;
  a.decorations = !borderless;
  a.level = level_of(level);
  return a;
}

}  // namespace quon::window

namespace quon::window {

gpu::TextureFormat linear_twin(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::Rgba8UnormSrgb:
      return gpu::TextureFormat::Rgba8Unorm;
    case gpu::TextureFormat::Bgra8UnormSrgb:
      return gpu::TextureFormat::Bgra8Unorm;
    default:
      return format;
  }
}

std::optional<gpu::CompositeAlphaMode> transparent_alpha_of(
    const std::vector<gpu::CompositeAlphaMode>& modes) {
  for (auto want : {gpu::CompositeAlphaMode::PreMultiplied, gpu::CompositeAlphaMode::PostMultiplied,
                    gpu::CompositeAlphaMode::Inherit})
    if (std::find(modes.begin(), modes.end(), want) != modes.end()) return want;
  return std::nullopt;
}

std::optional<gpu::CompositeAlphaMode> transparent_alpha_mode(const gpu::Surface& surface,
                                                              const gpu::Adapter& adapter) {
  return transparent_alpha_of(surface.capabilities(adapter).alpha_modes);
}

std::optional<SurfaceChoice> surface_config_of(const gpu::SurfaceCapabilities& caps, uint32_t width,
                                               uint32_t height, bool linear_view) {
  if (caps.formats.empty()) return std::nullopt;
  gpu::SurfaceConfiguration c;
  c.width = std::max(width, 1u);
  c.height = std::max(height, 1u);
  c.format = caps.formats.front();
  for (auto f : caps.formats) {
    if (gpu::is_srgb(f)) {
      c.format = f;
      break;
    }
  }
  if (linear_view && gpu::is_srgb(c.format)) {
    const auto twin = linear_twin(c.format);
    if (std::find(caps.formats.begin(), caps.formats.end(), twin) != caps.formats.end())
      c.format = twin;
    else
      c.view_formats = {twin};
  }
  // Copies out of and back into a drawable let a frame drawn in part keep and reuse the pixels
  // of what did not change (Renderer::draw_kept).
  c.usage = gpu::TextureUsage::RenderAttachment;
  for (const gpu::TextureUsage copy : {gpu::TextureUsage::CopySrc, gpu::TextureUsage::CopyDst})
    if (gpu::has(caps.usages, copy)) c.usage = c.usage | copy;
  c.present_mode = gpu::PresentMode::Fifo;
  c.desired_maximum_frame_latency = 2;
  c.alpha_mode =
      caps.alpha_modes.empty() ? gpu::CompositeAlphaMode::Opaque : caps.alpha_modes.front();
  return SurfaceChoice{std::move(c), transparent_alpha_of(caps.alpha_modes)};
}

std::optional<SurfaceChoice> surface_config(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter, uint32_t width,
                                            uint32_t height, bool linear_view) {
  return surface_config_of(surface.capabilities(adapter), width, height, linear_view);
}

std::string format_name(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case gpu::TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case gpu::TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case gpu::TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case gpu::TextureFormat::Rgba16Float:
      return "Rgba16Float";
    case gpu::TextureFormat::Rgb10a2Unorm:
      return "Rgb10a2Unorm";
    default:
      return fmt::format("Format{}", int(format));
  }
}

std::string alpha_mode_name(gpu::CompositeAlphaMode mode) {
  switch (mode) {
    case gpu::CompositeAlphaMode::Opaque:
      return "Opaque";
    case gpu::CompositeAlphaMode::PreMultiplied:
      return "PreMultiplied";
    case gpu::CompositeAlphaMode::PostMultiplied:
      return "PostMultiplied";
    case gpu::CompositeAlphaMode::Inherit:
      return "Inherit";
  }
  return "Opaque";
}

std::string present_mode_name(gpu::PresentMode mode) {
  switch (mode) {
    case gpu::PresentMode::Fifo:
      return "Fifo";
    case gpu::PresentMode::Immediate:
      return "Immediate";
    case gpu::PresentMode::Mailbox:
      return "Mailbox";
  }
  return "Fifo";
}

std::expected<void, std::string> configure(const gpu::Surface& surface,
                                           const gpu::SurfaceConfiguration& config) {
  auto r = surface.configure(config);
  if (r) return {};
  return std::unexpected(fmt::format("{} ({}x{}, {}, {}, {})", r.error().message(), config.width,
                                     config.height, window::format_name(config.format),
                                     alpha_mode_name(config.alpha_mode),
                                     present_mode_name(config.present_mode)));
}

float backing_scale(const os::window::Window& window) {
  auto ns = window.ns_window();
  if (!os::dispatch::is_main() || !ns) return float(window.scale_factor());
  if (ns->visible) return float(ns->backing_scale_factor);
  double best = 0;
  std::optional<double> scale;
  for (const auto& s : os::appkit::screens()) {
    const double w = std::min(ns->frame.x + ns->frame.width, s.frame.x + s.frame.width) -
                     std::max(ns->frame.x, s.frame.x);
    const double h = std::min(ns->frame.y + ns->frame.height, s.frame.y + s.frame.height) -
                     std::max(ns->frame.y, s.frame.y);
    if (w <= 0 || h <= 0) continue;
    if (w * h >= best) {
      best = w * h;
      scale = s.backing_scale_factor;
    }
  }
  return float(scale.value_or(ns->backing_scale_factor));
}

std::optional<std::pair<float, float>> screen_origin(const os::window::Window& window) {
  auto ns = window.ns_window();
  const auto screens = os::appkit::screens();
  if (!ns || screens.empty()) return std::nullopt;
  const os::appkit::Rect content = ns->content_rect();
  return std::pair{float(content.x),
                   float(screens.front().frame.height - (content.y + content.height))};
}

float place_chrome(os::window::Window& window, std::optional<window::Size2> inset) {
  auto ns = window.ns_window();
  if (!ns) return 0;
  if (inset) platform::traffic_lights::place(window, inset->first, inset->second);
  const auto zoom = os::appkit::standard_window_button(*ns, 2);
  if (!(ns->style_mask & os::appkit::kStyleFullSizeContentView) ||
      (ns->style_mask & os::appkit::kStyleFullScreen) || !zoom)
    return 0;
  return float(zoom->frame.x + zoom->frame.width);
}

}  // namespace quon::window
