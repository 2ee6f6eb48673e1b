// The per-frame pacing calls: next_frame with a fresh tick each frame beside next_frame with no
// tick, and the surface meter's counting; each reports its heap allocations per call, which
// the display link promises to keep at zero.
#include <benchmark/benchmark.h>

#include "base/testing/allocation_count.h"
#include "base/testing/manual_clock.h"
#include "os/cv/sim.h"
#include "quon/render/display_link.h"
#include "quon/render/surface_stats.h"

namespace quon::render {
namespace {

struct SteppedLink {
  std::shared_ptr<base::testing::ManualClock> clock =
      std::make_shared<base::testing::ManualClock>();
  std::optional<DisplayLink> link;
  SteppedLink() {
    os::cv::sim::reset();
    os::cv::sim::set_stepped(true);
    os::cv::sim::set_host_time(1'000'000'000);
    link = DisplayLink::create([] { return std::optional<uint32_t>(1); }, [] {}, clock);
    link->start();
  }
  ~SteppedLink() {
    link.reset();
    os::cv::sim::reset();
  }
  void frame_passes() {
    clock->advance(std::chrono::nanoseconds(16'666'667));
    os::cv::sim::advance_host_time(16'666'667);
  }
};

void BM_NextFrameOnTicks(benchmark::State& state) {
  SteppedLink s;
  size_t allocations = 0;
  for (auto _ : state) {
    s.frame_passes();
    os::cv::sim::step(1);
    const size_t before = base::testing::allocation_count();
    benchmark::DoNotOptimize(s.link->next_frame());
    benchmark::DoNotOptimize(s.link->defers_start(s.clock->now()));
    benchmark::DoNotOptimize(s.link->tick_after(s.clock->now()));
    allocations += base::testing::allocation_count() - before;
  }
  state.counters["allocations/call"] =
      benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NextFrameOnTicks);

void BM_NextFrameWithoutTicks(benchmark::State& state) {
  SteppedLink s;
  size_t allocations = 0;
  for (auto _ : state) {
    s.frame_passes();
    const size_t before = base::testing::allocation_count();
    benchmark::DoNotOptimize(s.link->next_frame());
    allocations += base::testing::allocation_count() - before;
  }
  state.counters["allocations/call"] =
      benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NextFrameWithoutTicks);

void BM_SurfaceMeterRedraw(benchmark::State& state) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  SurfaceMeter meter("bench", std::make_shared<surface_stats::Shared>(), clock);
  for (auto _ : state) {
    clock->advance(std::chrono::microseconds(100));
    meter.turn(false, true);
    meter.redraw(true);
    meter.presented();
  }
}
BENCHMARK(BM_SurfaceMeterRedraw);

}  // namespace
}  // namespace quon::render
