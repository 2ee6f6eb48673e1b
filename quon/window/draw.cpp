// Drawing one frame of a main window: the gate, the frame animation, the identical-frame skip,
// acquisition, rendering, presentation and whether the window keeps being paced.
#include <algorithm>
#include <cmath>

#include "quon/instrument/gate.h"
#include "quon/platform/geometry.h"
#include "quon/window/host.h"
#include "quon/window/present.h"

namespace quon::window {
namespace {

constexpr auto kFrame60 = std::chrono::nanoseconds(16'666'667);

double milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

void WindowHost::emit(FrameEvent::Kind kind, std::optional<Instant> target, Instant start) {
  if (settings_.trace_buffer) settings_.trace_buffer->record(kind, now());
  if (!settings_.frame_tap) return;
  if (!tap_key_) tap_key_ = std::make_shared<const std::string>(settings_.key);
  const bool presented = kind == FrameEvent::Kind::Presented;
  // The present-time log is not kept for main windows, so its offset is 0.
  std::optional<double> latency;
  if (presented)
    latency =
        std::max(0.0, std::chrono::duration<double, std::milli>(last_submit_ - start).count());
  settings_.frame_tap({kind, now(), tap_key_, event_seq_++,
                       kind == FrameEvent::Kind::Missed ? std::nullopt : target, start, latency});
  if (presented && settings_.frame_tap_runtime) settings_.frame_tap_runtime(*rt_);
}

void WindowHost::open_trace(Instant start) {
  double hz = 60.0;
  if (win_->link) {
    hz = win_->link->refresh_hz();
  } else if (auto m = win_->window->current_monitor(); m && m->refresh_millihertz) {
    hz = *m->refresh_millihertz / 1000.0;
  }
  const float scale = backing_scale(*win_->window);
  auto opened = trace::Trace::open_clock(*settings_.trace, "wall", win_->config.width / scale,
                                         win_->config.height / scale, hz, scale);
  if (!opened) {
    // The output could not be opened (the reason was printed): the window runs untraced.
    settings_.trace.reset();
    return;
  }
  opened->start = start;
  if (present_log_) {
    present_log_->closed = false;
    opened->record_presents(present_log_);
  }
  opened->record_surface(meter_.shared());
  trace_ = std::move(opened);
}

void WindowHost::advance_clock(Instant at, bool hold) {
  if (hold)
    frame_clock_.hold(at);
  else
    (void)frame_clock_.step(at, true);
  rt_->frame(seconds(at));
}

void WindowHost::window_frame(bool stop) {
  // At the present instant, so that the wakes it serves are due no longer; at the runtime's
  // last time a due wake would wake the loop again at once, without end.
  rt_->frame(seconds(now()));
  if (stop && win_) win_->stop_pacing();
  if (settings_.trace_buffer) settings_.trace_buffer->record(FrameEvent::Kind::Missed, now());
}

void WindowHost::missed_drawable(render::pacing::Failure kind) {
  window_frame(false);
  const bool running = win_->link && win_->link->running();
  // Without an instant the display link's next tick brings the next attempt.
  if (auto at = render::pacing::Missed::retry(kind, running, now(), missed_backoff_)) {
    retry_ = at;
    if (win_->link) win_->link->stop();
  }
  report_pacing();
}

std::optional<Instant> WindowHost::earliest_wake() const {
  auto w = rt_->earliest_wake();
  if (!w || *w < 0 || !std::isfinite(*w)) return std::nullopt;
  return clock_origin_ +
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*w));
}

std::optional<Instant> WindowHost::runtime_wake_at() const {
  auto w = earliest_wake();
  if (!w) return std::nullopt;
  const double f = rt_->window().now;
  if (f < 0 || !std::isfinite(f)) return w;
  const Instant floor =
      clock_origin_ +
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(f)) +
      kFrame60;
  return std::max(*w, floor);
}

bool WindowHost::frame_unchanged(bool forced, std::optional<Instant> next_tick) const {
  if (forced || rt_->input_queued() || rt_->window().frame_request) return false;
  if (auto w = earliest_wake(); w && next_tick && *w <= *next_tick) return false;
  return signature_ && signature_->unchanged(*rt_, frame_surface());
}

FrameSurface WindowHost::frame_surface() const {
  return {win_->config.width, win_->config.height, win_->config.format, rt_->window().scale};
}

bool WindowHost::hook_wants_frames() const {
  return settings_.render_hook && settings_.render_hook->wants_frames();
}

