// The overlay host's lifecycle: attaching to the loop, request handling, show, hide with its
// fade deadline, release, the per-turn work, deadlines, size and placement.
#include "quon/window/overlay/host.h"

#include <cmath>

#include "os/window/panel.h"
#include "quon/platform/preferences.h"
#include "quon/render/prewarm.h"
#include "quon/window/options.h"

namespace quon::window::overlay {
namespace {

using std::chrono::nanoseconds;

std::optional<Instant> earliest(std::optional<Instant> a, std::optional<Instant> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

OverlayHostCore::OverlayHostCore(OverlayConfig cfg, std::shared_ptr<runtime::Core> record,
                                 std::unique_ptr<HostRuntime> rt,
                                 std::shared_ptr<SharedCore> shared)
    : cfg_(std::move(cfg)),
      record_(std::move(record)),
      rt_(std::move(rt)),
      shared_(std::move(shared)),
      stats_(std::make_shared<render::surface_stats::Shared>()),
      meter_(cfg_.key, stats_, clock_) {
  shared_->stats = stats_;
  set_runtime_visible(false);
  rt_->window().blend = cfg_.linear_blend;
  rt_->set_viewport(cfg_.requested.width, cfg_.requested.height, 1);
  mode_ = resolve_input_mode(cfg_.input_mode, cfg_.interactive);
  rt_->allow_drag_out(true);
}

OverlayHostCore::~OverlayHostCore() {
  publish_dropped(*shared_);
  teardown();
}

Instant OverlayHostCore::now() const {
  return loop_ ? loop_->now() : std::chrono::steady_clock::now();
}

double OverlayHostCore::seconds(Instant at) const {
  return std::chrono::duration<double>(at - clock_origin_).count();
}

void OverlayHostCore::bind(const LoopContext& cx, size_t slot) {
  slot_ = slot;
  proxy_ = cx.proxy;
  if (cx.gpu) gpu_slot_ = cx.gpu;
  display_waker_ = [proxy = cx.proxy, slot] { proxy.send(WakeEvent{wake::DisplayTick{slot}}); };
  request_waker_ = [proxy = cx.proxy, slot] { proxy.send(WakeEvent{wake::RequestWake{slot}}); };
}

void OverlayHostCore::attach() {
  attached_ = true;
  // The runtime's live values, pasteboard and pop-up menus would be connected to the request
  // waker here; the waker goes into the shared record for the handle.
  shared_->set_waker(request_waker_);
  run_setup();
  shared_->wake();
}

void OverlayHostCore::resume(os::window::ActiveLoop& loop) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (!attached_) {
    clock_origin_ = loop.now();
    rt_->window().origin = clock_origin_;
    frame_clock_.hold(clock_origin_);
    attach();
  }
  apply_requests();
}

bool OverlayHostCore::reread_appearance() {
  const bool accent = rt_->set_accent(platform::accent::system_accent());
  const bool bars = rt_->set_scroll_bar_style(platform::scroll_bars::current());
  return accent || bars;
}

bool OverlayHostCore::owns_window(os::window::WindowId id) const {
  return ws_ && ws_->window->id() == id;
}

void OverlayHostCore::frame_now() {
  if ((!shown_ && !hide_at_) || occluded_) overlay_frame();
}

void OverlayHostCore::overlay_frame() {
  const Instant at = now();
  const bool changed = rt_->needs_frame();
  rt_->frame(seconds(at));
  frame_clock_.hold(at);
  if (changed && !shown_ && !hide_at_) hidden_pace_.changed(at);
  if (changed || rt_->needs_frame() || rt_->redraw_demand() != runtime::host::RedrawDemand::Idle) {
    needs_redraw_ = true;
    idle_ = false;
  }
}

// Request steps, in the order the request block is applied.

void OverlayHostCore::request_input_mode(std::optional<InputMode> mode) {
  if (mode) pending_mode_ = *mode;
  apply_input_mode();
}

void OverlayHostCore::request_capture_excluded(std::optional<bool> on) {
  if (!on) return;
  cfg_.capture_excluded = *on;
  if (!panel_) return;
  const uint8_t state = panel_->set_capture_exclusion(*on);
  std::lock_guard lock(shared_->status_mutex);
  shared_->status.capture = state;
}

void OverlayHostCore::request_flag_a(std::optional<bool> on) {
  if (on) cfg_.flag_a = *on;
}

void OverlayHostCore::request_follow_pointer(std::optional<bool> on) {
  if (!on) return;
  cfg_.follow_pointer = *on;
  if (panel_) panel_->set_follow_pointer(*on);
}

void OverlayHostCore::request_rect(RectRequest rect) {
  if (rect) cfg_.rect = *rect;
}

void OverlayHostCore::request_placement(std::optional<Placement> placement) {
  if (placement) cfg_.placement = std::move(*placement);
}

void OverlayHostCore::after_updates(bool redraw, bool asked) {
  if (redraw) rt_->invalidate();
  if (redraw || asked || rt_->input_queued()) {
    needs_redraw_ = true;
    frame_now();
  }
}

void OverlayHostCore::request_frame(const FrameRequest& r) {
  const FrameMerge m = merge_frame(cfg_.frame, cfg_.requested, r);
  if (!m.changed) return;
  const SizePoints before{cfg_.frame.width, cfg_.frame.height};
  cfg_.frame = m.frame;
  cfg_.requested = m.requested;
  const SizePoints size = resolve_size();
  if (size != before) {
    resize();
  } else if (ws_) {
    place();
    if (gpu_) resize_surface(backing_scale(*ws_->window));
  }
}

void OverlayHostCore::request_eager() {
  if (cfg_.eager && shared_->read_phase() == OverlayPhase::Pending) ensure_window(false);
}

void OverlayHostCore::request_level(std::optional<int64_t> level) {
  if (!level) return;
  cfg_.level = level;
  if (panel_) panel_->set_level(*level);
}

void OverlayHostCore::request_visible(std::optional<bool> visible,
                                      std::optional<nanoseconds> fade) {
  if (!visible) return;
  if (!*visible)
    hide(fade.value_or(nanoseconds(0)));
  else if (!shown_)
    show(fade.value_or(nanoseconds(0)));
}

void OverlayHostCore::publish_pointer(bool request_keys) {
  if (!shown_ || !panel_) return;
  {
    std::lock_guard lock(shared_->status_mutex);
    shared_->status.pointer = panel_->global_pointer();
  }
  if (request_keys && cfg_.accepts_keys) {
    panel_->request_keys();
    // The desktop sends keys to the focused window, which is the key panel's.
    if (panel_->is_key() && ws_) ws_->window->focus_window();
  }
}

// Show, hide and release.

void OverlayHostCore::show(nanoseconds fade) {
  if (rt_->window().dark != dark_) {
    rt_->window().dark = dark_;
    rt_->invalidate();
    needs_redraw_ = true;
  }
  if (reread_appearance()) needs_redraw_ = true;
  const bool hide_was_pending = hide_at_.has_value();
  hide_at_.reset();
  const SizePoints before{cfg_.frame.width, cfg_.frame.height};
  const SizePoints size = resolve_size();
  if (!ws_) {
    ensure_window(true);
    bool failed;
    {
      std::lock_guard lock(shared_->error_mutex);
      failed = shared_->error.has_value();
    }
    if (failed || !ws_) return;
  }
  set_runtime_visible(true);
  if (rt_->needs_frame()) needs_redraw_ = true;
  if (size != before) resize();
  if (ws_) {
    const bool eager_keeps = cfg_.eager && cfg_.release_delay != nanoseconds(0);
    if (!hide_was_pending && !cfg_.keep_view_on_show && !eager_keeps) {
      rt_->invalidate();
    }
    place();
    if (gpu_) resize_surface(backing_scale(*ws_->window));
  }
  if (!hide_was_pending) prepare_hidden();
  if (panel_) {
    os::window::set_panel_shown(panel_routing_, true);
    panel_->show(fade);
  } else if (ws_)
    ws_->window->set_visible(true);
  shown_ = true;
  hidden_pace_ = {};
  interval_ = std::chrono::milliseconds(250);
  occluded_ = false;
  occlusion_checked_ = true;
  if (panel_ && panel_->occluded() && !hide_was_pending) set_occluded(true);
  if (!occluded_ && ws_ && display_waker_) make_link();
  const bool prepared = cfg_.eager && cfg_.release_delay != nanoseconds(0);
  if (!prepared) needs_redraw_ = true;
  if (rt_->input_queued())
    idle_ = false;
  else if (cfg_.render_hook && cfg_.render_hook->wants_frames())
    idle_ = false;
  keys_told_released_ = false;
}

void OverlayHostCore::hide(nanoseconds fade) {
  if (cfg_.accepts_keys && !keys_told_released_) {
    keys_told_released_ = true;
    modifiers_ = 0;
    rt_->modifiers_changed(0);
    rt_->set_window_active(false);
  }
  bool completed = false;
  if ((shown_ || hide_at_) && fade > nanoseconds(0)) {
    if (!hide_at_) hide_at_ = now() + fade;
  } else {
    complete_hide();
    completed = true;
  }
  shown_ = false;
  sync_secure_input();
  update_cursor();
  if (completed && rt_->input_queued()) overlay_frame();
  if (ws_) {
    if (panel_) {
      os::window::set_panel_shown(panel_routing_, false);
      panel_->hide(fade);
    }
    if (completed) ws_->window->set_visible(false);
    if (completed && cfg_.release_delay == nanoseconds(0)) release_surface();
  }
}

void OverlayHostCore::complete_hide() {
  hide_at_.reset();
  if (ws_ && ws_->link) ws_->link->stop();
  set_runtime_visible(false);
  not_before_.reset();
  redraw_after_present_ = false;
}

bool OverlayHostCore::hide_due() const {
  return hide_at_ && now() >= *hide_at_;
}

void OverlayHostCore::hide_if_due() {
  if (hide_due()) hide(nanoseconds(0));
}

void OverlayHostCore::release_surface() {
  if (cfg_.release_delay != nanoseconds(0) || !ws_) return;
  teardown();
  std::optional<RendererRecord> record = std::exchange(renderer_, std::nullopt);
  std::shared_ptr<render::Gpu> gpu = std::exchange(gpu_, nullptr);
  if (gpu && gpu.use_count() == 1 && record)
    render::warmup::park_gpu(std::move(*gpu), std::move(record->renderer));
  std::lock_guard lock(shared_->surface_mutex);
  shared_->surface.reset();
}

// The loop's turns.

void OverlayHostCore::begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  const bool timer = cause == os::window::StartCause::ResumeTimeReached;
  meter_.turn(timer, cause.early());
  occlusion_checked_ = false;
  if (!timer && cause != os::window::StartCause::Poll) return;
  hide_if_due();
  const Instant at = now();
  if (auto w = rt_->earliest_wake()) {
    const Instant due =
        clock_origin_ + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(*w));
    if (due <= at) {
      if ((!shown_ && !hide_at_) || occluded_ || (not_before_ && *not_before_ > at)) {
        overlay_frame();
      } else {
        if (!needs_redraw_ && idle_) redraw_after_present_ = true;
        needs_redraw_ = true;
      }
    }
  }
  if (!shown_ && !hide_at_ && hidden_pace_.take_due(at)) overlay_frame();
  if (not_before_ && *not_before_ <= at) {
    not_before_.reset();
    needs_redraw_ = true;
  }
}

