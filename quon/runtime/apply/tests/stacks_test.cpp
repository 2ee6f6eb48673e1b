// Growing stacks: rows grow from zero, follow height changes, fold in place when they leave, and
// wait while the stack's width settles; the state of stacks that are gone does not pile up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {
namespace {

using apply_testing::ApplyTest;
using apply_testing::boxes;
using SpringPair = el::tx::SpringPair;

using Rows = std::vector<std::pair<std::string, float>>;  // key, height

El stack_view(const Rows& rows, float width = 200, const std::string& key = "stack") {
  El s = el::col().key(key).w(width).growth(GrowthSpec{});
  for (const auto& [k, h] : rows)
    s = std::move(s).child(el::row().key(k).size(100, h));
  return el::col().key("root").size(400, 300).child(std::move(s));
}

class StackTest : public ApplyTest {
 protected:
  std::string path(const std::string& row) const { return "root/" + key + "/" + row; }
  const quon::motion::GrowTrack* track(const std::string& row) const {
    const auto it = rt.scroll_stage.growth.find(id(path(row)));
    return it == rt.scroll_stage.growth.end() ? nullptr : &it->second;
  }
  const scroll::Stack& stack() const { return rt.scroll_stage.stacks.at(id("root/" + key)); }
  El view(const Rows& rows, float width = 200) const { return stack_view(rows, width, key); }
  std::vector<std::string> order() const {
    std::vector<std::string> keys;
    for (const NodeId row : stack().rows) {
      for (const auto& [path, node] : seen_) {
        if (node == row) keys.push_back(path.substr(path.rfind('/') + 1));
      }
    }
    return keys;
  }
  double now() const { return rt.scene.store().base_time(); }

