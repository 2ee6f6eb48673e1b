// The display link wrapper: creation with its once-per-run failure report, the output
// callback, the next-frame rules and the 60 Hz cap.
#include "quon/render/display_link.h"

#include <fmt/format.h>

#include <mutex>

#include "base/log.h"

namespace quon::render {
namespace {

using std::chrono::nanoseconds;

struct LinkFailure {
  std::mutex mutex;
  int32_t code = 0;
  std::optional<Instant> at;
};

LinkFailure& failure() {
  static LinkFailure f;
  return f;
}

std::atomic<bool> g_failure_reported{false};

void say(const std::string& line) {
  base::log_line("", line);
}

nanoseconds since(Instant later, Instant earlier) {
  return later > earlier ? std::chrono::duration_cast<nanoseconds>(later - earlier)
                         : nanoseconds(0);
}

os::cv::Return output(const os::cv::DisplayLinkRef&, const os::cv::TimeStamp&,
                      const os::cv::TimeStamp& out, void* context) {
  auto* shared = static_cast<DisplayLink::Shared*>(context);
  if (out.video_time_scale > 0 && out.video_refresh_period > 0) {
    const auto ns = static_cast<uint64_t>(static_cast<__int128>(out.video_refresh_period) *
                                          1'000'000'000 / out.video_time_scale);
    shared->period_ns.store(ns, std::memory_order_relaxed);
  }
  uint64_t tick;
  if (out.flags & os::cv::kHostTimeValid) {
    tick = out.host_time;
  } else {
    const double period_s = double(shared->period_ns.load(std::memory_order_relaxed)) / 1e9;
    tick = os::cv::current_host_time() + static_cast<uint64_t>(shared->host_frequency * period_s);
  }
  if (shared->pending_tick.exchange(tick) == 0 && shared->wake) shared->wake();
  return os::cv::kSuccess;
}

}  // namespace

std::string surface_stats::Pacing::text() const {
  switch (kind) {
    case Kind::Idle:
      return "idle";
    case Kind::DisplayLink:
      return "display link";
    case Kind::Unpaced:
      return "unpaced";
    case Kind::Failed:
      return fmt::format("display link failed ({})", code);
  }
  return "idle";
}

std::optional<DisplayLink> DisplayLink::create(const CurrentDisplay& window, Wake wake,
                                               std::shared_ptr<base::Clock> clock) {
  os::cv::DisplayLinkRef link;
  const os::cv::Return code = os::cv::create_with_active_displays(link);
  if (code != os::cv::kSuccess) {
    if (!g_failure_reported.exchange(true))
      say(fmt::format("display link creation failed: {}", code));
    LinkFailure& f = failure();
    std::lock_guard lock(f.mutex);
    f.code = code;
    f.at = clock->now();
    return std::nullopt;
  }
  if (g_failure_reported.exchange(false)) say("display link created once a display woke");
  {
    LinkFailure& f = failure();
    std::lock_guard lock(f.mutex);
    f.at.reset();
  }
  auto shared = std::make_unique<Shared>();
  shared->wake = std::move(wake);
  shared->host_frequency = os::cv::host_clock_frequency();
  const os::cv::Return installed = os::cv::set_output_callback(link, output, shared.get());
  if (installed != os::cv::kSuccess) {
    say(fmt::format("display link callback failed: {}", installed));
    shared.reset();
    os::cv::release(link);
    return std::nullopt;
  }
  DisplayLink d;
  d.link_ = std::move(link);
  d.shared_ = std::move(shared);
  d.clock_ = std::move(clock);
  d.update_display(window);
  return d;
}

std::optional<DisplayLink> DisplayLink::retry(const CurrentDisplay& window, Wake wake,
                                              std::shared_ptr<base::Clock> clock) {
  {
    LinkFailure& f = failure();
    std::lock_guard lock(f.mutex);
    if (f.at && since(clock->now(), *f.at) < std::chrono::seconds(1)) return std::nullopt;
  }
  return create(window, std::move(wake), std::move(clock));
}

DisplayLink::DisplayLink(DisplayLink&&) noexcept = default;
DisplayLink& DisplayLink::operator=(DisplayLink&& other) noexcept {
  if (this != &other) {
    release();
    last_present = other.last_present;
    last_frame = other.last_frame;
    display_known_ = other.display_known_;
    display_id_ = other.display_id_;
    link_ = std::move(other.link_);
    shared_ = std::move(other.shared_);
    cap_60hz_ = other.cap_60hz_;
    running_ = other.running_;
    clock_ = std::move(other.clock_);
  }
  return *this;
}

DisplayLink::~DisplayLink() {
  release();
}

// Stop, release the link, then free the shared record: no callback can reach it after that.
void DisplayLink::release() {
  if (!link_) return;
  stop();
  os::cv::release(link_);
  shared_.reset();
}

bool DisplayLink::start() {
  if (running_) return true;
  const os::cv::Return code = os::cv::start(link_);
  if (code != os::cv::kSuccess) {
    say(fmt::format("display link start failed: {}", code));
    return false;
  }
  running_ = true;
  recompute_cap();
  return true;
}

void DisplayLink::stop() {
  if (running_) {
    os::cv::stop(link_);
    running_ = false;
  }
  shared_->pending_tick.store(0);
}

std::chrono::nanoseconds DisplayLink::period() const {
  const uint64_t p = shared_->period_ns.load(std::memory_order_relaxed);
  if (cap_60hz_ && p < 16'666'667) return nanoseconds(kDefaultPeriodNs);
  return nanoseconds(static_cast<int64_t>(p));
}

NextFrame DisplayLink::next_frame() {
  if (!running_) {
    const os::cv::Return code = os::cv::start(link_);
    if (code != os::cv::kSuccess) {
      say(fmt::format("display link start failed: {}", code));
      return {NextFrame::Kind::Now, {}};
    }
    running_ = true;
    recompute_cap();
  }
  const uint64_t pending = shared_->pending_tick.exchange(0);
  const Instant now = clock_->now();
  const nanoseconds p = period();
  if (pending != 0) {
    const uint64_t host_now = os::cv::current_host_time();
    const uint64_t distance = pending > host_now ? pending - host_now : host_now - pending;
    const auto d =
        nanoseconds(static_cast<int64_t>(double(distance) / shared_->host_frequency * 1e9));
    const Instant tick = pending < host_now ? now - d : now + d;
    const bool future = now < tick;
    const bool spaced = !last_frame || tick >= *last_frame + (3 * p) / 4;
    const bool settled = !last_present || since(now, *last_present) >= p / 2;
    if (future && spaced && settled) {
      last_frame = tick;
      return {NextFrame::Kind::Tick, tick};
    }
  }
  if (last_frame && *last_frame > now) return {NextFrame::Kind::Wait, {}};
  if (!last_present || since(now, *last_present) >= (3 * p) / 2) {
    last_frame = now;
    return {NextFrame::Kind::Now, {}};
  }
  return {NextFrame::Kind::Wait, {}};
}

Instant DisplayLink::tick_after(Instant t) const {
  return t + period();
}

bool DisplayLink::defers_start(Instant now) const {
  if (running_) return false;
  if (last_frame && *last_frame > now) return false;
  if (!last_present) return true;
  return since(now, *last_present) >= (3 * period()) / 2;
}

double DisplayLink::refresh_hz() const {
  return 1.0 / (double(period().count()) / 1e9);
}

void DisplayLink::update_display(const CurrentDisplay& window) {
  const std::optional<uint32_t> display = window ? window() : std::nullopt;
  if (display) {
    if (!display_known_ || display_id_ != *display) {
      os::cv::set_current_display(link_, *display);
      display_known_ = true;
      display_id_ = *display;
    }
  } else {
    display_known_ = false;
  }
  recompute_cap();
}

void DisplayLink::recompute_cap() {
  cap_60hz_ = display_known_ && os::cv::display_is_builtin(display_id_) &&
              os::cv::responds_to_low_power_mode() && os::cv::low_power_mode_enabled();
}

surface_stats::Pacing display_link::pacing(const DisplayLink* link, bool active) {
  LinkFailure& f = failure();
  std::lock_guard lock(f.mutex);
  if (link && link->running()) return {surface_stats::Pacing::Kind::DisplayLink, 0};
  if (!link && f.at) return surface_stats::Pacing::failed(f.code);
  return {active ? surface_stats::Pacing::Kind::Unpaced : surface_stats::Pacing::Kind::Idle, 0};
}

void display_link::reset_failure() {
  LinkFailure& f = failure();
  std::lock_guard lock(f.mutex);
  f.at.reset();
  f.code = 0;
  g_failure_reported.store(false);
}

}  // namespace quon::render