bool WindowHost::remember_frame(bool forced, std::optional<Instant> next_tick, bool allowed) {
  bool idle = !forced && !rt_->dirty() && !rt_->window().frame_request && !rt_->input_queued() &&
              !rt_->in_motion();
  if (auto w = earliest_wake(); idle && w && next_tick && *w <= *next_tick) idle = false;
  if (idle && allowed) {
    FrameSignature s = FrameSignature::of(*rt_, frame_surface());
    // What a render hook draws is not in the list: its frames never count as unchanged.
    if (settings_.render_hook) {
      s.list.clear();
      s.list_left_out = true;
    }
    signature_ = std::move(s);
  } else {
    signature_.reset();
  }
  return idle;
}

// What one draw learns as it goes, read by its later steps.
struct WindowHost::DrawPass {
  bool forced = false;
  // The hidden-until-first-frame window's frame, drawn before the window is shown.
  bool prerender = false;
  Instant at{};
  // The display tick the frame is drawn for.
  std::optional<Instant> target{};
  // An idle window's frame may start at once when the display has been quiet long enough; its
  // link starts only once the frame proved not to be a copy of the last one.
  bool deferred = false;
  Instant start{};
  // A live resize presents with the enclosing transaction and leaves the frame alone.
  bool live = false;
  // The frame turn already ran, for the identical-frame test.
  bool turned = false;
  os::window::PhysicalSize size{};
  std::optional<gpu::SurfaceTexture> drawable{};
  // The layer drawable's number in the present-time log.
  std::optional<uint64_t> sequence{};
};

bool WindowHost::draw(bool forced) {
  if (!win_ || !renderer_) return false;
  DrawPass d{.forced = forced, .prerender = settings_.hidden_until_first_frame && !win_->shown};
  if (!frame_may_start(d)) return false;
  note_redraw(d);
  d.live = forced || platform::macos::in_live_resize(*win_->window);
  if (!d.live) step_frame_animation(seconds(d.start));
  if (!win_) return false;
  win_->set_live_resize(d.live);
  retry_.reset();
  rt_->window().materials_active = win_->materials.attached();
  if (skip_unchanged_frame(d)) return false;
  if (d.deferred) (void)win_->link->next_frame();  // starts the link
  d.size = win_->window->inner_size();
  if (!acquire_drawable(d)) return false;
  mark_visible(d);
  if (settings_.trace && !trace_) open_trace(d.start);
  run_frame_turn(d);
  if (!update_materials(d)) return false;
  // The frame has its drawable: the back-offs start over.
  missed_backoff_ = std::chrono::milliseconds(250);
  first_backoff_ = std::chrono::milliseconds(16);
  if (d.prerender) hidden_pace_.last_hidden_draw = d.start;
  sync_input_state();
  bool hook_changed = false;
  if (!present_frame(*d.drawable, d.start, hook_changed)) return false;
  note_presented(d);
  const bool limited = trace_ && settings_.trace && settings_.trace->frame_limit;
  if (trace_frame(d, limited)) return true;
  plan_next_frame(d, hook_changed, limited);
  report_pacing();
  apply_pending_frame_request(d);
  return true;
}

bool WindowHost::frame_may_start(DrawPass& d) {
  if (!d.prerender && (!win_->shown || win_->occluded)) {
    window_frame();
    return false;
  }
  d.at = now();
  if (!d.forced && retry_ && *retry_ > d.at && !win_->first_frame.requested_at) return false;
  // A layer drawable left by a draw that ended early goes back unshown.
  win_->frame_drawable.reset();
  if (!d.prerender && !pace_frame(d)) return false;
  d.start = d.target.value_or(d.at);
  return true;
}

bool WindowHost::pace_frame(DrawPass& d) {
  const bool occluded = win_->natively_occluded();
  if (occluded && win_->presume_shown == 0) {
    meter_.skipped();
    stale_ = true;
    window_frame();
    return false;
  }
  if (!occluded) {
    win_->presume_shown = 0;
    win_->presumed.reset();
    if (!d.forced && win_->redraw_requested && win_->link && win_->link->defers_start(d.at))
      d.deferred = true;
  }
  if (!d.forced && !d.deferred && win_->link &&
      (win_->presume_shown == 0 || win_->link->running())) {
    const render::NextFrame f = win_->link->next_frame();
    awaiting_tick_ = f.kind == render::NextFrame::Kind::Wait;
    if (awaiting_tick_) {
      tick_due_ = d.at + win_->link->period();
      return false;
    }
    if (f.kind == render::NextFrame::Kind::Tick) d.target = f.at;
  }
  if (win_->presume_shown > 0) {
    --win_->presume_shown;
    // The stand-in delegate of the last frame goes first, so the layer's own comes back.
    win_->presumed.reset();
    win_->presumed = platform::PresumeShown::create(win_->layer);
    if (!win_->presumed) {
      meter_.skipped();
      stale_ = true;
      window_frame();
      return false;
    }
  }
  return true;
}

