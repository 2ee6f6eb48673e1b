// Drawable acquisition with its retries, the back-offs after a miss, the hidden throttle, the
// frame clock and the launch drawable count.
#include "quon/render/pacing.h"

#include <algorithm>

#include "base/log.h"
#include "os/quartzcore/quartzcore.h"

namespace quon::render::pacing {

bool layer_visible(const os::quartzcore::Layer* layer) {
  for (const os::quartzcore::Layer* l = layer; l; l = l->superlayer.get()) {
    if (!l->delegate) continue;
    const auto state = l->delegate->window_occlusion_state();
    if (!state) return true;
    return (*state & os::quartzcore::kWindowOcclusionStateVisible) != 0;
  }
  return true;
}

Acquired acquire_checked(const gpu::Surface& surface, const gpu::SurfaceConfiguration& config,
                         uint32_t retries, SurfaceMeter& meter, bool check_occlusion,
                         const os::quartzcore::Layer* layer) {
  if (check_occlusion && !layer_visible(layer)) {
    meter.skipped();
    return Failure::Occluded;
  }
  while (true) {
    auto got = surface.get_current_texture();
    Failure kind = Failure::TimedOut;
    if (got) {
      switch (got->status) {
        case gpu::SurfaceStatus::Good:
        case gpu::SurfaceStatus::Suboptimal:
          return *got;
        case gpu::SurfaceStatus::Occluded:
          kind = Failure::Occluded;
          break;
        case gpu::SurfaceStatus::Timeout:
          kind = Failure::TimedOut;
          break;
        case gpu::SurfaceStatus::Outdated:
        case gpu::SurfaceStatus::Lost:
          kind = Failure::Outdated;
          break;
      }
    }
    switch (kind) {
      case Failure::Occluded:
        meter.occluded();
        return kind;
      case Failure::TimedOut:
        meter.timed_out();
        return kind;
      default:
        meter.outdated();
        break;
    }
    auto configured = surface.configure(config);
    if (!configured) {
      base::log_line("quon: ",
                     "a surface refused its configuration: " + configured.error().message());
      return Failure::Refused;
    }
    if (retries == 0) return Failure::Outdated;
    --retries;
  }
}

Acquired acquire(const gpu::Surface& surface, const gpu::SurfaceConfiguration& config,
                 uint32_t retries, SurfaceMeter& meter, const os::quartzcore::Layer* layer) {
  return acquire_checked(surface, config, retries, meter, true, layer);
}

std::optional<Instant> Missed::retry(Failure kind, bool link_running, Instant now,
                                     std::chrono::nanoseconds& backoff) {
  switch (kind) {
    case Failure::Outdated:
    case Failure::Refused:
      return now + kMinBackoff;
    case Failure::TimedOut:
      if (link_running) return std::nullopt;
      return now + std::chrono::milliseconds(16);
    case Failure::Occluded: {
      const auto wait = std::clamp<std::chrono::nanoseconds>(backoff, kMinBackoff, kMaxBackoff);
      backoff = std::min<std::chrono::nanoseconds>(backoff * 2, kMaxBackoff);
      return now + wait;
    }
  }
  return std::nullopt;
}

bool HiddenPace::ready(Instant now) const {
  return !last_hidden_draw || now - *last_hidden_draw >= kPeriod;
}

bool HiddenPace::changed(Instant now) {
  if (ready(now)) {
    due = false;
    return true;
  }
  due = true;
  return false;
}

std::optional<Instant> HiddenPace::deadline() const {
  if (!due || !last_hidden_draw) return std::nullopt;
  return *last_hidden_draw + kPeriod;
}

bool HiddenPace::take_due(Instant now) {
  const auto d = deadline();
  if (!d || now < *d) return false;
  due = false;
  return true;
}

void FrameClock::hold(Instant t) {
  last = std::max(last, t);
}

std::pair<double, double> FrameClock::step(Instant now, bool real_time) {
  const double dt = now > last ? std::chrono::duration<double>(now - last).count() : 0.0;
  last = std::max(last, now);
  if (!real_time) return {0.0, 1.0 / 120};
  const double clamped = std::min(dt, 0.25);
  const double first = std::min(clamped, 1.0 / 120);
  return {clamped - first, first};
}

std::optional<uint32_t> LaunchDrawables::settle(bool idle, Instant now) {
  if (settled) return std::nullopt;
  if (!first_seen) first_seen = now;
  if (idle || now - *first_seen >= std::chrono::seconds(1)) {
    settled = true;
    return count;
  }
  return std::nullopt;
}

}  // namespace quon::render::pacing