std::optional<Instant> OverlayHostCore::next_deadline() {
  std::optional<Instant> d;
  const bool link_drives = ws_ && ws_->link && ws_->link->running();
  if (auto w = rt_->earliest_wake(); w && !link_drives)
    d = clock_origin_ + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(*w));
  // The desktop wakes shown panels whenever the pointer moves, so the poll needs no timer of
  // its own here; a capture whose button is up is looked at again when its grace ends.
  if (panel_ && !occluded_ && panel_->shown())
    d = earliest(d, panel_->pointer().capture_check_at());
  if (shown_ || hide_at_) d = earliest(d, not_before_);
  d = earliest(d, hide_at_);
  if (!shown_ && !hide_at_) d = earliest(d, hidden_pace_.deadline());
  return d;
}

void OverlayHostCore::wake(os::window::ActiveLoop& loop, const WakeEvent& event) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (std::holds_alternative<wake::DisplayTick>(event)) {
    if (ws_ && ws_->link && ws_->link->running() && (!panel_ || panel_->shown() || hide_at_)) {
      hide_if_due();
      if (shown_ || hide_at_) draw(false);
    }
  } else if (std::holds_alternative<wake::RequestWake>(event)) {
    apply_requests();
    deliver_drag_outcomes();
  }
}

bool OverlayHostCore::step(os::window::ActiveLoop& loop) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  observe_pointer();
  feed_fn_key();
  if (shown_) {
    if (!occlusion_checked_) {
      if (panel_) {
        const bool o = panel_->occluded();
        if (o != occluded_ && (!o || !hide_at_)) set_occluded(o);
      }
      occlusion_checked_ = true;
    }
    hide_if_due();
    draw(false);
    update_cursor();
  } else if (!hide_at_) {
    if (rt_->input_queued()) overlay_frame();
  } else if (hide_due()) {
    hide(nanoseconds(0));
  } else {
    draw(false);
  }
  sync_secure_input();
  return serve_accessibility();
}

