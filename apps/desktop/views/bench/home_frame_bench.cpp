// One main-window frame on the home page (view, commit and paint list) over the mock history:
// while the account spinner turns, every frame rebuilds the whole view; the idle frame with a
// settled account is its peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/views/bench/app_window.h"
#include "apps/desktop/views/window.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"

namespace vorlane::views {
namespace home_frame_bench {
namespace {

using Rt = quon::runtime::Runtime<State>;

std::unique_ptr<Rt> home_window(AccountState account) {
  auto [services, events] = shell::Services::with_mode(
      mock::MockBackend::create(), std::make_shared<shell::MockPairing>(),
      std::make_shared<shell::MockUpdates>(), /*inline_mode=*/true);
  State state(std::move(services), std::move(events));
  state.home.load(state.services);
  state.drain();
  state.account = account;
  auto rt = bench::app_window(std::move(state));
  for (int i = 0; i < 120; ++i)
    quon::runtime::frame::run(*rt, 0, i == 0 ? 0.0 : 1.0 / 60);
  return rt;
}

void run_frames(benchmark::State& st, AccountState account) {
  auto rt = home_window(account);
  for (auto _ : st)
    quon::runtime::frame::run(*rt, 0, 1.0 / 60);
}

// Unknown: the account button's spinner turns, so each frame rebuilds the view.
void BM_HomeFrameWhileTheSpinnerTurns(benchmark::State& st) {
  run_frames(st, AccountState::Unknown);
}
BENCHMARK(BM_HomeFrameWhileTheSpinnerTurns);

void BM_HomeFrameIdle(benchmark::State& st) {
  run_frames(st, AccountState::SignedOut);
}
BENCHMARK(BM_HomeFrameIdle);

}  // namespace
}  // namespace home_frame_bench
}  // namespace vorlane::views
