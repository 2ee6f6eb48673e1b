// Ticking a store of 10,000 live tracks (springs, eased curves and loop weights) and the
// store's memory per track.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "quon/motion/looping.h"
#include "quon/motion/store/animation_store.h"

namespace quon::motion {
namespace {

constexpr int kTracks = 10000;

// Long springs and eases keep every track moving for the whole run; every third track is a
// four-lane rectangle, the rest scalars and pairs.
void fill(AnimationStore& store) {
  for (int i = 0; i < kTracks; ++i) {
    const NodeId node = NodeId(i / 4);
    const PropId prop = PropId(i % 4);
    const size_t lanes = i % 3 == 0 ? 4 : (i % 3 == 1 ? 1 : 2);
    std::vector<float> init(lanes, 0.0f), target(lanes);
    for (size_t k = 0; k < lanes; ++k)
      target[k] = float(10 + i % 97 + k);
    const uint32_t t = store.ensure(node, prop, uint8_t(i % 10), init);
    Anim a;
    switch (i % 4) {
      case 0:
        a.curve = Curve::spring(Spring::make(9000.0f, 0.3f));
        break;
      case 1:
        a.curve = Curve::spring(Spring::make(9000.0f, 0.0f));
        break;
      case 2:
        a.curve = Curve::eased(1e6f, Easing::cubic_bezier(kEaseInOut));
        break;
      default:
        a.curve = Curve::spring(Spring::make(9000.0f, -0.4f));
        break;
    }
    store.animate_raw(t, target, a);
  }
}

void BM_StoreTick(benchmark::State& state) {
  AnimationStore store;
  fill(store);
  double now = 0.0;
  store.tick();
  for (auto _ : state) {
    now += 1.0 / 120.0;
    store.set_time(now);
    store.tick();
    benchmark::DoNotOptimize(store.sampled().data());
  }
  if (store.live_count() != size_t(kTracks)) state.SkipWithError("tracks settled during the run");
  state.SetItemsProcessed(state.iterations() * kTracks);
  state.counters["ns_per_track"] =
      benchmark::Counter(double(state.iterations()) * kTracks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_track"] = double(store.memory_bytes()) / kTracks;
}
BENCHMARK(BM_StoreTick)->Unit(benchmark::kMicrosecond);

// Loops are sampled by their owner, not the store: 10,000 pulses with fading weights.
void BM_LoopSample(benchmark::State& state) {
  std::vector<LoopTrack> loops;
  loops.reserve(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    LoopSpec spec;
    spec.period = 1.0 + (i % 7) * 0.1;
    spec.shape = loop_shape::Pulse{0.0f, 1.0f};
    loops.push_back(LoopTrack::make(spec, 0.0));
    if (i % 2 == 0) loops.back().enabled(false, 0.0);
  }
  double now = 0.0;
  for (auto _ : state) {
    now += 1.0 / 120.0;
    float sum = 0.0f;
    for (const auto& l : loops)
      sum += l.sample_at(false, now, now);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_loop"] =
      benchmark::Counter(double(state.iterations()) * kTracks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_loop"] = double(sizeof(LoopTrack));
}
BENCHMARK(BM_LoopSample)->Unit(benchmark::kMicrosecond);

// One frame of a mixed scene: 7,500 store tracks ticked and 2,500 loops sampled.
void BM_MixedFrame(benchmark::State& state) {
  AnimationStore store;
  fill(store);
  for (int i = 7500; i < kTracks; ++i)
    store.free_track(uint32_t(i));
  std::vector<LoopTrack> loops;
  for (int i = 0; i < 2500; ++i) {
    LoopSpec spec;
    spec.period = 0.8 + (i % 5) * 0.2;
    if (i % 2 == 0) {
      spec.shape = loop_shape::Spin{};
    } else {
      spec.shape = loop_shape::Offset{{0.0f, 0.0f}, {4.0f, 2.0f}};
    }
    loops.push_back(LoopTrack::make(spec, 0.0));
  }
  double now = 0.0;
  for (auto _ : state) {
    now += 1.0 / 120.0;
    store.set_time(now);
    store.tick();
    float sum = 0.0f;
    for (const auto& l : loops) {
      if (auto o = l.offset(false, now)) {
        sum += (*o)[0];
      } else {
        sum += l.sample_at(false, now, now);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_track"] =
      benchmark::Counter(double(state.iterations()) * kTracks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::motion
