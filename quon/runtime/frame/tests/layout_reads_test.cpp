// The layout-read check over a small table: staleness by the half-point rule, a reader's own
// comparison, elements that appear or go, storing only when stale or forced, and the same
// answer whether the built tree is indexed or scanned.
#include <gtest/gtest.h>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace layout_reads_test {
namespace {

class LayoutReads : public testing::TableTest {
 protected:
  LayoutReads() {
    root = add("root");
    rt.nodes[root].key = "root";
    rt.nodes[root].abs = {0, 0, 400, 300};
    for (int i = 0; i < 10; ++i) {
      const uint32_t n = add("root/item" + std::to_string(i), root);
      rt.nodes[n].key = "item" + std::to_string(i);
      rt.nodes[n].abs = {10, float(20 * i), 110, float(20 * i + 18)};
    }
  }
  static frame::ReadRecord read(std::string key,
                                std::shared_ptr<const frame::Reader> reader = nullptr) {
    return {frame::LayoutRead::shared(std::move(reader)), std::move(key),
            std::source_location::current()};
  }
  void move_item(int i, float dy) {
    Box& b = rt.nodes[1 + i].abs;
    b.y0 += dy;
    b.y1 += dy;
  }

  uint32_t root = 0;
};

TEST_F(LayoutReads, AnEmptyListIsNeverStaleAndStoresNothing) {
  EXPECT_FALSE(frame::check_layout_reads(rt, std::vector<frame::ReadRecord>{}, nullptr, true));
  EXPECT_TRUE(rt.turn_state.seen_rects.empty());
}

TEST_F(LayoutReads, TheFirstCheckIsStaleAndStoresEveryBox) {
  EXPECT_TRUE(frame::check_layout_reads(rt, std::vector{read("root/item1"), read("root/gone")},
                                        nullptr, false));
  EXPECT_EQ(rt.turn_state.seen_rects.at("root/item1"), (frame::ReadBox{10, 20, 100, 18}));
  EXPECT_FALSE(rt.turn_state.seen_rects.at("root/gone"));  // absent, stored as absent
  EXPECT_EQ(rt.turn_state.layout_reads.size(), 2u);
  // Nothing moved: the runtime's own list is checked again and is fresh.
  EXPECT_FALSE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  EXPECT_EQ(rt.turn_state.layout_reads.size(), 2u);  // taken out and put back
}

TEST_F(LayoutReads, AReadIsStaleOnlyBeyondHalfAPoint) {
  struct Case {
    float dy;
    bool stale;
  };
  for (const Case c : {Case{0.5f, false}, Case{0.51f, true}, Case{-0.51f, true}}) {
    SCOPED_TRACE(c.dy);
    frame::own(rt).seen_rects.clear();
    frame::check_layout_reads(rt, std::vector{read("root/item2")}, nullptr, false);
    move_item(2, c.dy);
    EXPECT_EQ(frame::check_layout_reads(rt, std::nullopt, nullptr, false), c.stale);
    move_item(2, -c.dy);
  }
}

TEST_F(LayoutReads, PresenceChangesAreStaleAndAbsentStaysFresh) {
  frame::check_layout_reads(rt, std::vector{read("root/item3"), read("root/later")}, nullptr,
                            false);
  EXPECT_FALSE(
      frame::check_layout_reads(rt, std::nullopt, nullptr, false));  // absent and still absent
  rt.nodes[4].key_path = "root/renamed";                             // item3 disappears
  rt.nodes[4].key = "renamed";
  ++rt.generation;  // a changed table is a new generation
  EXPECT_TRUE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  EXPECT_FALSE(rt.turn_state.seen_rects.at("root/item3"));
  rt.nodes[4].key_path = "root/later";  // and the other appears
  rt.nodes[4].key = "later";
  ++rt.generation;
  EXPECT_TRUE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
}

TEST_F(LayoutReads, AReaderDecidesWhenBothBoxesArePresent) {
  // Only the height matters to this reader.
  auto same_height = std::make_shared<const frame::Reader>(
      frame::Reader{[](const frame::ReadBox& a, const frame::ReadBox& b) { return a[3] == b[3]; }});
  frame::check_layout_reads(rt, std::vector{read("root/item1", same_height)}, nullptr, false);
  move_item(1, 40);
  EXPECT_FALSE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  rt.nodes[2].abs.y1 += 1;
  EXPECT_TRUE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
}

TEST_F(LayoutReads, ForceStoresFreshBoxesWithoutReportingStale) {
  frame::check_layout_reads(rt, std::vector{read("root/item1")}, nullptr, false);
  move_item(1, 0.25f);
  EXPECT_FALSE(frame::check_layout_reads(rt, std::nullopt, nullptr, true));
  EXPECT_EQ((*rt.turn_state.seen_rects.at("root/item1"))[1], 20.25f);
  move_item(1, 0.25f);
  // Without force a fresh answer stores nothing.
  EXPECT_FALSE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  EXPECT_EQ((*rt.turn_state.seen_rects.at("root/item1"))[1], 20.25f);
}

TEST_F(LayoutReads, WindowReadsSubtractTheScrollOffsetsAbove) {
  scroll::own(rt).scrolls[rt.nodes[root].id].offset_y = 15;
  frame::check_layout_reads(rt, std::vector{read(std::string(frame::kWindowPrefix) + "root/item1")},
                            nullptr, false);
  EXPECT_EQ(rt.turn_state.seen_rects.begin()->second, (frame::ReadBox{10, 5, 100, 18}));
}

TEST_F(LayoutReads, ABuiltTreeGivesTheSameAnswerIndexedOrScanned) {
  std::vector<Node> built = rt.nodes;
  built[5].abs.y0 += 3;  // item4 moved in the new tree
  for (size_t n : {8, 9}) {
    SCOPED_TRACE(n);
    std::vector<frame::ReadRecord> reads;
    for (size_t i = 0; i < n; ++i)
      reads.push_back(read("root/item" + std::to_string(i)));
    frame::own(rt).seen_rects.clear();
    frame::check_layout_reads(rt, reads, nullptr, false);
    const frame::BuiltTree tree{built, {}};
    EXPECT_TRUE(frame::check_layout_reads(rt, reads, &tree, false));
    EXPECT_EQ((*rt.turn_state.seen_rects.at("root/item4"))[1], 83.0f);
  }
}

TEST_F(LayoutReads, ASelectionReadComparesTheStoredBoxes) {
  frame::check_layout_reads(rt, std::vector{read(std::string(frame::kSelectionKey))}, nullptr,
                            false);
  // No selection stage yet: the selection has no rectangles, and an empty stored list is fresh.
  EXPECT_FALSE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  frame::own(rt).selection_boxes = SelectionBoxes::make(std::vector<Box>{{0, 0, 5, 5}});
  EXPECT_TRUE(frame::check_layout_reads(rt, std::nullopt, nullptr, false));
  ASSERT_TRUE(rt.turn_state.selection_boxes);
  EXPECT_TRUE(rt.turn_state.selection_boxes->empty());
}

TEST(BoxesMoved, CountsAndHalfPointComponents) {
  const std::vector<Box> a{{0, 0, 10, 10}};
  EXPECT_FALSE(frame::boxes_moved(a, {{0.5f, 0, 10, 10.5f}}));
  EXPECT_TRUE(frame::boxes_moved(a, {{0, 0, 10.51f, 10}}));
  EXPECT_TRUE(frame::boxes_moved(a, {}));
  EXPECT_TRUE(frame::boxes_moved(a, {{0, 0, 10, 10}, {0, 0, 10, 10}}));
}

}  // namespace
}  // namespace layout_reads_test
}  // namespace quon::runtime