void WindowHost::note_redraw(const DrawPass& d) {
  if (auto ns = win_->window->ns_window(); ns && handle_.window_number() == 0)
    handle_.set_window_number(ns->window_number);
  if (!d.prerender) meter_.redraw(d.deferred || (win_->link && win_->link->running()));
}

void WindowHost::step_frame_animation(double t) {
  apply_frame_request(true, t);
  win_->present_with_transaction(anim_.has_value());
  if (!anim_ || idle_) return;
  const float scale = backing_scale(*win_->window);
  if (auto origin = screen_origin(*win_->window); origin && last_set_frame_) {
    const float dx = origin->first - (*last_set_frame_)[0];
    const float dy = origin->second - (*last_set_frame_)[1];
    if (std::fabs(dx) > 0.5f || std::fabs(dy) > 0.5f) anim_->shift(dx, dy);
  }
  const frame::Frame f = frame::snap(anim_->sample(t).frame, scale);
  set_content_origin(f[0], f[1]);
  win_->window->request_inner_size(os::window::Size{f[2], f[3]});
  last_set_frame_ = f;
  if (t >= anim_->end) anim_.reset();
  place_traffic_lights();
  const auto size = win_->window->inner_size();
  win_->resize_surface(gpu_->device, size.width, size.height);
  set_own_viewport(size.width / scale, size.height / scale, scale);
  update_screen_origin();
}

void WindowHost::set_own_viewport(float width, float height, float scale) {
  const bool relayout_clear = !rt_->relayout_pending();
  if (rt_->set_viewport(width, height, scale) && relayout_clear)
    rt_->window().viewport_relayout = true;
}

bool WindowHost::skip_unchanged_frame(DrawPass& d) {
  // Whatever asked for the frame (the system's redraw, a wake, a state change), a turn that
  // leaves the last frame's paint list as it was presents nothing new.
  win_->redraw_requested = false;
  const bool at_rest = !d.prerender && !d.live && !trace_ && !settings_.trace &&
                       !settings_.render_hook && signature_ && rt_->window().visible &&
                       !rt_->window().frame_request && !anim_ && !win_->presumed &&
                       !win_->materials.attached();
  if (!at_rest) return false;
  rt_->window().frame_at_rest = true;
  advance_clock(d.start, false);
  d.turned = true;
  const Instant next_tick = d.deferred ? win_->link->tick_after(d.start) : win_->next_tick(d.start);
  const bool unchanged =
      signature_ && rt_->window().blend == signature_->blend && frame_unchanged(false, next_tick);
  if (!unchanged) return false;
  sync_input_state();
  win_->stop_pacing();
  idle_ = true;
  report_pacing();
  emit(FrameEvent::Kind::Idle, d.target, d.start);
  // Input whose turn changed nothing on screen is done once that turn is.
  if (instrument::gate::on())
    rt_->finish_interaction(std::chrono::steady_clock::now(), std::nullopt);
  return true;
}

bool WindowHost::acquire_drawable(DrawPass& d) {
  d.drawable.reset();
  // A window without area has no drawable, as the platform's layer gives none.
  std::optional<render::pacing::Failure> failure;
  if (d.size.width && d.size.height) {
    auto got = render::pacing::acquire(win_->surface, win_->config, 1, meter_, win_->layer.get());
    if (auto* t = std::get_if<gpu::SurfaceTexture>(&got))
      d.drawable = std::move(*t);
    else
      failure = std::get<render::pacing::Failure>(got);
  }
  if (d.drawable) {
    win_->acquire_layer_drawable();
    if (present_log_)
      if (auto n = present_log_->acquired()) d.sequence = n;
    return true;
  }
  if (d.prerender) {
    retry_ = win_->first_frame.missed(d.at, first_backoff_);
    emit(FrameEvent::Kind::Missed, std::nullopt, d.start);
  } else if (!failure) {
    // Nothing to retry until the window has area again: its resize brings the next frame.
    window_frame();
  } else {
    missed_drawable(*failure);
  }
  return false;
}

void WindowHost::mark_visible(const DrawPass& d) {
  if (!d.prerender && !rt_->window().visible && d.size.width > 0 && d.size.height > 0) {
    rt_->window().visible = true;
    rt_->invalidate();
    if (!win_->link) make_link();
  }
}

