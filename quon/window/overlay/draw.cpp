// Drawing one overlay frame and presenting it, on the present worker or inline; the pacing
// that keeps an idle, hidden or covered overlay quiet, and preparing frames ahead of a show.
#include <chrono>

#include "quon/instrument/gate.h"
#include "quon/window/overlay/frame.h"
#include "quon/window/overlay/host.h"

namespace quon::window::overlay {
namespace {

using render::pacing::Failure;
constexpr std::chrono::nanoseconds kUnlinkedPeriod{16'667'000};

}  // namespace

void OverlayHostCore::report_pacing() {
  const render::DisplayLink* link = ws_ && ws_->link ? &*ws_->link : nullptr;
  meter_.set_pacing(render::display_link::pacing(link, shown_ || hide_at_.has_value()));
}

bool OverlayHostCore::frame_unchanged() const {
  if (!signature_ || !ws_) return false;
  return signature_->unchanged(*rt_, frame_surface());
}

FrameSurface OverlayHostCore::frame_surface() const {
  return {ws_->config.width, ws_->config.height, ws_->config.format, ws_->scale};
}

void OverlayHostCore::set_occluded(bool occluded) {
  occluded_ = occluded;
  idle_ = true;
  redraw_after_present_ = false;
  if (occluded) {
    if (ws_ && ws_->link) ws_->link->stop();
    set_runtime_visible(false);
  } else if (shown_ || hide_at_) {
    needs_redraw_ = true;
    interval_ = std::chrono::milliseconds(250);
    set_runtime_visible(true);
    make_link();
  }
}

void OverlayHostCore::missed(std::optional<Failure> kind, bool paced, bool inline_frame) {
  if (!inline_frame) overlay_frame();
  const Instant at = now();
  const bool running = ws_ && ws_->link && ws_->link->running();
  // Without a failure (a covered overlay) nothing is retried: the change of occlusion brings
  // the next frame.
  not_before_ = kind ? render::pacing::Missed::retry(*kind, running, at, interval_) : std::nullopt;
  if (not_before_ && ws_ && ws_->link) ws_->link->stop();
  (void)paced;
  report_pacing();
}

void OverlayHostCore::skip_idle() {
  if (panel_) panel_->set_regions(regions_);
  meter_.redraw(true);
  needs_redraw_ = false;
  idle_ = true;
  interactive_frame_ = true;
  if (ws_ && ws_->link) ws_->link->stop();
  report_pacing();
}

void OverlayHostCore::prepare_hidden() {
  if (!cfg_.eager || cfg_.release_delay == std::chrono::nanoseconds(0)) return;
  if (!needs_redraw_ && !rt_->needs_frame()) return;
  const Instant at = now();
  const auto [rest, first] = frame_clock_.step(at, false);
  rt_->frame(seconds(at));
  (void)rest;
  (void)first;
  frame_clock_.hold(at);
  prewarm();
}

bool wants_alpha_stage(gpu::CompositeAlphaMode mode, gpu::BackendKind backend) {
  return mode == gpu::CompositeAlphaMode::PostMultiplied && backend != gpu::BackendKind::Metal;
}

PresentFrame OverlayHostCore::frame_of(const gpu::TextureView& view, gpu::TextureFormat format) {
  PresentFrame frame = window::frame_of(*gpu_, renderer_->renderer, *rt_, view, format,
                                        ws_->config.width, ws_->config.height);
  if (cfg_.render_hook)
    frame.hook.emplace(HookCall{*cfg_.render_hook, *rt_, rt_->window().now, 0, &hook_ms_});
  frame.alpha = ws_->alpha ? &*ws_->alpha : nullptr;
  return frame;
}

void OverlayHostCore::prewarm() {
  if (!ws_) return;
  if (panel_) {
    panel_->set_regions(regions_);
    needs_redraw_ = true;
    // Ordered in invisibly while the frame is drawn and presented.
    const platform::Panel::Prewarm token = panel_->prewarm();
    draw(true);
    if (gpu_) (void)gpu_->device.poll(true);
    return;
  }
  if (!renderer_ || !gpu_) return;
  gpu::TextureDescriptor desc;
  desc.label = "overlay prewarm";
  desc.size = {ws_->config.width, ws_->config.height, 1};
  desc.format = ws_->config.format;
  desc.usage = gpu::TextureUsage::RenderAttachment;
  auto texture = gpu_->device.create_texture(desc);
  if (!texture) return;
  const gpu::TextureFormat format = view_format(ws_->config.format, rt_->window().blend);
  auto view = frame_view(*texture, format);
  auto encoder = gpu_->device.create_command_encoder({"frame"});
  if (!view || !encoder || !encode(frame_of(*view, format), *encoder)) return;
  (void)renderer_->renderer.submit(gpu_->queue, *encoder);
  (void)gpu_->device.poll(true);
}

bool OverlayHostCore::draw(bool forced) {
  const bool paced = !forced;
  apply_input_mode();
  if (!ws_ || !renderer_ || !gpu_) return false;
  const Instant at = now();
  if (paced) {
    if (!occlusion_checked_) {
      if (panel_) {
        const bool o = panel_->occluded();
        if (o && !hide_at_)
          set_occluded(true);
        else if (!o && occluded_)
          set_occluded(false);
      }
      occlusion_checked_ = true;
    }
    if (occluded_) {
      if (not_before_ && *not_before_ > at) return false;
      meter_.skipped();
      missed(std::nullopt, true, false);
      return false;
    }
  }
  if (!needs_redraw_ && idle_) return false;
  if (paced) {
    if (not_before_ && *not_before_ > at) return false;
    not_before_.reset();
  }

  std::optional<render::DisplayLink>& link = ws_->link;
  std::optional<Instant> stamp;
  bool turned = false;
  if (signature_ && redraw_after_present_ && !ws_->materials.attached() &&
      (!paced ||
       (!cfg_.render_hook && !rt_->input_queued() && renderer_->blend == rt_->window().blend))) {
    if (!link || link->defers_start(at)) {
      stamp = at;
      rt_->frame(seconds(at));
      frame_clock_.hold(at);
      turned = true;
      if (frame_unchanged()) {
        redraw_after_present_ = false;
        skip_idle();
        return false;
      }
    }
  }
  if (!stamp && link && paced) {
    const render::NextFrame f = link->next_frame();
    if (f.kind == render::NextFrame::Kind::Wait) return false;
    stamp = f.kind == render::NextFrame::Kind::Tick ? f.at : at;
  }

  ws_->live.settle();
  meter_.redraw(link && link->running());
  if (renderer_->blend != rt_->window().blend && !switch_blend()) {
    surface_lost("its GPU surface refused a new configuration");
    return false;
  }
  std::optional<gpu::SurfaceTexture> drawable;
  // Takes the next drawable; a failure is handled here and ends the frame.
  auto acquire = [&] {
    auto acquired = render::pacing::acquire_checked(ws_->surface, ws_->config, forced ? 2 : 1,
                                                    meter_, !panel_ || forced, nullptr);
    if (auto* failure = std::get_if<Failure>(&acquired)) {
      if (*failure == Failure::Refused) {
        surface_lost("its GPU surface refused a new configuration");
      } else if (paced) {
        if (*failure == Failure::Occluded && !hide_at_) set_occluded(true);
        missed(*failure, true, false);
      }
      return false;
    }
    drawable.emplace(std::move(std::get<gpu::SurfaceTexture>(acquired)));
    return true;
  };
  if (!acquire()) return false;

  const Instant start = stamp.value_or(at);
  const bool hook_frames = cfg_.render_hook && cfg_.render_hook->wants_frames();
  // Nothing changed since a frame that left the runtime at rest: its paint list stands, and
  // only the motion clock moves on.
  const bool motion_only =
      !turned && paced && interactive_frame_ && !redraw_after_present_ && rt_->quiet();
  if (motion_only) {
    const auto [rest, first] = frame_clock_.step(start, hook_frames);
    rt_->advance_motion(seconds(start), rest + first);
    ++motion_frames_;
  } else if (!turned) {
    if (forced) {
      frame_clock_.hold(start);
    } else {
      (void)frame_clock_.step(start, hook_frames);
    }
    rt_->frame(seconds(start));
  }

  // A frame whose materials were just set up is drawn again into a new drawable, presented in
  // the transaction that adds their views.
  rt_->window().materials_active = ws_->materials.attached();
  if (ws_->materials.update(rt_->window().transparent, !rt_->material_draws().empty(), *ws_->window,
                            ws_->layer)) {
    ws_->surface.discard();
    drawable.reset();
    rt_->invalidate();
    rt_->window().materials_active = true;
    rt_->frame(seconds(start));
    if (!acquire()) return false;
  }

  if (panel_) panel_->set_regions(regions_);
  const gpu::TextureFormat format = view_format(ws_->config.format, rt_->window().blend);
  auto view = frame_view(drawable->texture, format);
  auto encoder = gpu_->device.create_command_encoder({"frame"});
  std::optional<PresentFrame> frame;
  if (view) {
    frame.emplace(frame_of(*view, format));
    if (drawable->kept) frame->kept = &drawable->texture;
  }
  std::expected<std::optional<std::array<uint32_t, 4>>, gpu::Error> drawn =
      std::unexpected(gpu::Error("no drawable to draw into"));
  if (frame && encoder) drawn = encode(*frame, *encoder);
  if (!drawn) {
    ws_->surface.discard();
    missed(Failure::TimedOut, paced, forced);
    return false;
  }
  ws_->surface.set_changed(*drawn);

  ws_->window->pre_present_notify();
  // Frames through the alpha stage or the materials are submitted and presented on this thread.
  const bool to_worker = paced && !ws_->alpha && ws_->materials.presents_plainly();
  if (to_worker && !ws_->live.worker)
    if (auto w = render::PresentWorker::spawn()) ws_->live.worker.emplace(std::move(*w));
  if (to_worker && ws_->live.worker) {
    ws_->live.worker->submit([submission = renderer_->renderer.hand_over(gpu_->queue, *encoder),
                              device = gpu_->device, surface = ws_->surface,
                              texture = std::move(drawable->texture)]() mutable {
      if (!submission.run()) return;  // a refused frame is not presented
      surface.present();
      // The built-in backend shows the drawable once its work is done, which a poll delivers.
      (void)device.poll(true);
    });
    ++worker_presents_;
  } else {
    // The frame the worker may still be drawing goes first: the next frame into its drawable
    // loads what it drew.
    if (ws_->live.worker) ws_->live.worker->wait();
    (void)submit(*frame, *encoder);
    ws_->materials.present(rt_->material_draws(), ws_->scale, [this] { ws_->surface.present(); });
    (void)gpu_->device.poll(true);
    ++inline_presents_;
  }
  render::gpu_events::presented();
  if (instrument::gate::on())
    rt_->finish_interaction(std::chrono::steady_clock::now(), std::nullopt);

  if (paced) {
    meter_.presented();
    needs_redraw_ = false;
    std::optional<Instant> next_tick;
    if (link && link->running()) {
      link->last_present = at;
      next_tick = at + std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::duration<double>(1.0 / link->refresh_hz()));
    }
    bool quiet = !rt_->needs_frame() && !rt_->in_motion() &&
                 !(cfg_.render_hook && cfg_.render_hook->wants_frames());
    if (auto w = rt_->earliest_wake(); quiet && w) {
      const Instant due = clock_origin_ + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::duration<double>(*w));
      if (!next_tick || due <= *next_tick) quiet = false;
    }
    idle_ = quiet;
    interactive_frame_ = quiet;
    if (idle_ && !cfg_.render_hook) {
      signature_ = FrameSignature::of(*rt_, frame_surface());
    } else {
      signature_.reset();
    }
    interval_ = std::chrono::milliseconds(250);
  }
  if (link) {
    link->last_present = at;
    if (forced || idle_) link->stop();
  } else if (paced && !idle_) {
    not_before_ = start + kUnlinkedPeriod;
    if (display_waker_)
      link = render::DisplayLink::retry(current_display(), display_waker_, clock_);
  }
  report_pacing();
  return true;
}

}  // namespace quon::window::overlay
