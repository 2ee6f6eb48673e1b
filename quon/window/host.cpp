// The main-window host's data, reveal and resize, its small host-interface answers, and the
// creation of its native window with the window's GPU set-up.
#include "quon/window/host.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "os/appkit/application.h"
#include "os/dispatch/main_queue.h"
#include "quon/gpu/choice.h"
#include "quon/platform/appearance_guard.h"
#include "quon/platform/drop.h"
#include "quon/platform/geometry.h"
#include "quon/platform/reopen.h"
#include "quon/render/prewarm.h"
#include "quon/runtime/input/key_word.h"
#include "quon/window/present.h"
#include "quon/window/titlebar.h"

namespace quon::window {

std::atomic<uint64_t>& hides() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

uint64_t modifier_word(uint32_t state) {
  uint64_t w = 0;
  if (state & os::window::kShift) w |= 1ull << 0;
  if (state & os::window::kSuper) w |= 1ull << 8 | 1ull << 32;
  if (state & os::window::kAlt) w |= 1ull << 16;
  if (state & os::window::kControl) w |= 1ull << 24;
  return w;
}

uint64_t modifiers_only_word(uint32_t state) {
  return runtime::input::key_word::modifiers_only({.shift = bool(state & os::window::kShift),
                                                   .cmd = bool(state & os::window::kSuper),
                                                   .alt = bool(state & os::window::kAlt),
                                                   .ctrl = bool(state & os::window::kControl),
                                                   .logo = bool(state & os::window::kSuper)});
}

WindowHost::WindowHost(WindowSettings settings, std::unique_ptr<HostRuntime> runtime,
                       LoopContext cx, size_t slot, std::shared_ptr<SharedState> shared,
                       WindowHandle handle)
    : settings_(std::move(settings)),
      rt_(std::move(runtime)),
      cx_(std::move(cx)),
      slot_(slot),
      shared_(std::move(shared)),
      handle_(std::move(handle)),
      meter_(settings_.key, std::make_shared<render::surface_stats::Shared>(), clock_) {
  handle_.bind(cx_.proxy, slot_);
  display_waker_ = [proxy = cx_.proxy, slot = slot_] {
    proxy.send(WakeEvent{wake::DisplayTick{slot}});
  };
  rt_->connect_clipboard(
      [proxy = cx_.proxy, slot = slot_] { proxy.send(WakeEvent{wake::RequestWake{slot}}); });
}

WindowHost::~WindowHost() = default;

Instant WindowHost::now() const {
  return loop_ ? loop_->now() : std::chrono::steady_clock::now();
}

void WindowHost::store_visible() {
  const bool v = win_ && !closed_ && win_->shown;
  shared_->window_visible.store(v, std::memory_order_release);
}

void WindowHost::request_redraw() {
  if (win_) win_->window->request_redraw();
}

double WindowHost::seconds(Instant at) const {
  return std::chrono::duration<double>(at - clock_origin_).count();
}

void WindowHost::make_link() {
  if (!win_ || !display_waker_) return;
  if (win_->link)
    win_->link->update_display(current_display(win_->window));
  else
    win_->link = render::DisplayLink::create(current_display(win_->window), display_waker_, clock_);
}

void WindowHost::report_pacing() {
  if (win_) meter_.set_pacing(win_->pacing_state(win_->shown && !idle_));
}

bool WindowHost::owns_window(os::window::WindowId id) const {
  return win_ && win_->window->id() == id;
}

void WindowHost::resume(os::window::ActiveLoop& loop) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (started_) return;
  clock_origin_ = loop.now();
  rt_->window().origin = clock_origin_;
  std::vector<std::function<void(HostRuntime&)>> updates;
  {
    std::lock_guard lock(shared_->mutex);
    updates.swap(shared_->updates);
  }
  for (auto& u : updates)
    u(*rt_);
  if (settings_.hidden_until_first_frame) {
    create(loop, std::nullopt, false);
    if (settings_.opens_at_start && settings_.options.visible) reveal(loop, std::nullopt);
  } else if (settings_.opens_at_start) {
    create(loop, std::nullopt, true);
  }
  started_ = true;
  serve_requests(loop);
  store_visible();
}

void WindowHost::serve_requests(os::window::ActiveLoop& loop) {
  std::vector<std::function<void(HostRuntime&)>> updates;
  {
    std::lock_guard lock(shared_->mutex);
    updates.swap(shared_->updates);
  }
  for (auto& u : updates)
    u(*rt_);
  const bool answers = rt_->collect_clipboard();
  if ((!updates.empty() || answers) && win_ && win_->shown) request_redraw();
  apply_requests(loop);
}

void WindowHost::shut_down() {
  if (closed_ || !win_ || (!win_->shown && settings_.hide_on_close)) return;
  closed_ = true;
  if (settings_.close_hook) {
    settings_.close_hook(*rt_);
    rt_->invalidate();
  }
  store_visible();
}

