// The memoised lists of the pages through the runtime: a change builds again only the rows that
// show it (counted by the memo cache), and what is painted equals the unmemoised build's paint
// list after every change, the theme's included.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/window.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/element/memo.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"

namespace vorlane::views {
namespace memoised_lists_test {

using Rt = quon::runtime::Runtime<State>;
namespace host = quon::runtime::host;

// The same state shown twice: one window builds its views memoised, the other unmemoised.
struct Pair {
  testing::Rig rig;
  std::unique_ptr<Rt> memoised, plain;

  explicit Pair(const std::function<void(State&)>& setup) {
    memoised = make(setup);
    plain = make(setup);
    for (int i = 0; i < 3; ++i)
      turn();
  }
  std::unique_ptr<Rt> make(const std::function<void(State&)>& setup) {
    State s = rig.make();
    s.account = AccountState::SignedOut;
    setup(s);
    auto rt = std::make_unique<Rt>(widgets::tree_reads::fixed_fonts(), std::move(s), window_view,
                                   true, 1024, 768, 2);
    rt->poll = poll;
    return rt;
  }
  // Changes both states and commits; the memo cache's counts of the memoised window's commit.
  quon::element::memo::MemoCache::Counts change(const std::function<void(State&)>& f) {
    f(memoised->state);
    f(plain->state);
    const auto before = memoised->memo.counts;
    turn();
    return {memoised->memo.counts.kept - before.kept, memoised->memo.counts.built - before.built};
  }
  void turn() {
    host::commit(*memoised);
    const quon::element::memo::Unmemoised off;
    host::commit(*plain);
  }
  // Names the first line that differs, not the whole list.
  void expect_same_paint() const {
    std::istringstream a(quon::runtime::paint::print(memoised->paint_state.paint));
    std::istringstream b(quon::runtime::paint::print(plain->paint_state.paint));
    std::string la, lb;
    for (int line = 1;; ++line) {
      const bool more_a = bool(std::getline(a, la)), more_b = bool(std::getline(b, lb));
      if (!more_a && !more_b) return;
      ASSERT_EQ(more_a ? la : "(end)", more_b ? lb : "(end)") << "paint line " << line;
    }
  }
};

std::vector<std::string> words(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back("Palavra " + std::to_string(i));
  return out;
}

std::function<void(State&)> dictionary_of(size_t n) {
  return [n](State& s) {
    s.select_view(View::Dictionary);
    s.drain();
    s.dictionary.terms = words(n);
  };
}

struct Case {
  const char* what;
  std::function<void(State&)> change;
  uint64_t built;  // memoised rows built again by the change
};

// 30 words in 10 lines of three: a line is a memoised row.
TEST(MemoisedLists, TheDictionaryBuildsOnlyTheLinesOfChangedWords) {
  const Case cases[] = {
      {"nothing", [](State&) {}, 0},
      {"one word edited", [](State& s) { (*s.dictionary.terms)[7] = "Editada"; }, 1},
      {"one word added", [](State& s) { s.dictionary.terms->push_back("Nova"); }, 1},
      {"the first word removed",
       [](State& s) { s.dictionary.terms->erase(s.dictionary.terms->begin()); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair(dictionary_of(30));
    pair.expect_same_paint();
    const auto counts = pair.change(c.change);
    EXPECT_EQ(counts.built, c.built);
    pair.expect_same_paint();
  }
}

std::vector<Home::Row> transcripts(size_t n) {
  std::vector<Home::Row> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(
        {"Ditado número " + std::to_string(i), "0" + std::to_string(i) + " de jan., 10:00"});
  return out;
}

// The recent list: a row is memoised by what it shows, its text inside it by the text alone.
TEST(MemoisedLists, TheRecentListBuildsOnlyTheTextsOfNewTranscripts) {
  const Case cases[] = {
      {"nothing", [](State&) {}, 0},
      // Every row moves down one place: the rows are built again, their texts only for the new
      // transcript (a row and its text).
      {"one transcript added",
       [](State& s) {
         s.home.rows.insert(s.home.rows.begin(), {"Um ditado novo", "09 de jan., 11:00"});
         s.home.rows.pop_back();
       },
       5 + 1},
      // The badge replaces the time of one row.
      {"a row copied",
       [](State& s) {
         s.home.copied = 2;
         s.home.copied_at = s.now;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair([](State& s) {
      s.select_view(View::Home);
      s.drain();
      s.home.loading = false;
      s.home.rows = transcripts(5);
    });
    pair.expect_same_paint();
    const auto counts = pair.change(c.change);
    EXPECT_EQ(counts.built, c.built);
    pair.expect_same_paint();
  }
}

// The five plain styles are memoised rows; the translate row is built every time.
TEST(MemoisedLists, TheStylesBuildOnlyTheRowsWhoseChoiceOrLockChanged) {
  const Case cases[] = {
      {"nothing", [](State&) {}, 0},
      {"another style chosen", [](State& s) { s.rules.mode = "casual"; }, 2},
      // Signing in unlocks the four styles past "fast".
      {"signed in", [](State& s) { s.account = AccountState::SignedIn; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair([](State& s) {
      s.select_view(View::Styles);
      s.drain();
      s.rules.mode = "fast";
    });
    pair.expect_same_paint();
    const auto counts = pair.change(c.change);
    EXPECT_EQ(counts.built, c.built);
    pair.expect_same_paint();
  }
}

// The environment the runtime opens each build with is an input of every memo: a theme change
// builds every row again, and nothing is kept from the other appearance.
TEST(MemoisedLists, AThemeChangeBuildsEveryRowAgain) {
  Pair pair(dictionary_of(30));
  const auto counts = pair.change([](State&) {});
  EXPECT_EQ(counts.built, 0u);
  EXPECT_EQ(counts.kept, 10u);
  for (Rt* rt : {pair.memoised.get(), pair.plain.get()})
    host::take_view(*rt, {{1024, 768}, 2, false, false});
  const auto light = pair.change([](State&) {});
  EXPECT_EQ(light.built, 10u);
  EXPECT_EQ(light.kept, 0u);
  pair.expect_same_paint();
}

}  // namespace memoised_lists_test
}  // namespace vorlane::views
