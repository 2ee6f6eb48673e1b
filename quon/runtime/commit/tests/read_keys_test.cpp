// The layout-read results the commit keeps: exactly those of keys a read of the commit names.
#include "quon/runtime/commit/read_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

std::set<std::string> keys(const frame::SeenRects& results) {
  std::set<std::string> out;
  for (const auto& [key, box] : results)
    out.insert(key);
  return out;
}

TEST(RetainReadKeys, KeepsTheResultsOfNamedKeysOnly) {
  struct Case {
    std::vector<std::string> reads;
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {{}, {}},
      {{"card"}, {"card"}},
      {{"card", "card", "gone"}, {"card", "gone"}},
      {{"car"}, {}},  // whole keys only
      {{"elsewhere"}, {}},
  };
  for (const Case& c : cases) {
    frame::SeenRects results{
        {"card", frame::ReadBox{1, 2, 3, 4}}, {"gone", std::nullopt}, {"cards", frame::ReadBox{}}};
    std::vector<frame::ReadRecord> reads;
    for (const std::string& k : c.reads)
      reads.push_back({nullptr, k, std::source_location::current()});
    commit::retain_read_keys(results, reads);
    EXPECT_EQ(keys(results), c.kept) << c.reads.size();
  }
}

struct App {};

El reading_view(const App&, Cx& cx) {
  const auto size = frame::read_rect(cx, "card");
  return el::col().key("root").child(el::row().key("card").h(size ? (*size)[1] : 10));
}

TEST(RetainReadKeys, TheCommitDropsResultsNoReadNamesAnyMore) {
  Runtime<App> rt(App{}, reading_view, true, 200, 100, 1);
  frame::own(rt).seen_rects = {{"card", frame::ReadBox{0, 0, 200, 30}},
                               {"gone", frame::ReadBox{0, 0, 5, 5}}};
  rt.commit(Tx{});
  EXPECT_EQ(keys(rt.turn_state.seen_rects), (std::set<std::string>{"card"}));
  EXPECT_EQ(rt.nodes.back().placed[3], 30) << "the view read the kept result";
}

}  // namespace
}  // namespace quon::runtime
