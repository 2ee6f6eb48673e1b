// The small pieces a window host paces its frames with: acquiring a drawable (telling apart
// occlusion, time-outs, outdated surfaces and refused configurations), the next attempt after
// a miss, the hidden-window throttle, the frame clock and the launch drawable count.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "quon/gpu/gpu.h"
#include "quon/render/surface_stats.h"

namespace os::quartzcore {
class Layer;
}

namespace quon::render::pacing {

// Why no drawable was had.
enum class Failure : uint8_t { Occluded = 0, TimedOut = 1, Outdated = 2, Refused = 3 };

using Acquired = std::variant<gpu::SurfaceTexture, Failure>;

// pacing::acquire_checked: `layer`, when given, is the surface's layer whose delegate's window
// answers the occlusion check. The window host passes 1 retry.
Acquired acquire_checked(const gpu::Surface& surface, const gpu::SurfaceConfiguration& config,
                         uint32_t retries, SurfaceMeter& meter, bool check_occlusion,
                         const os::quartzcore::Layer* layer);
Acquired acquire(const gpu::Surface& surface, const gpu::SurfaceConfiguration& config,
                 uint32_t retries, SurfaceMeter& meter, const os::quartzcore::Layer* layer);

// Whether the window a layer belongs to is visible (unknown counts as visible).
bool layer_visible(const os::quartzcore::Layer* layer);

struct Missed {
  static constexpr std::chrono::milliseconds kMinBackoff{250};
  static constexpr std::chrono::milliseconds kMaxBackoff{2000};
  // The instant of the next attempt, or empty when the display link's next tick brings it.
  static std::optional<Instant> retry(Failure kind, bool link_running, Instant now,
                                      std::chrono::nanoseconds& backoff);
};

// Redraws of a hidden window, at most four a second.
struct HiddenPace {
  static constexpr std::chrono::milliseconds kPeriod{250};
  std::optional<Instant> last_hidden_draw;
  bool due = false;

  bool ready(Instant now) const;
  bool changed(Instant now);
  std::optional<Instant> deadline() const;
  bool take_due(Instant now);
};

// The per-window frame time source of the runtime's motion.
struct FrameClock {
  Instant last{};
  void hold(Instant t);
  // (rest, first): the caller advances its scene time by rest + first.
  std::pair<double, double> step(Instant now, bool real_time);
};

// A new window's surface moves from its launch configuration to `count` drawables once idle or
// after one second.
struct LaunchDrawables {
  bool settled = false;
  uint32_t count = 2;
  std::optional<Instant> first_seen;
  std::optional<uint32_t> settle(bool idle, Instant now);
};

}  // namespace quon::render::pacing