void WindowHost::stop() {}

HostStatus WindowHost::status() const {
  HostStatus s;
  s.hide_sequence = hide_sequence_;
  s.reopenable = !closed_ && !settings_.panel;
  const bool exists_shown = win_ && win_->shown;
  const bool minimised = exists_shown && win_->window->is_minimized();
  s.shown = exists_shown && !minimised;
  s.minimised = minimised;
  s.keeps_running = settings_.keeps_running;
  return s;
}

bool WindowHost::offer_reopen(os::window::ActiveLoop& loop, bool any_visible) {
  if (!settings_.reopen || !started_ || closed_) return false;
  auto answer = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->updates.push_back([answer, reopen = settings_.reopen, any_visible](HostRuntime&) {
      *answer = reopen(any_visible);
    });
  }
  serve_requests(loop);
  store_visible();
  return *answer;
}

void WindowHost::reopen_pending(os::window::ActiveLoop& loop) {
  if (!started_ || closed_) return;
  bool pending;
  {
    std::lock_guard lock(shared_->mutex);
    pending = !shared_->updates.empty();
  }
  if (!pending) return;
  serve_requests(loop);
  store_visible();
}

void WindowHost::bring_to_front(os::window::ActiveLoop& loop) {
  if (!started_ || closed_) return;
  if (!win_) create(loop, std::nullopt, true);
  if (win_ && !win_->shown) {
    win_->show(true);
    win_->shown = true;
    rt_->window().visible = true;
    request_redraw();
  }
  if (win_ && win_->window->is_minimized()) win_->window->set_minimized(false);
  apply_requests(loop);
  if (win_ && win_->shown) {
    platform::reopen::mac::front(win_->window->ns_window());
    win_->focus();
  }
  store_visible();
}

void WindowHost::reveal(os::window::ActiveLoop& loop, std::optional<std::string> token) {
  if (!win_) create(loop, std::move(token), false);
  const bool work = rt_->dirty();
  if (!win_) return;
  const bool yes = win_->first_frame.request_reveal(work, win_->shown, now());
  if (yes) {
    if (work && win_->shown) request_redraw();
    win_->show(true);
    win_->shown = true;
    rt_->window().visible = true;
    store_visible();
    if (idle_) return;
  }
  request_redraw();
}

bool WindowHost::resize() {
  if (!rt_->window().viewport_set || rt_->window().frames == 0) return false;
  if (!rt_->needs_frame()) return false;
  rt_->invalidate();
  rt_->frame(std::nullopt);
  apply_frame_request(false, rt_->window().now);
  if (win_ && renderer_) update_viewport_from_window();
  return true;
}

void WindowHost::update_viewport_from_window() {
  const auto size = win_->window->inner_size();
  const float scale = backing_scale(*win_->window);
  if (size.width == 0 || size.height == 0) return;
  win_->resize_surface(gpu_->device, size.width, size.height);
  rt_->resize(size.width / scale, size.height / scale, scale);
}

void WindowHost::place_traffic_lights() {
  if (!win_) return;
  const float width = place_chrome(*win_->window, settings_.options.chrome.titlebar_inset);
  if (width != rt_->window().titlebar_inset) {
    rt_->window().titlebar_inset = width;
    rt_->invalidate();
  }
}

void WindowHost::update_screen_origin() {
  if (!win_) return;
  if (auto o = screen_origin(*win_->window)) rt_->set_scroll_origin(o->first, o->second);
}

void WindowHost::set_content_origin(float x, float y) {
  const float scale = backing_scale(*win_->window);
  const auto origin = screen_origin(*win_->window);
  const auto outer = win_->window->outer_position();
  float dx = 0, dy = 0;
  if (origin && outer) {
    dx = origin->first - outer->x / scale;
    dy = origin->second - outer->y / scale;
  }
  win_->window->set_outer_position(
      {int32_t(std::lround((x - dx) * scale)), int32_t(std::lround((y - dy) * scale))});
}

void WindowHost::hide() {
  hide_sequence_ = ++hides();
  if (rt_->window().frame_request) apply_frame_request(false, rt_->window().now);
  rt_->window().visible = false;
  if (win_) {
    win_->hide();
    win_->shown = false;
    win_->first_frame.requested = false;
  }
  sync_secure_input();
  store_visible();
}

void WindowHost::after_input(os::window::ActiveLoop& loop) {
  if (settings_.close_hook) settings_.close_hook(*rt_);
  rt_->window().visible = false;
  if (trace_) trace_->settle_presents(kSettlePresents);
  if (rt_->window().window_request == WindowRequest::Quit) {
    rt_->window().window_request = WindowRequest::None;
    loop.exit();
    return;
  }
  if (settings_.hide_on_close) {
    hide();
    return;
  }
  if (win_) (void)platform::drop::take(*win_->window);
  hide();
  closed_ = true;
  sync_secure_input();
  store_visible();
}

