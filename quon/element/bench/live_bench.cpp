// The 16-byte live value cell against a mutex-guarded peer, alone and with writers on other
// threads; the unchanged bound read a frame makes per bound property; typed state access.
#include <benchmark/benchmark.h>

#include <mutex>

#include "quon/element/live.h"
#include "quon/element/states.h"

namespace quon::element::live {
namespace {

class MutexLanes {
 public:
  Lanes load() {
    std::lock_guard lock(m_);
    return v_;
  }
  Lanes exchange(const Lanes& v) {
    std::lock_guard lock(m_);
    return std::exchange(v_, v);
  }

 private:
  std::mutex m_;
  Lanes v_{};
};

template <class C>
void mixed(benchmark::State& state, C& cell) {
  // Thread 0 reads as the frame would; the others publish as fast as they can.
  const bool reader = state.thread_index() == 0;
  float x = float(state.thread_index());
  for (auto _ : state) {
    if (reader) {
      benchmark::DoNotOptimize(cell.load());
    } else {
      x += 1;
      benchmark::DoNotOptimize(cell.exchange(Lanes{x, x, x, x}));
    }
  }
}

Cell128 g_cell;
MutexLanes g_mutex;

void BM_Cell128Mixed(benchmark::State& state) {
  mixed(state, g_cell);
}
void BM_MutexLanesMixed(benchmark::State& state) {
  mixed(state, g_mutex);
}
BENCHMARK(BM_Cell128Mixed)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_MutexLanesMixed)->Threads(1)->Threads(2)->Threads(4);

void BM_BoundReadUnchanged(benchmark::State& state) {
  Bound b;
  b.source = std::make_shared<Source>();
  b.source->value.exchange({1, 2, 3, 4});
  b.read(nullptr, 0.0);
  for (auto _ : state)
    benchmark::DoNotOptimize(b.read(nullptr, 1.0));
}
BENCHMARK(BM_BoundReadUnchanged);

struct App {
  int n = 0;
};
struct Playground {
  int n = 0;
};

void BM_StatesGetSecondPart(benchmark::State& state) {
  App app;
  Playground pg;
  const States s = States::of(app, pg);
  for (auto _ : state) {
    benchmark::DoNotOptimize(&s);
    benchmark::DoNotOptimize(++s.get<Playground>().n);
  }
}
BENCHMARK(BM_StatesGetSecondPart);

}  // namespace
}  // namespace quon::element::live