// Size and placement.

SizePoints OverlayHostCore::resolve_size() {
  if (!loop_) return {cfg_.frame.width, cfg_.frame.height};
  OverlayFrame asked = cfg_.frame;
  asked.width = cfg_.requested.width;
  asked.height = cfg_.requested.height;
  const std::optional<os::appkit::Rect> r =
      panel_ ? panel_->rect(placement::layout_of(asked),
                            placement::placement_of(cfg_.placement, cfg_.rect))
             : placement::frame(asked, cfg_.placement, cfg_.rect);
  if (r) {
    cfg_.frame.width = float(r->width);
    cfg_.frame.height = float(r->height);
  }
  return {cfg_.frame.width, cfg_.frame.height};
}

void OverlayHostCore::place() {
  if (!ws_ || !loop_) return;
  os::window::Window& w = *ws_->window;
  if (panel_) {
    place_panel();
  } else if (auto f = placement::frame(cfg_.frame, cfg_.placement, cfg_.rect)) {
    if (auto ns = w.ns_window(); ns && ns->frame != *f) ns->set_frame(*f, true);
  }
  moved();
  const auto outer = w.outer_position();
  if (outer && last_outer_ && *outer != *last_outer_ && pointer_) {
    const double s = w.scale_factor() > 0 ? w.scale_factor() : 1;
    pointer_->first -= float((outer->x - last_outer_->x) / s);
    pointer_->second -= float((outer->y - last_outer_->y) / s);
  }
  if (outer) last_outer_ = outer;
}

void OverlayHostCore::resize() {
  if (ws_) {
    ws_->window->request_inner_size(os::window::Size{cfg_.frame.width, cfg_.frame.height});
    if (gpu_) {
      ws_->scale = 0;
      resize_surface(backing_scale(*ws_->window));
    }
    place();
    if (gpu_) resize_surface(backing_scale(*ws_->window));
  }
  rt_->set_viewport(cfg_.frame.width, cfg_.frame.height, ws_ ? rt_->window().scale : 1);
}

void OverlayHostCore::moved() {
  if (!ws_) return;
  if (auto o = screen_origin(*ws_->window); o && rt_->set_scroll_origin(o->first, o->second)) {
    needs_redraw_ = true;
    if (shown_ || hide_at_) idle_ = false;
  }
}

}  // namespace quon::window::overlay