  std::string key = "stack";  // the stack element's key
};

TEST_F(StackTest, FirstCommitShowsEveryRowAtFullHeight) {
  commit(view({{"a", 20}, {"b", 30}, {"c", 40}}));
  for (const auto& [k, h] : Rows{{"a", 20}, {"b", 30}, {"c", 40}}) {
    ASSERT_NE(track(k), nullptr) << k;
    EXPECT_EQ(track(k)->current, h) << k;
    EXPECT_EQ(track(k)->target, h) << k;
  }
  EXPECT_TRUE(stack().leaving.empty());
  EXPECT_FALSE(stack().running);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(stack().offsets.at(id(path("b"))), 20);
}

TEST_F(StackTest, AppendedRowGrowsFromZeroAtTheFramesPace) {
  struct Case {
    std::optional<SpringPair> spring;
    bool quiet;
    float start, pace;
  };
  const Case cases[] = {
      {std::nullopt, false, 0, 0},  // the track's own pace
      {SpringPair{0.4f, 0}, false, 0, 1.15f * 0.4f},
      {std::nullopt, true, 25, 0},  // a quiet row starts at its height
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string row = "n";
    key = "stack" + std::to_string(i);
    commit(view({{"a", 20}}));
    at(double(i));
    tx.spring = c.spring;
    commit(view({{"a", 20}, {row, 25}}), [&](std::vector<Node>& nodes) {
      for (Node& n : nodes) {
        if (c.quiet && n.key_path == path(row)) n.quiet_enter = 1;
      }
    });
    ASSERT_NE(track(row), nullptr) << i;
    EXPECT_EQ(track(row)->current, c.start) << i;
    EXPECT_EQ(track(row)->target, 25) << i;
    EXPECT_FLOAT_EQ(track(row)->min_duration, c.pace) << i;
    EXPECT_EQ(stack().running, !c.quiet) << i;
    EXPECT_EQ(stack().grew, !c.quiet) << i;
  }
}

TEST_F(StackTest, RemovedRowFoldsInItsPlaceUntilItsHeightIsGone) {
  commit(view({{"a", 20}, {"b", 40}, {"c", 20}}));
  at(1);
  commit(view({{"a", 20}, {"c", 20}}));
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(stack().leaving.contains(id(path("b"))));
  const double leaves = stack().leaving.at(id(path("b")));
  EXPECT_DOUBLE_EQ(leaves, now() + 0.15);

  at(1.05);
  commit(view({{"a", 20}, {"c", 20}}));
  EXPECT_DOUBLE_EQ(stack().leaving.at(id(path("b"))), leaves) << "set once";

  scroll::own(rt).growth.at(id(path("b"))).current = 0.01f;  // folded, as the growth step leaves it
  commit(view({{"a", 20}, {"c", 20}}));
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(track("b"), nullptr);
  EXPECT_TRUE(stack().leaving.empty());
}

TEST_F(StackTest, RemovedRowIsDroppedAtOnceWithoutMotion) {
  commit(view({{"a", 20}, {"b", 40}}));
  at(1);
  tx.jump = true;
  commit(view({{"a", 20}}));
  EXPECT_EQ(order(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(track("b"), nullptr);
}

TEST_F(StackTest, NewRowsGoBeforeTheFirstOldRowAfterThem) {
  commit(view({{"b", 20}, {"c", 20}}));
  at(1);
  commit(view({{"a", 20}, {"b", 20}, {"d", 20}}));
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(StackTest, TargetsWaitWhileTheWidthSettles) {
  struct Case {
    float width;
    bool held;
  };
  for (const Case c : {Case{200.3f, true}, Case{200.2f, false}}) {
    key = c.held ? "held" : "free";
    commit(view({{"a", 20}}, 200));
    const double t0 = c.held ? 10 : 30;
    at(t0);
    commit(view({{"a", 30}}, c.width));
    EXPECT_EQ(stack().deferred.contains(id(path("a"))), c.held) << c.width;
    EXPECT_EQ(track("a")->target, c.held ? 20 : 30) << c.width;
    if (!c.held) continue;
    EXPECT_TRUE(stack().grew);
    at(t0 + 0.2);  // the hold-back window is over
    commit(view({{"a", 30}}, c.width));
    EXPECT_FALSE(stack().deferred.contains(id(path("a"))));
    EXPECT_EQ(track("a")->target, 30);
  }
}

TEST_F(StackTest, GrowOnlyRowKeepsItsHeightOnceSettled) {
  auto grow_only = [this](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == path("a")) n.growth_flag_a = 1;
    }
  };
  commit(view({{"a", 20}}), grow_only);
  at(1);
  commit(view({{"a", 40}}), grow_only);
  scroll::own(rt).growth.at(id(path("a"))).current = 35;  // partly grown
  commit(view({{"a", 10}}), grow_only);
  EXPECT_EQ(track("a")->target, 35) << "min(current, old target)";
  apply::own(rt).allow_shrink = true;
  commit(view({{"a", 10}}), grow_only);
  EXPECT_EQ(track("a")->target, 10);
}

TEST_F(StackTest, ResetMotionCountsTheStackAsNew) {
  commit(view({{"a", 20}, {"b", 40}}));
  at(1);
  commit(view({{"a", 20}, {"b", 60}}));
  EXPECT_EQ(track("b")->target, 60);
  EXPECT_EQ(track("b")->current, 40);
  tx.reset_motion = true;
  commit(view({{"a", 20}}));
  EXPECT_EQ(order(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(track("b"), nullptr);
}

// Rows a and b of a stack inside a vertical scroller; each row holds a pinned node of the given
// height at its top.
El kept_view(float a, float b, float pin, const std::string& scroll = "scroll") {
  El scroller = el::col().key(scroll).size(300, 200);
  scroller.scroll_viewport = 0;
  El s = el::col().key("stack").w(200).growth(GrowthSpec{});
  for (const auto& [k, h] : Rows{{"a", a}, {"b", b}}) {
    El row = el::col().key(k).size(100, h).child(el::row().key("pin").size(100, pin));
    row.growth_row.kind = 0;  // a row with a growth curve of its own
    s = std::move(s).child(std::move(row));
  }
  return el::col().key("root").size(400, 300).child(std::move(scroller).child(std::move(s)));
}

TEST_F(StackTest, RowsShrinkingUnderKeptAnchorsScrollTheContainerBack) {
  struct Case {
    double offset;
    float pin;
    double offset_after;
    float a_after, b_after;
  };
  const Case cases[] = {
      {30, 40, 10, 28, 32},  // 12 and 8 held by the anchors: 20 back
      {5, 40, 0, 28, 32},    // never below 0
      {30, 10, 30, 40, 40},  // the pinned nodes fit in the new heights: nothing held
  };
  double t = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = "scroll" + std::to_string(i), scroll = "root/" + key;
    commit(kept_view(40, 40, c.pin, key));
    at(t += 1);
    commit(kept_view(40, 40, c.pin, key));
    const std::string a_pin = scroll + "/stack/a/pin", b_pin = scroll + "/stack/b/pin";
    settle::own(rt).keeps = {{scroll + "/stack/a", scroll, std::nullopt, a_pin, 0, 0},
                             {scroll + "/stack/b", scroll, std::nullopt, b_pin, 0, 0}};
    const size_t n = rt.nodes.size();
    apply::own(rt).last_frame.painted.assign(n, {0, 0, 100, 40});
    apply::own(rt).last_frame.scales.assign(n, 1);
    apply::own(rt).last_frame.kept.assign(n, 0);
    apply::own(rt).last_frame.kept[rt.commit_state.id_index.at(id(a_pin))] = 12;
    apply::own(rt).last_frame.kept[rt.commit_state.id_index.at(id(b_pin))] = 8;
    scroll::own(rt).scrolls.at(id(scroll)).offset_y = c.offset;

    commit(kept_view(28, 28, c.pin, key));
    EXPECT_EQ(rt.scroll_stage.scrolls.at(id(scroll)).offset_y, c.offset_after)
        << c.offset << " " << c.pin;
    const auto& a = rt.scroll_stage.growth.at(id(scroll + "/stack/a"));
    const auto& b = rt.scroll_stage.growth.at(id(scroll + "/stack/b"));
    EXPECT_EQ(a.current, c.a_after);
    EXPECT_EQ(b.current, c.b_after);
    EXPECT_EQ(rt.apply_state.kept_paths.contains(id(scroll + "/stack/a")), c.pin == 40);
    settle::own(rt).keeps.clear();
    apply::own(rt).last_frame = {};
  }
}

TEST_F(StackTest, RowsLeftAboveTheirAnchorsRideAndTheirKeepsFollowTheRestOfTheShrink) {
  struct Case {
    float a_kept, b_kept;  // how much of each row's 12 pt drop its anchor holds
    bool rides;
  };
  // Holding all of the drop leaves nothing to ride; holding part of it leaves the rest above.
  const Case cases[] = {{12, 12, false}, {5, 3, true}};
  double t = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = "scroll" + std::to_string(i), scroll = "root/" + key;
    const std::string a = scroll + "/stack/a", b = scroll + "/stack/b";
    commit(kept_view(40, 40, 40, key));
    at(t += 1);
    commit(kept_view(40, 40, 40, key));
    settle::own(rt).keeps = {{a, scroll, std::nullopt, a + "/pin", 0, 0},
                             {b, scroll, std::nullopt, b + "/pin", 0, 0}};
    const size_t n = rt.nodes.size();
    apply::own(rt).last_frame.painted.assign(n, {0, 0, 100, 40});
    apply::own(rt).last_frame.scales.assign(n, 1);
    apply::own(rt).last_frame.kept.assign(n, 0);
    apply::own(rt).last_frame.kept[rt.commit_state.id_index.at(id(a + "/pin"))] = c.a_kept;
    apply::own(rt).last_frame.kept[rt.commit_state.id_index.at(id(b + "/pin"))] = c.b_kept;
    scroll::own(rt).scrolls.at(id(scroll)).offset_y = 30;

    commit(kept_view(28, 28, 40, key));
    const auto& riding = rt.scroll_stage.riding;
    ASSERT_EQ(riding.size(), c.rides ? 2u : 0u) << c.a_kept;
    if (!c.rides) continue;
    EXPECT_EQ(riding.at(id(a)), a + "/pin");
    EXPECT_EQ(riding.at(id(b)), b + "/pin");

    // The growth step moves each keep's recorded position by what its row shrank since.
    const quon::motion::GrowTrack& ta = rt.scroll_stage.growth.at(id(a));
    const quon::motion::GrowTrack& tb = rt.scroll_stage.growth.at(id(b));
    ASSERT_EQ(ta.current, 35);
    ASSERT_EQ(tb.current, 37);
    for (int f = 0; f < 120; ++f)
      scroll::step_content_slides(rt, 1.0f / 60);
    EXPECT_NEAR(rt.settle_state.keeps[0].dy, 35 - ta.current, 1e-4f);
    EXPECT_NEAR(rt.settle_state.keeps[1].dy, 37 - tb.current, 1e-4f);
    EXPECT_NEAR(ta.current, 28, 1.0f / 128) << "two seconds bring the rows to rest";

    // Once the rows have come to rest the next commit finds nothing riding.
    commit(kept_view(28, 28, 40, key));
    EXPECT_TRUE(riding.empty());
    settle::own(rt).keeps.clear();
    apply::own(rt).last_frame = {};
  }
}

TEST_F(StackTest, StateOfGoneStacksAndRowsStaysBounded) {
  // A long session: rows under ever-new keys come and go, and the stack itself is replaced by
  // one under a new key every few commits.
  double t = 0;
  size_t most_stacks = 0, most_tracks = 0, most_paths = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string key = "s" + std::to_string(i / 8);
    const std::string path = "root/" + key;
    El s = el::col().key(key).w(200).growth(GrowthSpec{});
    for (int r = i; r < i + 3; ++r)
      s = std::move(s).child(el::row().key("r" + std::to_string(r)).size(100, 20));
    commit(el::col().key("root").size(400, 300).child(std::move(s)));
    at(t += 0.1);
    // Rows that left fold to nothing between commits, as the growth step does.
    for (auto& [id, stack] : rt.scroll_stage.stacks) {
      for (const auto& [row, at] : stack.leaving) {
        if (const auto g = scroll::own(rt).growth.find(row); g != rt.scroll_stage.growth.end())
          g->second.current = 0;
      }
    }
    most_stacks = std::max(most_stacks, rt.scroll_stage.stacks.size());
    most_tracks = std::max(most_tracks, rt.scroll_stage.growth.size());
    most_paths = std::max(most_paths, rt.path_ids.path_ids.size());
  }
  EXPECT_LE(most_stacks, 4u);
  EXPECT_LE(most_tracks, 24u);
  EXPECT_LE(most_paths, 64u);
}

}  // namespace
}  // namespace quon::runtime
