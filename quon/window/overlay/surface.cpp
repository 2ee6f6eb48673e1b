// The overlay's native window, panel and GPU surface: creation, reconfiguration for a new
// size, scale or blending mode, teardown, and the failures that end a show.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "os/window/panel.h"
#include "quon/gpu/choice.h"
#include "quon/platform/appearance_guard.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/preferences.h"
#include "quon/render/device_choice.h"
#include "quon/render/prewarm.h"
#include "quon/window/options.h"
#include "quon/window/overlay/frame.h"
#include "quon/window/overlay/host.h"
#include "quon/window/present.h"
#include "quon/window/win.h"

namespace quon::window::overlay {
namespace {

// round(points x scale), ties away from zero, at least one pixel.
uint32_t pixels(float points, float scale) {
  const double v = std::round(double(points) * double(scale));
  return v < 1 ? 1u : uint32_t(v);
}

}  // namespace

render::DisplayLink::CurrentDisplay OverlayHostCore::current_display() const {
  return window::current_display(ws_ ? ws_->window : nullptr);
}

void OverlayHostCore::make_link() {
  if (!ws_ || !display_waker_) return;
  if (ws_->link)
    ws_->link->update_display(current_display());
  else
    ws_->link = render::DisplayLink::create(current_display(), display_waker_, clock_);
}

void OverlayHostCore::ensure_window(bool forced) {
  if (!loop_) return;
  bool ok = true;
  if (!ws_) {
    if (!forced && cfg_.release_delay == std::chrono::nanoseconds(0)) return;
    resolve_size();
    os::window::WindowAttributes attrs;
    attrs.title = cfg_.key;
    attrs.visible = false;
    attrs.inner_size = os::window::Size{cfg_.frame.width, cfg_.frame.height};
    attrs.position = placement::position(*loop_, cfg_.frame, cfg_.placement, cfg_.rect);
    attrs.resizable = false;
    attrs.transparent = true;
    attrs.decorations = false;
    attrs.level = os::window::Level::AlwaysOnTop;
    auto made = loop_->create_window(attrs);
    if (!made) {
      fail_show("could not create its window: " + made.error().message());
      ok = false;
    } else {
      std::shared_ptr<os::window::Window> window = std::move(*made);
      platform::native_menu::standard_macos::adopt();
      platform::macos::appearance::install();
      // The window's own appearance; the desktop's is unknown here, so a window that cannot
      // tell is dark.
      dark_ = platform::preferences::desktop_dark().value_or(
          platform::preferences::window_dark(*window, std::nullopt));
      if (rt_->window().dark != dark_) {
        rt_->window().dark = dark_;
        rt_->invalidate();
      }
      auto state = create_surface(window, backing_scale(*window));
      if (!state) {
        ok = false;
      } else {
        ws_.emplace(std::move(*state));
        platform::PanelOptions options;
        options.placement = placement::placement_of(cfg_.placement, cfg_.rect);
        options.follow_pointer = cfg_.follow_pointer;
        options.exclude_from_capture = cfg_.capture_excluded;
        options.takes_keys = cfg_.accepts_keys;
        options.input = panel_input(resolve_input_mode(mode_, cfg_.interactive));
        auto panel = platform::Panel::adopt(*ws_->window, cfg_.frame.width, cfg_.frame.height,
                                            cfg_.interactive, options, request_waker_);
        if (!panel) {
          ws_.reset();
          ok = false;
        } else {
          panel_ = std::move(panel);
          panel_->set_clock([this] { return now(); });
          route_panel();
          if (cfg_.level) panel_->set_level(*cfg_.level);
          {
            std::lock_guard lock(shared_->status_mutex);
            shared_->status.created = 1;
            shared_->status.window_number = panel_->window_number();
            shared_->status.capture = cfg_.capture_excluded ? 2 : 0;
            shared_->status.reserved = 1;
            shared_->status.pointer = 1;
          }
          if (cfg_.capture_excluded) panel_->set_capture_exclusion(true);
          place();
        }
      }
    }
  }
  if (ok) {
    {
      std::lock_guard lock(shared_->error_mutex);
      shared_->error.reset();
    }
    if (gpu_ && !resize_surface(backing_scale(*ws_->window))) return;
    shared_->set_phase(OverlayPhase::Live);
    if (!cfg_.keep_view_on_show) {
      rt_->invalidate();
    }
    needs_redraw_ = true;
    idle_ = true;
    if (cfg_.eager && (!forced || cfg_.release_delay != std::chrono::nanoseconds(0))) {
      rt_->frame(seconds(now()));
      frame_clock_.hold(now());
      prewarm();
    }
    if (cfg_.on_status && !on_status_ran_) {
      on_status_ran_ = true;
      OverlayStatus copy;
      {
        std::lock_guard lock(shared_->status_mutex);
        copy = shared_->status;
      }
      cfg_.on_status(copy);
    }
    return;
  }
  bool reported;
  {
    std::lock_guard lock(shared_->error_mutex);
    reported = shared_->error.has_value();
  }
  if (!reported)
    fail_show("the platform could not create its window or surface");
  else
    shared_->set_phase(OverlayPhase::Failed);
}

std::optional<OverlayHostCore::WindowState> OverlayHostCore::create_surface(
    std::shared_ptr<os::window::Window> window, float scale) {
  std::unique_ptr<a11y::Adapter> a11y;
  if (auto waker = shared_->current_waker())
    a11y = a11y::Adapter::create(*window, [waker] { (*waker)(); });
  // Surfaces here draw through the built-in backend into the window layer's drawable.
  const gpu::Instance instance = gpu_ ? gpu_->instance : render::generic_instance();
  auto surface = instance.create_surface(
      {.present = {}, .layer = {}, .present_changed = drawable_sink(window)});
  if (!surface) {
    fail_show("could not create its GPU surface");
    return std::nullopt;
  }
  // The render hook's extra GPU features.
  const GpuFeatures features = cfg_.render_hook ? cfg_.render_hook->features() : GpuFeatures{};
  bool fresh = false;
  if (!gpu_) {
    if (auto shared = gpu_slot_ ? gpu_slot_->lock() : nullptr;
        shared &&
        render::translucency::serves(*shared, &*surface, features.native, features.webgpu, true))
      gpu_ = shared;
  }
  if (!gpu_) {
    if (auto pre = render::prewarm::take();
        pre &&
        render::translucency::serves(pre->gpu, &*surface, features.native, features.webgpu, true)) {
      gpu_ = std::make_shared<render::Gpu>(std::move(pre->gpu));
      renderer_.emplace(RendererRecord{std::move(pre->renderer), false});
    } else {
      render::gpu_events::starting();
      auto made = render::Gpu::try_for(instance, &*surface, features.native, features.webgpu, true);
      if (!made) {
        fail_show(made.error());
        return std::nullopt;
      }
      gpu_ = std::make_shared<render::Gpu>(std::move(*made));
    }
    fresh = true;
  }
  if (const char* log = std::getenv("QUON_GPU_LOG"); log && std::string_view(log) != "0")
    base::log_line("quon: ", "a surface draws with " + gpu::backend::describe(gpu_->device));
  if (fresh && gpu_slot_) *gpu_slot_ = gpu_;

  const uint32_t width = pixels(cfg_.frame.width, scale);
  const uint32_t height = pixels(cfg_.frame.height, scale);
  auto choice = window::surface_config(*surface, gpu_->adapter, width, height, rt_->window().blend);
  if (!choice) return std::nullopt;
  gpu::SurfaceConfiguration config = choice->config;
  config.device = gpu_->device;
  if (!choice->transparent_alpha)
    base::log_line("", "transparency unavailable for overlay " + cfg_.key + "; drawing it opaque");
  else
    config.alpha_mode = *choice->transparent_alpha;
  rt_->window().transparent = config.alpha_mode != gpu::CompositeAlphaMode::Opaque;
  {
    const auto info = gpu_->adapter.info();
    std::lock_guard lock(shared_->surface_mutex);
    shared_->surface = std::string(render::backend_name(info.backend)) + " on " + info.name + " (" +
                       std::string(render::device_type_name(info.device_type)) + "), " +
                       window::alpha_mode_name(config.alpha_mode) + ", " +
                       window::format_name(config.format);
  }
  if (auto ok = configure(*surface, config); !ok) {
    const auto info = gpu_->adapter.info();
    fail_show("could not configure its GPU surface on " +
              std::string(render::backend_name(info.backend)) + " " + info.name + ": " +
              ok.error());
    return std::nullopt;
  }
  const gpu::TextureFormat format = view_format(config.format, rt_->window().blend);
  if (!renderer_) {
    auto r = render::Renderer::create(gpu_->device, format);
    if (!r) {
      fail_show(r.error().message());
      return std::nullopt;
    }
    renderer_.emplace(RendererRecord{std::move(*r), rt_->window().blend});
    rt_->glyphs().primary.dirty = true;
    for (auto& page : rt_->images().pages)
      page.mark_all_dirty();
  }
  (void)renderer_->renderer.set_format(gpu_->device, format);
  renderer_->renderer.set_srgb_blend(rt_->window().blend);
  renderer_->blend = rt_->window().blend;
  std::optional<render::surface_alpha::AlphaSurface> alpha;
  if (wants_alpha_stage(config.alpha_mode, gpu_->adapter.info().backend)) {
    auto made = render::surface_alpha::AlphaSurface::create(gpu_->device, format, config.width,
                                                            config.height);
    if (!made) {
      fail_show("could not create its GPU surface: " + made.error().message());
      return std::nullopt;
    }
    alpha.emplace(std::move(*made));
  }
  rt_->set_viewport(cfg_.frame.width, cfg_.frame.height, scale);

  WindowState ws;
  ws.a11y = std::move(a11y);
  ws.alpha = std::move(alpha);
  ws.surface = std::move(*surface);
  ws.config = config;
  ws.scale = scale;
  ws.window = std::move(window);
  ws.fn_key = platform::FnKey::create(*ws.window);
  return ws;
}

bool OverlayHostCore::resize_surface(float scale) {
  if (!ws_ || !gpu_) return true;
  if (std::fabs(ws_->scale - scale) < 0x1p-23f) return true;
  ws_->scale = scale;
  ws_->config.width = pixels(cfg_.frame.width, scale);
  ws_->config.height = pixels(cfg_.frame.height, scale);
  ws_->live.settle();
  if (auto ok = configure(ws_->surface, ws_->config); !ok) {
    const std::string message = "could not resize its GPU surface: " + ok.error();
    hide(std::chrono::nanoseconds(0));
    teardown();
    fail_show(message);
    return false;
  }
  if (ws_->alpha)
    if (auto ok = ws_->alpha->resize(gpu_->device, ws_->config.width, ws_->config.height); !ok) {
      const std::string message = "could not resize its GPU surface: " + ok.error().message();
      hide(std::chrono::nanoseconds(0));
      teardown();
      fail_show(message);
      return false;
    }
  rt_->set_viewport(cfg_.frame.width, cfg_.frame.height, scale);
  needs_redraw_ = true;
  return true;
}

bool OverlayHostCore::switch_blend() {
  auto choice = window::surface_config(ws_->surface, gpu_->adapter, ws_->config.width,
                                       ws_->config.height, rt_->window().blend);
  if (!choice) return false;
  if (choice->config.format != ws_->config.format ||
      choice->config.view_formats != ws_->config.view_formats) {
    gpu::SurfaceConfiguration next = ws_->config;
    next.format = choice->config.format;
    next.view_formats = choice->config.view_formats;
    if (auto ok = configure(ws_->surface, next); !ok) {
      base::log_line("quon: ", "could not reconfigure a surface for a blend switch: " + ok.error());
      return false;
    }
    ws_->config = next;
  }
  const gpu::TextureFormat format = view_format(ws_->config.format, rt_->window().blend);
  (void)renderer_->renderer.set_format(gpu_->device, format);
  renderer_->renderer.set_srgb_blend(rt_->window().blend);
  renderer_->blend = rt_->window().blend;
  // The stage's pipeline writes the renderer's format.
  if (ws_->alpha) {
    auto made = render::surface_alpha::AlphaSurface::create(gpu_->device, format, ws_->config.width,
                                                            ws_->config.height);
    if (!made) return false;
    ws_->alpha = std::move(*made);
  }
  return true;
}

void OverlayHostCore::teardown() {
  if (ws_) {
    // The order of the record: the presenting worker first, the window last.
    ws_->live.settle();
    ws_->live.worker.reset();
    ws_->link.reset();
    ws_->materials = platform::Materials();
    ws_->a11y.reset();
    // The view goes back to its window before the window goes.
    unroute_panel();
    panel_.reset();
    ws_.reset();
  }
  unroute_panel();
  panel_.reset();
  on_status_ran_ = false;
  std::lock_guard lock(shared_->status_mutex);
  shared_->status.created = 0;
}

void OverlayHostCore::route_panel() {
  std::weak_ptr<os::window::Window> weak = ws_->window;
  panel_->panel()->ordered = [weak](bool visible) {
    if (auto w = weak.lock()) w->set_visible(visible);
  };
  platform::Panel* panel = panel_.get();
  const auto takes = [panel](float x, float y) {
    if (!panel->shown()) return false;
    const std::shared_ptr<os::appkit::NSView>& view = panel->content_view();
    // The system asks the view, in its window's coordinates (y from the bottom).
    const os::appkit::objc::CallerScope system(os::appkit::Caller::System);
    const std::any hit =
        view->send("hitTest:", {os::appkit::Point{double(x), view->frame().height - double(y)}});
    const auto* taken = std::any_cast<os::appkit::NSView*>(&hit);
    return taken && *taken;
  };
  panel_routing_ =
      os::window::add_panel(ws_->window->id(), {.takes_pointer_at = takes, .wake = request_waker_});
}

void OverlayHostCore::unroute_panel() {
  if (panel_routing_) os::window::remove_panel(std::exchange(panel_routing_, 0));
  if (panel_) panel_->panel()->ordered = nullptr;
}

void OverlayHostCore::place_panel() {
  if (panel_)
    panel_->place(placement::layout_of(cfg_.frame),
                  placement::placement_of(cfg_.placement, cfg_.rect));
}

void OverlayHostCore::fail_show(const std::string& message) {
  publish_failure(*shared_, cfg_.key, message);
}

void OverlayHostCore::surface_lost(const std::string& message) {
  hide(std::chrono::nanoseconds(0));
  teardown();
  fail_show(message);
}

}  // namespace quon::window::overlay
