// DisplayLink: paces a window's frames to the refresh of its display. The link's callback, on
// the display-link thread, records the host time the next frame will be shown at and wakes the
// window; on the main thread the host asks next_frame, tick_after, defers_start and refresh_hz.
// Also the process-wide record of the last failed link creation and the Pacing it reports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "os/cv/cv.h"

namespace quon::render {

using Instant = base::Clock::Instant;

namespace surface_stats {

// A window's pacing mode as the surface statistics report it.
struct Pacing {
  enum class Kind : uint8_t { Idle, DisplayLink, Unpaced, Failed };
  Kind kind = Kind::Idle;
  int32_t code = 0;  // Failed only

  static Pacing failed(int32_t code) { return {Kind::Failed, code}; }
  // "idle", "display link", "unpaced" or "display link failed ({code})".
  std::string text() const;
  friend bool operator==(const Pacing&, const Pacing&) = default;
};

}  // namespace surface_stats

// The result of next_frame: start now stamped with the display's output time, start now
// stamped with the current time, or wait for the next tick or timer.
struct NextFrame {
  enum class Kind : uint8_t { Tick, Now, Wait };
  Kind kind = Kind::Wait;
  Instant at{};  // Tick only
};

class DisplayLink {
 public:
  static constexpr uint64_t kDefaultPeriodNs = 16'666'666;

  // The display identifier of the monitor the window is on now, if it is on one.
  using CurrentDisplay = std::function<std::optional<uint32_t>()>;
  using Wake = std::function<void()>;  // callable from any thread

  // DisplayLink::new: a stopped link for the window's display; empty when creation fails.
  static std::optional<DisplayLink> create(
      const CurrentDisplay& window, Wake wake,
      std::shared_ptr<base::Clock> clock = base::system_clock());
  // As create, but no attempt within a whole second of a recorded failure.
  static std::optional<DisplayLink> retry(
      const CurrentDisplay& window, Wake wake,
      std::shared_ptr<base::Clock> clock = base::system_clock());

  DisplayLink(DisplayLink&&) noexcept;
  DisplayLink& operator=(DisplayLink&&) noexcept;
  ~DisplayLink();

  bool start();
  void stop();
  NextFrame next_frame();
  Instant tick_after(Instant t) const;
  bool defers_start(Instant now) const;
  double refresh_hz() const;
  void update_display(const CurrentDisplay& window);

  bool running() const { return running_; }
  bool cap_60hz() const { return cap_60hz_; }
  bool display_known() const { return display_known_; }
  uint32_t display_id() const { return display_id_; }
  // The effective period: period_ns, capped to 60 Hz when cap_60hz is set.
  std::chrono::nanoseconds period() const;

  // Written by the host after every present; never by the link.
  std::optional<Instant> last_present;
  // Start instant of the last frame handed out by next_frame.
  std::optional<Instant> last_frame;

  // State shared with the output callback.
  struct Shared {
    Wake wake;
    std::atomic<uint64_t> pending_tick{0};
    // Written by the display-link thread, read on the main thread: relaxed is enough, each
    // decision reads it afresh and nothing else is ordered by it.
    std::atomic<uint64_t> period_ns{kDefaultPeriodNs};
    double host_frequency = 1e9;
  };

 private:
  DisplayLink() = default;
  void recompute_cap();
  void release();

  bool display_known_ = false;
  uint32_t display_id_ = 0;
  os::cv::DisplayLinkRef link_;
  std::unique_ptr<Shared> shared_;
  bool cap_60hz_ = false;
  bool running_ = false;
  std::shared_ptr<base::Clock> clock_;
};

namespace display_link {

surface_stats::Pacing pacing(const DisplayLink* link, bool active);

// Forgets the recorded creation failure and its report (tests).
void reset_failure();

}  // namespace display_link

}  // namespace quon::render
