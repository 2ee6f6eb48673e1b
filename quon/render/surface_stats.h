// SurfaceMeter: per-surface counts of redraws, presents, failed acquisitions, skipped frames,
// loop turns and wakes, rolled into per-second rates once a second and published to a shared
// SurfaceStats record; it warns once when a surface spins.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "quon/render/display_link.h"

namespace quon::render {

namespace surface_stats {

// The nine counts, in this order.
enum Count : size_t {
  kRedraws,
  kUnpaced,
  kPresents,
  kSkipped,
  kOccluded,
  kTimeouts,
  kOutdated,
  kTurns,
  kWakes,
  kCounts
};
using Counts = std::array<uint64_t, kCounts>;

struct SurfaceStats {
  std::string name;
  Pacing pacing;
  std::optional<Instant> last_rollup;
  Counts totals{};
  Counts rates{};
  std::string line;  // the statistics line of the last roll-up
};

struct Shared {
  std::mutex mutex;
  SurfaceStats stats;
};

// A copy of the record; the rates read as zero when the last roll-up is more than 2 s old.
SurfaceStats read(Shared& shared, Instant now);

}  // namespace surface_stats

class SurfaceMeter {
 public:
  static constexpr uint64_t kSpinRate = 400;

  SurfaceMeter(std::string name, std::shared_ptr<surface_stats::Shared> shared,
               std::shared_ptr<base::Clock> clock = base::system_clock());

  void set_pacing(surface_stats::Pacing pacing);
  void turn(bool wake, bool paced);
  void redraw(bool paced);
  void skipped();
  void presented();
  void occluded();
  void timed_out();
  void outdated();

  const surface_stats::Counts& counts() const { return counts_; }
  uint32_t spin_seconds() const { return spin_seconds_; }
  surface_stats::Pacing pacing() const { return pacing_; }
  const std::shared_ptr<surface_stats::Shared>& shared() const { return shared_; }

 private:
  void count(surface_stats::Count c);
  void rollup();

  surface_stats::Pacing pacing_;
  Instant window_start_;
  std::shared_ptr<surface_stats::Shared> shared_;
  std::shared_ptr<base::Clock> clock_;
  surface_stats::Counts counts_{};
  surface_stats::Counts snapshot_{};
  uint32_t spin_seconds_ = 0;
  bool paced_turn_ = false;
  bool warned_ = false;
};

}  // namespace quon::render