void WindowHost::hook_layer() {
  // The window's own layer stand-in, on the loop's clock, so present times are loop instants.
  win_->make_layer([clock = clock_] {
    return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
  });
  // Drawables are taken one per frame; none free means none for that frame, never a wait.
  win_->layer->next_drawable_timeout = std::chrono::milliseconds(0);
  if (!present_log_) {
    present_log_ = std::make_shared<render::present_time::Log>(
        [clock = clock_] {
          return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
        },
        clock_, [] { os::dispatch::run_loop_wake_up(); });
    // Only a trace takes the records; until one opens they are not kept.
    present_log_->closed = !trace_;
  }
  layer_hook_.reset();
  layer_hook_ = render::present_time::LayerHook::attach(win_->layer, present_log_);
  if (!layer_hook_ && settings_.trace)
    base::log_line("quon: ", "trace: this surface reports no present times");
}

bool WindowHost::setup_gpu(std::string& error) {
  const bool transparent = settings_.options.transparent;
  const GpuFeatures extra =
      settings_.render_hook ? settings_.render_hook->features() : GpuFeatures{};
  auto present_into = drawable_sink(win_->window);
  // Windows here present through the built-in backend into the window layer's drawable.
  const gpu::Instance instance = gpu_ ? gpu_->instance : render::generic_instance();
  auto surface =
      instance.create_surface({.present = {}, .layer = {}, .present_changed = present_into});
  if (!surface) {
    error = surface.error().message();
    return false;
  }
  if (!gpu_) {
    if (auto shared = cx_.gpu ? cx_.gpu->lock() : nullptr;
        shared && shared->instance == instance &&
        render::translucency::serves(*shared, &*surface, extra.native, extra.webgpu, transparent)) {
      gpu_ = shared;
    }
  }
  if (!gpu_) {
    // A pre-warmed context made on another backend's instance cannot present to this surface.
    if (auto pre = render::prewarm::take();
        pre && pre->gpu.instance == instance &&
        render::translucency::serves(pre->gpu, &*surface, extra.native, extra.webgpu,
                                     transparent)) {
      gpu_ = std::make_shared<render::Gpu>(std::move(pre->gpu));
      renderer_.emplace(std::move(pre->renderer));
    } else {
      render::gpu_events::starting();
      auto made =
          render::Gpu::try_for(instance, &*surface, extra.native, extra.webgpu, transparent);
      if (!made) {
        error = made.error();
        return false;
      }
      gpu_ = std::make_shared<render::Gpu>(std::move(*made));
    }
    if (cx_.gpu) *cx_.gpu = gpu_;
    if (const char* log = std::getenv("QUON_GPU_LOG"); log && std::string_view(log) != "0")
      base::log_line("quon: ", "a surface draws with " + gpu::backend::describe(gpu_->device));
  }
  win_->surface = std::move(*surface);
  win_->adapter = gpu_->adapter;
  return true;
}

