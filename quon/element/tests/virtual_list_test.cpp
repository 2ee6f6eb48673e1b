// Virtual lists: prefix sums, windows, anchors and spare rows checked against brute-force scans
// over random heights, keys and viewports; key changes, quiet mounts and the pinned window.
#include "quon/element/virtual_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/log.h"
#include "quon/element/el.h"

namespace quon {
namespace {

std::vector<std::string> keys(size_t n, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back("row-" + std::to_string(from + i));
  return out;
}

VirtualList list_of(std::vector<float> heights, float gap, float viewport, float pad = 0) {
  VirtualList l;
  l.gap = gap;
  l.viewport = viewport;
  l.pad_top = l.pad_bottom = pad;
  l.set_keys(keys(heights.size()), 1, false, 0);
  for (size_t i = 0; i < heights.size(); ++i)
    l.set_height(l.keys[i], heights[i]);
  return l;
}

// The same figures by walking every row.
struct Scan {
  const VirtualList& l;
  std::vector<float> tops, bottoms;  // per row, with the list's float arithmetic
  explicit Scan(const VirtualList& list) : l(list) {
    float acc = 0;
    for (float h : l.heights) {
      tops.push_back(acc);
      bottoms.push_back(acc + (h + l.gap) - l.gap);
      acc = acc + (h + l.gap);
    }
  }
  size_t n() const { return tops.size(); }
  float content() const { return n() ? bottoms.back() : 0; }
  float max_offset() const {
    return std::max(l.pad_top + content() + l.pad_bottom - l.viewport, 0.0f);
  }
  uint64_t first_below(float y) const {
    for (size_t i = 0; i < n(); ++i)
      if (l.pad_top + bottoms[i] > y) return i;
    return n();
  }
  uint64_t rows_above(float y) const {
    uint64_t c = 0;
    for (size_t i = 0; i < n(); ++i)
      c += l.pad_top + tops[i] < y;
    return c;
  }
  std::pair<uint64_t, uint64_t> visible(float offset) const {
    if (!n()) return {0, 0};
    const float y = std::clamp(offset, 0.0f, max_offset());
    const uint64_t f = first_below(y);
    return {f, std::max(f, rows_above(y + l.viewport))};
  }
  float top(uint64_t i) const { return i < n() ? tops[i] : content(); }
  float bottom(uint64_t i) const { return i == 0 ? 0 : bottoms[i - 1]; }
};

TEST(VirtualList, SumsOfThreeRowsWithAGap) {
  VirtualList l = list_of({10, 20, 30}, 5, 100);
  EXPECT_EQ(*l.sums(), (std::vector<float>{0, 15, 40, 75}));
  EXPECT_EQ(l.prefix(3), 70.0f);
  EXPECT_EQ(l.prefix(1), 15.0f);
  EXPECT_EQ(l.row_end(2), 35.0f);
  EXPECT_EQ(l.max_offset(), 0.0f);
}

TEST(VirtualList, EmptyList) {
  VirtualList l;
  l.viewport = 50;
  l.pad_top = 40;
  l.pad_bottom = 30;
  EXPECT_EQ(l.visible_range(false, 10), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(l.max_offset(), 20.0f);
  EXPECT_FALSE(l.needs_window(false, 0));
  EXPECT_EQ(l.spare(false, 0), 0.0f);
}

TEST(VirtualList, RandomListsAgreeWithABruteForceScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> height(0, 80), unit(0, 1);
  for (int round = 0; round < 200; ++round) {
    const size_t n = rng() % 300;
    std::vector<float> hs(n);
    for (float& h : hs)
      h = std::round(height(rng) * 4) / 4;
    VirtualList l = list_of(hs, float(rng() % 9), 50 + float(rng() % 400), float(rng() % 20));
    const Scan scan(l);
    ASSERT_EQ(l.max_offset(), scan.max_offset());
    for (int probe = 0; probe < 20; ++probe) {
      const float offset = (unit(rng) * 1.2f - 0.1f) * (scan.max_offset() + 100);
      SCOPED_TRACE(::testing::Message() << "round " << round << " offset " << offset);
      EXPECT_EQ(l.visible_range(false, offset), scan.visible(offset));
      for (uint64_t i : {uint64_t(0), n / 2, uint64_t(n)}) {
        EXPECT_EQ(l.prefix(i), scan.top(i));
        EXPECT_EQ(l.row_end(i), scan.bottom(i));
      }

      l.select(false, nullptr, offset);
      const float y = std::min(offset, scan.max_offset());
      const uint64_t k0 = scan.first_below(y - 2 * l.viewport);
      const uint64_t k1 = scan.rows_above(y + 3 * l.viewport);
      EXPECT_EQ(l.window_start, k0);
      EXPECT_EQ(l.window_end, std::max(k0, k1));
      EXPECT_EQ(l.spare(false, offset), 0.0f) << "a fresh window has no spare rows";

      // Scrolled elsewhere, the spare height is that of mounted rows outside the keep range.
      const float other = unit(rng) * scan.max_offset();
      const float y2 = std::min(other, scan.max_offset());
      const uint64_t j0 = scan.first_below(y2 - 2 * l.viewport);
      const uint64_t j1 = scan.rows_above(y2 + 3 * l.viewport);
      float spare = 0;
      for (uint64_t i = l.window_start; i < l.window_end; ++i)
        if (i < j0 || i >= j1) spare += hs[i] + l.gap;
      EXPECT_NEAR(l.spare(false, other), spare, 1e-2f * (1 + spare));

      // The anchor is the first measured visible row; growing rows above it moves it down by
      // exactly their growth.
      if (!l.anchor) continue;
      const uint64_t a = *l.index_of(l.anchor->first);
      EXPECT_EQ(a, scan.visible(y).first);
      EXPECT_EQ(l.anchor_delta(), 0.0f);
      float grown = 0;
      VirtualList moved = list_of(hs, l.gap, l.viewport, l.pad_top);
      moved.anchor = l.anchor;
      for (uint64_t i = 0; i < a; i += 3) {
        moved.set_height(moved.keys[i], hs[i] + 8);
        grown += 8;
      }
      EXPECT_NEAR(moved.anchor_delta(), grown, 1e-2f * (1 + grown));
    }
  }
}

TEST(VirtualList, ChosenWindowFollowsTheCheapKeysAndTheHalfViewportBudget) {
  VirtualList l = list_of(std::vector<float>(100, 10), 0, 100);
  std::unordered_set<std::string> cheap;
  l.select(false, &cheap, 500);
  // Visible rows 50..60; half a viewport (50 points) more on each side, the row that crosses
  // the budget included.
  EXPECT_EQ(l.window_start, 45u);
  EXPECT_EQ(l.window_end, 65u);
  for (int i = 20; i < 45; ++i)
    cheap.insert("row-" + std::to_string(i));
  l.select(false, &cheap, 500);
  EXPECT_EQ(l.window_start, 30u) << "cheap rows cost nothing, down to the keep range";
  cheap.erase("row-36");
  l.select(false, &cheap, 500);
  EXPECT_EQ(l.window_start, 37u) << "the budget was spent before row 36";
}

TEST(VirtualList, PinnedRowsNearTheWindowAreMounted) {
  VirtualList l = list_of(std::vector<float>(200, 10), 0, 100);
  l.pinned = {"row-120", "row-0"};
  l.select(false, nullptr, 500);  // keep range 30..80
  EXPECT_EQ(l.window_start, 30u) << "row 0 lies more than two viewports above";
  EXPECT_EQ(l.window_end, 80u);
  l.pinned = {"row-95"};
  l.select(false, nullptr, 500);
  EXPECT_EQ(l.window_end, 96u);
}

TEST(VirtualList, PinnedToTheEndMountsAtLeastTheLast32Rows) {
  VirtualList l = list_of(std::vector<float>(100, 40), 0, 100);
  l.select(true, nullptr, 0);
  EXPECT_EQ(l.window_end, 100u);
  EXPECT_LE(l.window_start, 68u);
  EXPECT_FALSE(l.anchor);
  EXPECT_FALSE(l.needs_window(true, 0));
  l.window_end = 99;
  EXPECT_TRUE(l.needs_window(true, 0));
}

TEST(VirtualList, WindowMarginWidensWhileFlinging) {
  VirtualList l = list_of(std::vector<float>(1000, 10), 0, 100);
  l.select(false, nullptr, 5000);  // window top at 4800
  ASSERT_EQ(l.window_top, 4800.0f);
  struct Case {
    bool flinging;
    float y;
    bool needs;
  };
  for (Case c : {Case{false, 4851, false}, Case{false, 4849, true}, Case{true, 4976, false},
                 Case{true, 4974, true}}) {
    l.flinging = c.flinging;
    EXPECT_EQ(l.needs_window(false, c.y), c.needs) << c.flinging << " " << c.y;
  }
}

TEST(VirtualList, HoldKeepsTheWindowAndRefreshesItsFigures) {
  VirtualList l = list_of({10, 20, 30, 40}, 5, 30);
  l.window_start = 1;
  l.window_end = 9;  // beyond the rows: clamped
  EXPECT_EQ(l.hold(false, 0), 0.0f);
  EXPECT_EQ(l.window_start, 1u);
  EXPECT_EQ(l.window_end, 4u);
  EXPECT_EQ(l.window_top, 15.0f);
  l.window_end = 2;
  EXPECT_EQ(l.hold(false, 0), 115.0f - 35.0f);
}

TEST(VirtualList, KeyChangesKeepMeasurementsAndStamps) {
  VirtualList l;
  l.estimate = 25;
  l.set_keys({"a", "b", "c"}, 1, false, 0);
  l.set_height("b", 60);
  l.keys_changed = false;
  l.set_keys({"a", "b", "c"}, 2, false, 0);
  EXPECT_FALSE(l.keys_changed) << "the same keys in the same order";
  l.set_keys({"c", "b", "a", "d"}, 3, false, 0);
  EXPECT_TRUE(l.keys_changed);
  EXPECT_TRUE(l.kept_rows);
  EXPECT_EQ(l.heights, (std::vector<float>{25, 60, 25, 25}));
  EXPECT_EQ(l.stamps, (std::vector<uint64_t>{1, 1, 1, 3}));
  EXPECT_EQ(l.height("b"), 60.0f);
  EXPECT_EQ(l.height("zz"), 25.0f);
  l.set_estimate(30);
  EXPECT_EQ(l.heights, (std::vector<float>{30, 60, 30, 30}));
  l.set_keys({"x"}, 4, false, 0);
  EXPECT_FALSE(l.kept_rows);
}

TEST(VirtualList, KeepAnchorFindsTheFirstSurvivingRowFromTheOffset) {
  VirtualList l = list_of(std::vector<float>(10, 10), 0, 30);
  auto anchor = l.set_keys({"new", "row-3", "row-5", "row-6"}, 2, true, 25);
  ASSERT_TRUE(anchor);  // row-2 is the first row below 25 but is gone
  EXPECT_EQ(anchor->first, "row-3");
  EXPECT_EQ(anchor->second, 30.0f);
  EXPECT_TRUE(l.kept_rows);

  VirtualList far = list_of(std::vector<float>(10, 10), 0, 30);
  EXPECT_FALSE(far.set_keys({"row-9"}, 2, true, 0)) << "row-9 is below the viewport";
  EXPECT_FALSE(far.kept_rows);
}

TEST(VirtualList, RepeatedKeysKeepTheFirstRowAndWarnOncePerChange) {
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  VirtualList l;
  l.set_keys({"a", "b", "a", "c", "b"}, 1, false, 0);
  l.set_keys({"a", "b", "a", "c", "b"}, 2, false, 0);
  base::set_log_sink({});
  EXPECT_EQ(l.keys, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*l.index_of("c"), 2u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"a\""), std::string::npos);
}

TEST(VirtualList, QuietMountsFollowStampsAndKeyChanges) {
  VirtualList l;
  l.set_keys({"old"}, 1, false, 0);
  l.set_keys({"old", "new"}, 5, false, 0);
  EXPECT_FALSE(l.mounts_quietly(1, 3)) << "newer than the generation";
  EXPECT_TRUE(l.mounted.contains("new"));
  EXPECT_FALSE(l.mounts_quietly(0, 3)) << "the keys changed and it was not listed before";
  l.previous.insert("old");
  EXPECT_TRUE(l.mounts_quietly(0, 3));
  l.keys_changed = false;
  l.previous.clear();
  EXPECT_TRUE(l.mounts_quietly(0, 3));
}

TEST(VirtualList, AMeasuredRowKeepsItsHeightOutsideTheWindow) {
  VirtualList l = list_of(std::vector<float>(100, 10), 0, 50);
  l.set_height("row-1", 33);
  l.select(false, nullptr, 900);
  ASSERT_GT(l.window_start, 1u);
  l.select(false, nullptr, 0);
  EXPECT_EQ(l.height("row-1"), 33.0f);
  EXPECT_EQ(l.prefix(2), 43.0f);
}

TEST(VirtualListDeathTest, RebuildingBorrowedSumsStops) {
  VirtualList l = list_of({10, 20}, 0, 10);
  EXPECT_DEATH(
      {
        auto s = l.sums();
        l.set_height("row-0", 11);
        l.prefix(1);
      },
      "quon: virtual list sums rebuilt while borrowed");
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

TEST(VirtualStackBounds, InFlowChildrenGetWhatTheirSiblingsFixedHeightsLeave) {
  const El list = el::col().pt(10).pb(10).gap(5);
  std::vector<El> children;
  children.push_back(el::row().h(20));
  children.push_back(el::row().grow(1).min_h(30));
  children.push_back(el::row().pin(std::nullopt, 5, std::nullopt, 5));
  const auto b = virtual_list::child_bounds(list.style, false, children, 200);
  EXPECT_TRUE(b.column);
  EXPECT_EQ(b.inner, 175.0f) << "padding and one gap between two in-flow children";
  EXPECT_EQ(b.fixed_sum, 50.0f);
  EXPECT_EQ(virtual_list::ChildBounds::of(b, children[0]), 145.0f);
  EXPECT_EQ(virtual_list::ChildBounds::of(b, children[1]), 155.0f);
  EXPECT_EQ(virtual_list::ChildBounds::of(b, children[2]), 190.0f);
  EXPECT_EQ(virtual_list::gap_y(list.style), 5.0f);

  const El row = el::row().gap(5).pt(10);
  const auto r = virtual_list::child_bounds(row.style, false, children, 200);
  EXPECT_FALSE(r.column);
  EXPECT_EQ(r.inner, 190.0f);
  EXPECT_EQ(virtual_list::gap_y(row.style), 0.0f);
  EXPECT_EQ(virtual_list::ChildBounds::of(r, children[0]), 190.0f);

  const auto u = virtual_list::child_bounds(list.style, true, children, 200);
  EXPECT_TRUE(std::isinf(u.height) && std::isinf(u.inner));
}

TEST(VirtualStackBounds, HeightBoundKeepsWithinMinimumAndMaximum) {
  EXPECT_EQ(virtual_list::height_bound(el::col().h(300).max_h(250).style, 200), 250.0f);
  EXPECT_EQ(virtual_list::height_bound(el::col().min_h(220).style, 200), 220.0f);
  EXPECT_EQ(virtual_list::height_bound(el::col().style, 200), 200.0f);
}

}  // namespace
}  // namespace quon
