// The side-effect sink: what each operation records and how two records merge.
#include "quon/element/tx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quon {
namespace {

using el::tx::Delay;
using el::tx::PlaygroundRequest;
using el::tx::WindowRequest;
using Kind = PlaygroundRequest::Kind;

ClipboardWrite held_copy(std::string_view text, std::chrono::seconds clear_after) {
  return ClipboardWrite{ClipboardContent::plain(text), clear_after, nullptr};
}

ClipboardWrite plain_copy(std::string_view text) {
  return ClipboardWrite{ClipboardContent::plain(text), std::nullopt, nullptr};
}

TEST(Tx, WindowRequestMergeKeepsTheStronger) {
  struct Case {
    std::optional<WindowRequest> pending, later, expected;
  };
  const std::optional<WindowRequest> none, close = WindowRequest::Close,
                                           stronger = WindowRequest::Stronger;
  const Case cases[] = {
      {none, none, none},          {none, close, close},        {close, none, close},
      {close, stronger, stronger}, {stronger, close, stronger}, {stronger, none, stronger},
  };
  for (const Case& c : cases) {
    Tx pending, later;
    pending.window_request = c.pending;
    later.window_request = c.later;
    pending.merge(std::move(later));
    EXPECT_EQ(pending.window_request, c.expected);
  }
}

TEST(Tx, TheLaterSelectionRequestWinsWithItsReconcileFlag) {
  using SR = el::tx::SelectionRequest;
  Tx pending;
  pending.select_range("a", 1, 2, true);
  Tx without;
  pending.merge(std::move(without));
  ASSERT_TRUE(pending.selection_request);
  EXPECT_EQ(*pending.selection_request, (SR{SR::Kind::SelectRange, "a", 1, 2, true}));
  Tx later;
  later.select_all_in("b");
  pending.merge(std::move(later));
  EXPECT_EQ(*pending.selection_request, (SR{SR::Kind::SelectAll, "b", 0, 0, false}));
  Tx clear;
  clear.clear_selection();
  pending.merge(std::move(clear));
  EXPECT_EQ(pending.selection_request->kind, SR::Kind::ClearSelection);
}

TEST(Tx, CloseWindowNeverWeakensTheStrongerRequest) {
  Tx tx;
  tx.window_request = WindowRequest::Stronger;
  EXPECT_EQ(&tx.close_window(), &tx);
  EXPECT_EQ(tx.window_request, WindowRequest::Stronger);
  Tx plain;
  plain.close_window();
  EXPECT_EQ(plain.window_request, WindowRequest::Close);
}

TEST(Tx, ClipboardMergeRules) {
  struct Case {
    const char* name;
    std::optional<ClipboardWrite> pending, later;
    bool later_clears;
    std::optional<std::string> expected;  // the text of the copy left pending
  };
  std::vector<Case> cases;
  cases.push_back({"later copy replaces", plain_copy("a"), plain_copy("b"), false, "b"});
  cases.push_back({"absent later keeps", plain_copy("a"), std::nullopt, false, "a"});
  cases.push_back({"clear drops a held copy", held_copy("a", std::chrono::seconds(3)), std::nullopt,
                   true, std::nullopt});
  cases.push_back({"clear keeps a plain copy", plain_copy("a"), std::nullopt, true, "a"});
  cases.push_back({"clear then the later copy", held_copy("a", std::chrono::seconds(3)),
                   plain_copy("b"), true, "b"});
  for (Case& c : cases) {
    Tx pending, later;
    pending.rich_copy = std::move(c.pending);
    later.rich_copy = std::move(c.later);
    later.clear_copy = c.later_clears;
    pending.merge(std::move(later));
    std::optional<std::string> got;
    if (pending.rich_copy) got = std::string(pending.rich_copy->content.view());
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(pending.clear_copy, c.later_clears) << c.name;
  }
}

TEST(Tx, SecondCopyRichReplacesTheFirst) {
  Tx tx;
  tx.copy_rich(ClipboardContent::plain("first"));
  tx.copy_rich(ClipboardContent::plain("second"));
  ASSERT_TRUE(tx.rich_copy);
  EXPECT_EQ(tx.rich_copy->content.view(), "second");
  EXPECT_FALSE(tx.rich_copy->clear_after);
  EXPECT_FALSE(tx.rich_copy->unwritten);
}

TEST(Tx, ListsAppendSingleValuesReplaceFlagsOr) {
  Tx pending, later;
  pending.wake_after(1, 0);
  pending.toggle_playground();
  pending.open_urls.push_back({"https://a.example"});
  pending.title = "old";
  pending.families = std::pair{std::vector<std::string>{"A"}, std::vector<std::string>{}};
  pending.blur = true;
  pending.input_time = 5;

  later.wake_after(0, 500);
  later.toggle_playground();
  later.open_playground();
  later.close_playground();
  later.open_urls.push_back({"https://b.example"});
  later.title = "new";
  later.input_time = 9;
  int read_calls = 0;
  later.clipboard_reads.emplace_back(
      [&read_calls](States, const ClipboardContent&, Tx&) { ++read_calls; });
  pending.element_queries.push_back({.key = "a", .answer = {}, .point = {1, 2}});
  later.element_queries.push_back({.key = std::nullopt, .answer = {}, .point = {3, 4}});

  pending.merge(std::move(later));
  EXPECT_EQ(pending.wakes, (std::vector<Delay>{{1, 0}, {0, 500}}));
  const std::vector<PlaygroundRequest> requests = {
      PlaygroundRequest::of(Kind::Toggle), PlaygroundRequest::of(Kind::Toggle),
      PlaygroundRequest::of(Kind::Open), PlaygroundRequest::of(Kind::Close)};
  EXPECT_EQ(pending.playground_requests, requests);
  ASSERT_EQ(pending.open_urls.size(), 2u);
  EXPECT_EQ(pending.open_urls[1].url, "https://b.example");
  EXPECT_EQ(pending.title, "new");
  ASSERT_TRUE(pending.families);  // the later record had none
  EXPECT_EQ(pending.families->first, std::vector<std::string>{"A"});
  EXPECT_TRUE(pending.blur);
  EXPECT_EQ(pending.input_time, 5);  // inputs are not merged
  EXPECT_EQ(pending.clipboard_reads.size(), 1u);
  ASSERT_EQ(pending.element_queries.size(), 2u);  // in the order handlers asked
  EXPECT_EQ(pending.element_queries[0].key, "a");
  EXPECT_EQ(pending.element_queries[1].point, (std::array<float, 2>{3, 4}));
}

TEST(Tx, MotionRequestsMerge) {
  using Flag = bool Tx::*;
  const Flag flags[] = {&Tx::jump, &Tx::reset_motion, &Tx::still_window, &Tx::snap_frames,
                        &Tx::pin_scroll};
  for (const Flag f : flags) {
    for (const int bits : {0, 1, 2, 3}) {  // bit 0: pending set, bit 1: later set
      Tx pending, later;
      pending.*f = (bits & 1) != 0;
      later.*f = (bits & 2) != 0;
      pending.merge(std::move(later));
      EXPECT_EQ(pending.*f, bits != 0) << bits;
      for (const Flag other : flags) {
        if (other != f) {
          EXPECT_FALSE(pending.*other);  // flags stay apart
        }
      }
    }
  }

  // A present later spring or curve replaces; an absent one leaves the pending one.
  Tx pending, later;
  pending.spring = el::tx::SpringPair{0.5f, 0.1f};
  pending.color_spring = el::tx::SpringPair{0.2f, 0.0f};
  later.color_spring = el::tx::SpringPair{0.7f, 0.3f};
  later.layout_curve = motion::Anim{.token = 42};
  pending.reveals.push_back({"list/a", std::nullopt, false, false});
  later.reveals.push_back({"b", "list", true, false});
  later.reveals.push_back({"c", std::nullopt, false, true});
  pending.scroll_requests.push_back({"list", std::nullopt, 40.0f, std::nullopt, false});
  later.scroll_requests.push_back({"row", std::nullopt, 8.0f, el::tx::SpringPair{0.3f, 0}, true});
  pending.merge(std::move(later));
  EXPECT_EQ(pending.spring, (el::tx::SpringPair{0.5f, 0.1f}));
  EXPECT_EQ(pending.color_spring, (el::tx::SpringPair{0.7f, 0.3f}));
  ASSERT_TRUE(pending.layout_curve);
  EXPECT_EQ(pending.layout_curve->token, 42u);
  const std::vector<el::tx::ScrollReveal> reveals = {{"list/a", std::nullopt, false, false},
                                                     {"b", "list", true, false},
                                                     {"c", std::nullopt, false, true}};
  EXPECT_EQ(pending.reveals, reveals);
  const std::vector<el::tx::ScrollRequest> requests = {
      {"list", std::nullopt, 40.0f, std::nullopt, false},
      {"row", std::nullopt, 8.0f, el::tx::SpringPair{0.3f, 0}, true}};
  EXPECT_EQ(pending.scroll_requests, requests);

  Tx again;
  again.layout_curve = motion::Anim{.token = 7};
  pending.merge(std::move(again));
  EXPECT_EQ(pending.layout_curve->token, 7u);
  EXPECT_EQ(pending.spring, (el::tx::SpringPair{0.5f, 0.1f}));
}

TEST(Tx, WakeDelaysBecomeAscendingDistinctTimes) {
  // Two handlers of one frame ask for the same delay from the same instant: one wake time.
  Tx a, b, c;
  a.wake_after(1, 500'000'000);
  b.wake_after(1, 500'000'000);
  c.wake_after(0, 250'000'000);
  a.merge(std::move(b));
  a.merge(std::move(c));
  std::vector<double> times = {10.0};
  el::tx::schedule_wakes(times, 10.0, a.wakes);
  EXPECT_EQ(times, (std::vector<double>{10.0, 10.25, 11.5}));
  el::tx::schedule_wakes(times, 9.0, std::vector<Delay>{{1, 0}});
  EXPECT_EQ(times.size(), 3u);  // 9 + 1 is already listed
}

}  // namespace
}  // namespace quon
