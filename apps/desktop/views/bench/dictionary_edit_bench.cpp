// One word of the dictionary page edited, the app's own views as built, at about 1,000 nodes:
// the commit, and the whole turn (commit, settle and paint list), memoised and unmemoised in
// the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/views/bench/app_window.h"
#include "apps/desktop/views/window.h"
#include "quon/element/memo.h"
#include "quon/element/tx.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"

namespace vorlane::views {
namespace dictionary_edit_bench {
namespace {

using Rt = quon::runtime::Runtime<State>;

// 120 words: 40 lines of three cards, about 1,000 nodes with the window around them.
constexpr size_t kWords = 120;

std::unique_ptr<Rt> dictionary_window() {
  auto [services, events] = shell::Services::with_mode(
      mock::MockBackend::create(), std::make_shared<shell::MockPairing>(),
      std::make_shared<shell::MockUpdates>(), /*inline_mode=*/true);
  State state(std::move(services), std::move(events));
  state.account = AccountState::SignedOut;
  state.select_view(View::Dictionary);
  state.drain();
  std::vector<std::string> terms;
  for (size_t i = 0; i < kWords; ++i)
    terms.push_back("Palavra " + std::to_string(i));
  state.dictionary.terms = std::move(terms);
  auto rt = bench::app_window(std::move(state));
  for (int i = 0; i < 3; ++i)
    quon::runtime::host::commit(*rt);
  return rt;
}

// range(0): memoised; range(1): the whole turn rather than the commit alone.
void BM_DictionaryWordEdited(benchmark::State& st) {
  const bool memoised = st.range(0) != 0, whole_turn = st.range(1) != 0;
  std::optional<quon::element::memo::Unmemoised> off;
  if (!memoised) off.emplace();
  auto rt = dictionary_window();
  const quon::element::Tx tx;
  uint64_t edits = 0;
  for (auto _ : st) {
    (*rt->state.dictionary.terms)[kWords / 2] = edits++ % 2 ? "Editada" : "Palavra";
    if (whole_turn)
      quon::runtime::host::commit(*rt);
    else
      rt->commit(tx);
  }
  st.counters["nodes"] = double(rt->nodes.size());
}
BENCHMARK(BM_DictionaryWordEdited)
    ->ArgNames({"memo", "turn"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dictionary_edit_bench
}  // namespace vorlane::views
