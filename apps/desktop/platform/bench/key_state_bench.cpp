// Cost of the poller's key reads and of pressed_keys over the simulated key state.
#include <benchmark/benchmark.h>

#include "apps/desktop/platform/keys.h"
#include "core/hotkey.h"
#include "os/cg/sim.h"
#include "os/sim/sim.h"

namespace {

void BM_BindingDownTest(benchmark::State& state) {
  os::sim::reset();
  auto binding = *vorlane::hotkey::parse_hotkey_binding("Ctrl + Shift + D");
  for (os::cg::KeyCode key : {59, 56, 2})
    os::cg::sim::set_key_down(key, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(vorlane::keys::is_binding_down(binding));
}
BENCHMARK(BM_BindingDownTest);

void BM_PressedKeys(benchmark::State& state) {
  os::sim::reset();
  os::cg::sim::set_key_down(60, true);
  os::cg::sim::set_key_down(0, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(vorlane::keys::pressed_keys());
}
BENCHMARK(BM_PressedKeys);

}  // namespace
