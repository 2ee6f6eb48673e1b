// Text reveal: added words get staggered start times; replaced, snapped or quiet text shows at
// once.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
namespace {

using apply_testing::ApplyTest;

constexpr const char* kText = "root/t";

struct Shown {
  std::string text;
  float reveal = 0.2f;
  std::string key = "t";
};

El view(const std::vector<Shown>& texts) {
  El root = el::col().key("root").size(400, 300);
  for (size_t i = 0; i < texts.size(); ++i) {
    El t = el::text(texts[i].text).key(texts[i].key);
    t.text_mut().reveal = texts[i].reveal;
    root = std::move(root).child(std::move(t));
  }
  return root;
}

class RevealTest : public ApplyTest {
 protected:
  // A first commit (which never animates) and a frame, so that later texts may reveal.
  void start() {
    commit(view({}));
    at(1);
  }
  const scroll::RevealState* state(const std::string& path = kText) const {
    const auto it = rt.scroll_stage.reveals.find(id(path));
    return it == rt.scroll_stage.reveals.end() ? nullptr : &it->second;
  }
  std::vector<uint32_t> starts(const std::string& path = kText) const {
    std::vector<uint32_t> out;
    if (const auto* s = state(path)) {
      for (const auto& w : s->words)
        out.push_back(w.first);
    }
    return out;
  }
  double now() const { return rt.scene.store().base_time(); }
};

TEST_F(RevealTest, AddedTextListsOnlyItsNewWords) {
  struct Case {
    const char* before;
    const char* after;
    std::vector<uint32_t> added;
  };
  const Case cases[] = {
      {"Hello", "Hello world", {6}},
      {"Hel", "Hello", {3}},  // the rest of a word fades in as a word of its own
      {"Hello", "Hello", {}},
      {"Hello world", "Bye", {}},  // replaced: shown at once
      {"héllo", "hé", {}},         // shorter
  };
  start();
  double t = 1;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = "t" + std::to_string(i);
    const std::string path = "root/" + key;
    commit(view({{c.before, 0.2f, key}}));
    at(t += 3);                                          // the first words have finished
    scroll::own(rt).reveals.at(id(path)).words.clear();  // as the settle step does
    commit(view({{c.after, 0.2f, key}}));
    EXPECT_EQ(starts(path), c.added) << c.before << " -> " << c.after;
    ASSERT_NE(state(path), nullptr);
    EXPECT_EQ(state(path)->revealed, std::string(c.after).size());
  }
}

TEST_F(RevealTest, NewTextRevealsEveryWordOneStepApart) {
  start();
  commit(view({{"Hello world"}}));
  ASSERT_EQ(starts(), (std::vector<uint32_t>{0, 6}));
  const auto& w = state()->words;
  const double step = 0.02 - 0.0145 * 2.0f / 24;
  EXPECT_DOUBLE_EQ(w[0].second, now());
  EXPECT_NEAR(w[1].second - w[0].second, step, 1e-7);
  EXPECT_EQ(rt.apply_state.last_reveal, w[1].second);
}

TEST_F(RevealTest, ManyWordsAtOnceTakeTheShortestStep) {
  start();
  std::string words;
  for (int i = 0; i < 30; ++i)
    words += "w ";
  commit(view({{words}}));
  const auto& w = state()->words;
  ASSERT_EQ(w.size(), 30u);
  for (size_t i = 1; i < w.size(); ++i)
    EXPECT_NEAR(w[i].second - w[i - 1].second, 0.0055, 1e-7) << i;
}

TEST_F(RevealTest, TextsGrowingTogetherChainOnFromEachOther) {
  start();
  commit(view({{"a b"}, {"c d", 0.2f, "t1"}}));
  const auto& first = state()->words;
  const auto& second = state("root/t1")->words;
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // The chain of the first text counts toward the second one's load: three load units.
  const double step = 0.02 - 0.0145 * (2 + 3) / 24.0;
  EXPECT_NEAR(second[0].second - first[1].second, step, 1e-7);
}

TEST_F(RevealTest, WhatShowsAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    float reveal;
    bool has_state;
  };
  const Case cases[] = {
      {"quiet enter", [] {}, 0.2f, true},
      {"jump frame", [this] { tx.jump = true; }, 0.2f, true},
      {"zero duration", [] {}, 0.0f, true},
      {"negative duration", [] {}, -1.0f, false},
  };
  start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = "t" + std::to_string(i);
    const std::string path = "root/" + key;
    c.arrange();
    const bool quiet = std::string(c.name) == "quiet enter";
    commit(view({{"Hello world", c.reveal, key}}), [&](std::vector<Node>& nodes) {
      for (Node& n : nodes) {
        if (quiet && n.key_path == path) n.quiet_enter = 1;
      }
    });
    EXPECT_EQ(state(path) != nullptr, c.has_state) << c.name;
    EXPECT_TRUE(starts(path).empty()) << c.name;
    if (state(path)) {
      EXPECT_EQ(state(path)->revealed, 11u) << c.name;
    }
    at(2.0 + double(i));
  }
}

TEST_F(RevealTest, QuietTextRevealsOnlyWhatIsAddedLater) {
  start();
  auto quiet = [](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == kText) n.quiet_enter = 1;
    }
  };
  commit(view({{"Hello"}}), quiet);
  EXPECT_TRUE(starts().empty());
  at(2);
  commit(view({{"Hello there"}}), quiet);
  EXPECT_EQ(starts(), (std::vector<uint32_t>{6}));
}

TEST_F(RevealTest, ReducedMotionFadesEveryWordTogether) {
  start();
  reduced = true;
  commit(view({{"one two three"}}));
  ASSERT_NE(state(), nullptr);
  EXPECT_EQ(state()->duration, 0.15f);
  const auto& w = state()->words;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].second, w[2].second);
}

TEST_F(RevealTest, RevealingTextStaysOffTheFastPathUntilItSettles) {
  start();
  commit(view({{"Hello"}}));
  at(3);
  commit(view({{"Hello"}}));  // words listed, not cleared by a settle step here
  EXPECT_GE(rt.apply_state.apply_counts.full_steps, 1u);
  scroll::own(rt).reveals.at(id(kText)).words.clear();  // as the settle step does
  commit(view({{"Hello"}}));
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 0u);
}

}  // namespace
}  // namespace quon::runtime
