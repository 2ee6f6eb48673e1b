// Rows of a growing list that change places start displaced by how far they moved and slide
// to rest; the measure itself over orders with insertions, removals and sub-point moves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/apply/row_reorder.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {
namespace row_reorder_test {
namespace {

using apply_testing::ApplyTest;
using Rows = std::vector<std::pair<std::string, float>>;  // key, height

// Row ids are their numbers; heights by id, absent for a row without a growth track.
struct MeasureCase {
  const char* name;
  bool animate;
  std::vector<quon::motion::NodeId> before, after;
  std::map<quon::motion::NodeId, float> jumps;
};

TEST(ReorderMeasure, JumpsOfKeptRowsOnly) {
  // Heights: 1 = A 40, 2 = B 60, 3 = C 30, 4 = D 20; 9 has no growth track. Gap 8.
  const std::map<quon::motion::NodeId, float> heights = {{1, 40}, {2, 60}, {3, 30}, {4, 20}};
  const MeasureCase cases[] = {
      {"A, B swap", true, {1, 2}, {2, 1}, {{2, 48}, {1, -68}}},
      {"no motion", false, {1, 2}, {2, 1}, {}},
      {"same order", true, {1, 2, 3}, {1, 2, 3}, {}},
      {"insert and remove around kept rows", true, {1, 2, 3}, {4, 1, 3}, {}},
      // A, B, C to C, A: B takes no room; C was at 48, A goes to 38.
      {"C, A after removing B", true, {1, 2, 3}, {3, 1}, {{3, 48}, {1, -38}}},
      // A row without a track neither jumps nor shifts the others.
      {"untracked row", true, {9, 1, 2}, {2, 9, 1}, {{2, 48}, {1, -68}}},
  };
  const apply::Reorder::Height height = [&](quon::motion::NodeId id) -> std::optional<float> {
    const auto it = heights.find(id);
    if (it == heights.end()) return std::nullopt;
    return it->second;
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    apply::Reorder r;
    r.jumps[7] = 5;  // the last commit's jumps go first
    r.measure(c.animate, c.before, c.after, height, 8);
    const std::map<quon::motion::NodeId, float> got(r.jumps.begin(), r.jumps.end());
    EXPECT_EQ(got, c.jumps);
  }
}

TEST(ReorderMeasure, MovesOfASixtyFourthOfAPointOrLessAreNoJump) {
  // Swapping rows of heights 0 and h with no gap moves the first down by h.
  for (const auto& [h, jumps] :
       std::vector<std::pair<float, bool>>{{1.0f / 64.0f, false}, {1.0f / 32.0f, true}}) {
    apply::Reorder r;
    r.measure(
        true, std::vector<quon::motion::NodeId>{1, 2}, std::vector<quon::motion::NodeId>{2, 1},
        [&](quon::motion::NodeId id) -> std::optional<float> { return id == 1 ? 0.0f : h; }, 0);
    EXPECT_EQ(r.jump(1) != 0, jumps) << h;
    EXPECT_EQ(r.jump(2), 0) << "its top stays 0";
  }
}

El stack_view(const Rows& rows) {
  El s = el::col().key("stack").w(200).gap(8).growth(GrowthSpec{});
  for (const auto& [k, h] : rows)
    s = std::move(s).child(el::row().key(k).size(100, h));
  return el::col().key("root").size(400, 300).child(std::move(s));
}

class RowReorder : public ApplyTest {
 protected:
  quon::motion::Pair offset(const std::string& row) {
    return rt.scene.get<quon::motion::Pair>(id("root/stack/" + row), quon::motion::prop::OFFSET)
        .value_or(quon::motion::Pair{0, 0});
  }
  const apply::Reorder& reorder() { return rt.scroll_stage.stacks.at(id("root/stack")).reorder; }
};

TEST_F(RowReorder, SwappedRowsStartWhereTheyStoodAndSlideHome) {
  commit(stack_view({{"a", 40}, {"b", 60}}));
  EXPECT_TRUE(reorder().empty()) << "a first mount moves nothing";
  at(0);
  commit(stack_view({{"b", 60}, {"a", 40}}));
  EXPECT_FLOAT_EQ(reorder().jump(id("root/stack/b")), 48);
  EXPECT_FLOAT_EQ(reorder().jump(id("root/stack/a")), -68);
  // The offset tracks start displaced by the jump: the rows are drawn where they were.
  EXPECT_FLOAT_EQ(offset("b")[1], 48);
  EXPECT_FLOAT_EQ(offset("a")[1], -68);
  at(5);
  EXPECT_NEAR(offset("b")[1], 0, 1e-3);
  EXPECT_NEAR(offset("a")[1], 0, 1e-3);
  // The same order again leaves no jumps from the last commit.
  commit(stack_view({{"b", 60}, {"a", 40}}));
  EXPECT_TRUE(reorder().empty());
}

TEST_F(RowReorder, ACommitWithoutMotionMovesNothing) {
  commit(stack_view({{"a", 40}, {"b", 60}}));
  at(0);
  tx.jump = true;
  commit(stack_view({{"b", 60}, {"a", 40}}));
  EXPECT_TRUE(reorder().empty());
  EXPECT_FLOAT_EQ(offset("a")[1], 0);
}

TEST_F(RowReorder, AStillWindowMovesNothing) {
  commit(stack_view({{"a", 40}, {"b", 60}}));
  at(0);
  tx.still_window = true;
  commit(stack_view({{"b", 60}, {"a", 40}}));
  EXPECT_TRUE(reorder().empty());
  EXPECT_FLOAT_EQ(offset("a")[1], 0);
}

}  // namespace
}  // namespace row_reorder_test
}  // namespace quon::runtime