void WindowHost::run_frame_turn(const DrawPass& d) {
  rt_->window().frame_at_rest = !anim_ && !rt_->window().frame_request;
  if (d.turned) return;
  if (d.prerender) {
    if (!(win_->first_frame.requested && win_->first_frame.launch)) {
      rt_->invalidate();
    }
    frame_clock_.hold(d.start);
    rt_->frame(std::nullopt);
  } else {
    // A render hook with nothing more to animate holds the clock at the frame start.
    advance_clock(d.start, settings_.render_hook && !settings_.render_hook->wants_frames());
  }
}

bool WindowHost::update_materials(DrawPass& d) {
  if (!win_->materials.update(rt_->window().transparent, !rt_->material_draws().empty(),
                              *win_->window, win_->layer))
    return true;
  // Presents just became transactional: the frame is made again for the material views.
  rt_->window().materials_active = true;
  rt_->frame(std::nullopt);
  return acquire_drawable(d);
}

void WindowHost::note_presented(const DrawPass& d) {
  // The built-in backend hands the drawable to the window once its work is done, which a
  // poll delivers; the same poll tells when the hidden first frame's work is done.
  const bool queue_empty = gpu_->device.poll(false);
  if (!win_->first_frame.frame_ready && queue_empty) win_->first_frame.frame_ready = true;
  meter_.presented();
  stale_ = false;
  if (win_->link)
    win_->link->last_present = now();
  else if (!d.prerender)
    win_->link = render::DisplayLink::retry(current_display(win_->window), display_waker_, clock_);
  emit(FrameEvent::Kind::Presented, d.target, d.start);
  if (instrument::gate::on())
    rt_->finish_interaction(std::chrono::steady_clock::now(), std::nullopt);
}

bool WindowHost::trace_frame(const DrawPass& d, bool limited) {
  if (!trace_) return false;
  const Instant end = now();
  const trace::FrameRecord record{trace_->frames + 1, d.start, d.target, d.sequence};
  // The frame's own time runs from the start of this draw; its start may be a tick ahead.
  trace::write_frame(*trace_, *rt_, record, milliseconds(end - d.at),
                     milliseconds(end - trace_->start));
  ++trace_->frames;
  if (!limited || trace_->frames < *settings_.trace->frame_limit) return false;
  trace_->settle_presents(kSettlePresents);
  closed_ = true;
  store_visible();
  return true;
}

void WindowHost::plan_next_frame(const DrawPass& d, bool hook_changed, bool limited) {
  const std::optional<Instant> next_tick =
      d.prerender ? std::nullopt : std::optional(win_->next_tick(d.start));
  idle_ = remember_frame(anim_.has_value() || hook_changed, next_tick, !d.prerender && !limited);
  if (d.prerender) return;
  if (auto count = launch_.settle(idle_, d.start);
      count && *count != win_->config.desired_maximum_frame_latency) {
    win_->config.desired_maximum_frame_latency = *count;
    (void)configure(win_->surface, win_->config);
  }
  if (!idle_ || limited) {
    if (!win_->link || !win_->link->start()) retry_ = d.start + kFrame60;
  } else {
    win_->stop_pacing();
  }
}

void WindowHost::apply_pending_frame_request(const DrawPass& d) {
  if (!rt_->window().frame_request || d.live) return;
  const double t = seconds(d.start);
  apply_frame_request(true, t - 1.0 / 120);
}

bool WindowHost::present_frame(const gpu::SurfaceTexture& drawable, Instant start, bool& changed) {
  const gpu::TextureFormat format = view_format(win_->config.format, rt_->window().blend);
  auto view = frame_view(drawable.texture, format);
  if (!view) return false;
  auto encoder = gpu_->device.create_command_encoder({"frame"});
  if (!encoder) return false;
  PresentFrame frame =
      frame_of(*gpu_, *renderer_, *rt_, *view, format, win_->config.width, win_->config.height);
  if (drawable.kept) frame.kept = &drawable.texture;
  if (settings_.render_hook)
    frame.hook.emplace(HookCall{*settings_.render_hook, *rt_, seconds(start),
                                std::chrono::duration<double, std::milli>(now() - start).count()});
  const auto drawn = encode(frame, *encoder);
  if (!drawn) return false;
  win_->surface.set_changed(*drawn);
  if (frame.hook) changed = frame.hook->hook.wants_frames();
  if (!submit(frame, *encoder)) return false;
  last_submit_ = now();
  win_->window->pre_present_notify();
  // The material views follow the frame in the transaction that presents it.
  win_->materials.present(rt_->material_draws(), rt_->window().scale, [this] {
    win_->surface.present();
    win_->present_layer_drawable();
  });
  render::gpu_events::presented();
  ++present_seq_;
  if (win_->shadow) win_->shadow->presented();
  if (!anim_) win_->present_with_transaction(false);
  return true;
}

}  // namespace quon::window