void WindowHost::create(os::window::ActiveLoop& loop, std::optional<std::string>, bool activate) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (created_once_) resize();
  const std::string title = rt_->window().title.value_or(settings_.options.title);
  const bool visible = settings_.hidden_until_first_frame ? false
                       : started_                         ? true
                                                          : settings_.options.visible;
  auto attrs = settings_.options.attributes(
      title, settings_.default_inner_size, visible,
      settings_.explicit_inner_size.value_or(settings_.requested_inner_size));
  if (settings_.options.chrome.custom_titlebar && !settings_.options.borderless) {
    attrs.titlebar_transparent = true;
    attrs.title_hidden = true;
    attrs.fullsize_content_view = true;
  }
  std::optional<std::string> error;
  auto fail = [&](std::string e) {
    error = std::move(e);
    base::log_line("quon: ", *error);
    std::lock_guard lock(shared_->mutex);
    shared_->last_error = *error;
  };
  auto made = loop.create_window(attrs);
  if (!made) {
    fail("could not create the window " + settings_.key + ": " + made.error().message());
    win_.reset();
    store_visible();
    return;
  }
  Win w;
  w.window = std::move(*made);
  w.panel = settings_.panel;
  std::optional<Win> old = std::move(win_);
  win_ = std::move(w);
  win_->a11y = a11y::Adapter::create(*win_->window, [handle = handle_]() mutable {
    handle.request([](size_t slot) { return WakeEvent(wake::Accessibility{slot}); });
  });
  win_->full_screen = FullScreenWatch(*win_->window);
  platform::macos::configure_window(*win_->window, settings_.options.native);
  if (settings_.panel) {
    const auto inner = win_->window->inner_size();
    const float s = backing_scale(*win_->window);
    win_->adopted = platform::Panel::adopt_window(*win_->window, settings_.options.native,
                                                  !settings_.options.visible,
                                                  float(inner.width) / s, float(inner.height) / s);
    if (!win_->adopted) {
      win_.reset();
      fail("could not create nonactivating panel");
      store_visible();
      return;
    }
    // The desktop shows the window while its panel is ordered in.
    win_->adopted->panel()->ordered = [weak = std::weak_ptr(win_->window)](bool on) {
      if (auto w = weak.lock()) w->set_visible(on);
    };
  }
  win_->fn_key = platform::FnKey::create(*win_->window);
  win_->window->set_ime_allowed(false);
  platform::drop::install(*win_->window);
  rt_->allow_drag_out(true);
  if (settings_.options.chrome.movable_by_background &&
      (settings_.options.chrome.custom_titlebar || settings_.options.borderless))
    mac::own_window_dragging(*win_->window);
  place_traffic_lights();
  rt_->set_double_click_interval(mac::double_click_interval());

  std::string gpu_error;
  if (!setup_gpu(gpu_error)) {
    win_.reset();
    fail(gpu_error);
    store_visible();
    return;
  }
  const auto size = win_->window->inner_size();
  auto choice =
      surface_config(win_->surface, win_->adapter, size.width, size.height, rt_->window().blend);
  if (!choice) {
    win_.reset();
    fail("the GPU adapter can't present to this window");
    store_visible();
    return;
  }
  gpu::SurfaceConfiguration config = choice->config;
  config.device = gpu_->device;
  if (settings_.options.transparent) {
    if (!choice->transparent_alpha) {
      base::log_line("quon: ",
                     "transparency unavailable for " + settings_.key + "; using an opaque window");
      config.alpha_mode = gpu::CompositeAlphaMode::Opaque;
    } else {
      config.alpha_mode = *choice->transparent_alpha;
    }
  }
  rt_->window().transparent = config.alpha_mode != gpu::CompositeAlphaMode::Opaque;
  const gpu::TextureFormat format = view_format(config.format, rt_->window().blend);
  if (!renderer_) {
    auto r = render::Renderer::create(gpu_->device, format);
    if (!r) {
      win_.reset();
      fail(r.error().message());
      store_visible();
      return;
    }
    renderer_.emplace(std::move(*r));
  }
  renderer_->set_srgb_blend(rt_->window().blend);
  (void)renderer_->set_format(gpu_->device, format);
  if (auto ok = configure(win_->surface, config); !ok) {
    win_.reset();
    fail(ok.error());
    store_visible();
    return;
  }
  win_->config = config;
  hook_layer();
  // During a live resize the old contents stay at the window's top left.
  platform::macos::pin_contents_top_left(win_->layer);
  window_shape::apply_corners(*win_->window, settings_.options.corner_radius,
                              settings_.options.circular_corners, settings_.options.transparent,
                              settings_.options.borderless);
  if (window_shape::resamples(*win_->window, rt_->window().transparent))
    win_->shadow = window_shape::Shadow::create(win_->window, present_log_, true,
                                                [] { os::dispatch::run_loop_wake_up(); });
  win_->spot = platform::traffic_lights::Spot::create(*win_->window);
  const float scale = backing_scale(*win_->window);
  rt_->resize(size.width / scale, size.height / scale, scale);
  if (old || settings_.hidden_until_first_frame) rt_->request_relayout();
  created_once_ = true;
  if (!visible) rt_->window().last_frame_time.reset();
  handle_.set_window(win_->window);
  if (auto ns = win_->window->ns_window())
    if (handle_.window_number() == 0) handle_.set_window_number(ns->window_number);
  win_->first_frame = FirstFrame::opened(now());
  missed_backoff_ = std::chrono::milliseconds(250);
  first_backoff_ = std::chrono::milliseconds(16);
  retry_.reset();
  win_->shown = visible;
  win_->occluded = false;
  win_->redraw_requested = false;
  if (settings_.hidden_until_first_frame) win_->first_frame.prepare(now());
  if (visible) win_->show(activate && !settings_.panel);
  if (settings_.on_created) std::exchange(settings_.on_created, nullptr)(handle_);
  if (settings_.on_window) settings_.on_window(handle_);

  update_viewport_from_window();
  place_traffic_lights();
  update_screen_origin();
  if (win_->window->has_focus()) rt_->set_window_active(true);
  if (visible && !closed_ && !loop.exiting() && !settings_.panel && !win_->window->is_minimized()) {
    const bool presented = draw(false);
    apply_requests(loop);
    if (presented) {
      store_visible();
      return;
    }
  } else if (visible != settings_.hidden_until_first_frame || visible) {
    request_redraw();
  }
  store_visible();
}

}  // namespace quon::window
