// Surface counting, the once-a-second roll-up with its statistics line, and the spin warning.
#include "quon/render/surface_stats.h"

#include <fmt/format.h>

#include <cmath>

#include "base/log.h"

namespace quon::render {

using namespace surface_stats;

SurfaceStats surface_stats::read(Shared& shared, Instant now) {
  std::lock_guard lock(shared.mutex);
  SurfaceStats copy = shared.stats;
  if (!copy.last_rollup || now - *copy.last_rollup > std::chrono::seconds(2)) copy.rates = {};
  return copy;
}

SurfaceMeter::SurfaceMeter(std::string name, std::shared_ptr<Shared> shared,
                           std::shared_ptr<base::Clock> clock)
    : shared_(std::move(shared)), clock_(std::move(clock)) {
  window_start_ = clock_->now();
  std::lock_guard lock(shared_->mutex);
  shared_->stats.name = std::move(name);
}

void SurfaceMeter::set_pacing(Pacing pacing) {
  pacing_ = pacing;
  std::lock_guard lock(shared_->mutex);
  shared_->stats.pacing = pacing;
}

void SurfaceMeter::turn(bool wake, bool paced) {
  ++counts_[kTurns];
  if (wake) ++counts_[kWakes];
  paced_turn_ = paced_turn_ || paced;
  rollup();
}

void SurfaceMeter::redraw(bool paced) {
  ++counts_[kRedraws];
  if (!paced && !paced_turn_) ++counts_[kUnpaced];
  paced_turn_ = false;
  rollup();
}

void SurfaceMeter::skipped() {
  count(kSkipped);
}
void SurfaceMeter::presented() {
  count(kPresents);
}
void SurfaceMeter::occluded() {
  count(kOccluded);
}
void SurfaceMeter::timed_out() {
  count(kTimeouts);
}
void SurfaceMeter::outdated() {
  count(kOutdated);
}

void SurfaceMeter::count(Count c) {
  ++counts_[c];
  rollup();
}

void SurfaceMeter::rollup() {
  const Instant now = clock_->now();
  const auto elapsed = now > window_start_ ? now - window_start_ : Instant::duration(0);
  std::string line;
  {
    std::lock_guard lock(shared_->mutex);
    SurfaceStats& s = shared_->stats;
    s.totals = counts_;
    if (elapsed < std::chrono::seconds(1)) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    for (size_t i = 0; i < kCounts; ++i)
      s.rates[i] = static_cast<uint64_t>(std::llround(double(counts_[i] - snapshot_[i]) / seconds));
    s.last_rollup = now;
    const Counts& r = s.rates;
    const uint64_t failed = r[kOccluded] + r[kTimeouts] + r[kOutdated];
    spin_seconds_ = failed <= kSpinRate && r[kUnpaced] <= kSpinRate ? 0 : spin_seconds_ + 1;
    s.line = fmt::format(
        "{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, timeout "
        "{}, outdated {}), {} skipped/s, {} loop turns/s ({} wakes); totals {} presents, {} "
        "failed, {} skipped; pacing: {}",
        s.name, r[kRedraws], r[kUnpaced], r[kPresents], failed, r[kOccluded], r[kTimeouts],
        r[kOutdated], r[kSkipped], r[kTurns], r[kWakes], counts_[kPresents],
        counts_[kOccluded] + counts_[kTimeouts] + counts_[kOutdated], counts_[kSkipped],
        s.pacing.text());
    line = s.line;
  }
  snapshot_ = counts_;
  window_start_ = now;
  if (spin_seconds_ >= 2 && !warned_) {
    warned_ = true;
    base::log_line(
        "quon: ", fmt::format("surface has spun for {} s, a bug in Quon: {}", spin_seconds_, line));
  }
}

}  // namespace quon::render
