// The child paint order: three sibling groups (plain, sticky, anchored or dismissable) and
// flying and raised subtrees painted after the whole tree.
#include <gtest/gtest.h>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

class ChildOrder : public testing::TableTest {
 protected:
  // The paint order as keys, the table order when child_order is empty.
  std::vector<std::string> painted() {
    build_child_order(rt);
    std::vector<std::string> out;
    if (rt.child_order.empty()) {
      for (const Node& n : rt.nodes)
        out.push_back(n.key_path);
    } else {
      for (uint32_t i : rt.child_order)
        out.push_back(rt.nodes[i].key_path);
    }
    return out;
  }
  void index_paint() {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      paint::own(rt).paint_index[rt.nodes[i].id] = i;
  }
  void fly(uint32_t i) {
    settle::own(rt).flying.emplace_back(rt.nodes[i].id, rt.nodes[i].key_path);
  }
  void sticky(uint32_t i) { rt.nodes[i].sticky.mode = scroll::sticky::Mode::Top; }

  // P with children A (plain), B (sticky), C (plain), D (dismissable), E (sticky), each with
  // one child of its own.
  void siblings() {
    const uint32_t p = add("P");
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      const uint32_t k = add(name, p);
      add(std::string(name) + "1", k);
    }
    sticky(3);
    rt.nodes[7].dismiss = true;
    sticky(9);
  }
};

TEST_F(ChildOrder, AnEmptyTableHasAnEmptyOrder) {
  build_child_order(rt);
  EXPECT_TRUE(rt.child_order.empty());
}

TEST_F(ChildOrder, APlainTreeKeepsTableOrderAsAnEmptyList) {
  const uint32_t r = add("r");
  add("a", r);
  add("b", r);
  paint::own(rt).layered_children = true;
  build_child_order(rt);
  EXPECT_TRUE(rt.child_order.empty());
}

TEST_F(ChildOrder, SiblingsArePaintedPlainThenStickyThenOnTop) {
  siblings();
  paint::own(rt).layered_children = true;
  EXPECT_EQ(painted(),
            (std::vector<std::string>{"P", "A", "A1", "C", "C1", "B", "B1", "E", "E1", "D", "D1"}));
}

TEST_F(ChildOrder, WithoutLayeredChildrenSiblingsKeepTableOrder) {
  siblings();
  paint::own(rt).layered_children = false;
  build_child_order(rt);
  EXPECT_TRUE(rt.child_order.empty());
}

TEST_F(ChildOrder, AnchoredChildrenPaintOnTopOfStickyOnes) {
  const uint32_t p = add("P");
  const uint32_t a = add("A", p);
  const uint32_t b = add("B", p);
  add("C", p);
  cold(a).anchor = AnchorSpec{.key = "x"};
  sticky(b);
  paint::own(rt).layered_children = true;
  EXPECT_EQ(painted(), (std::vector<std::string>{"P", "C", "B", "A"}));
}

TEST_F(ChildOrder, FlyingSubtreesMoveAfterTheMainWalkInIndexOrder) {
  const uint32_t r = add("r");
  const uint32_t a = add("a", r);
  add("a1", a);
  const uint32_t b = add("b", r);
  const uint32_t b1 = add("b1", b);
  add("c", r);
  index_paint();
  fly(b1);
  fly(a);
  EXPECT_EQ(painted(), (std::vector<std::string>{"r", "b", "c", "a", "a1", "b1"}));
  EXPECT_EQ(rt.child_order.size(), rt.nodes.size());
}

TEST_F(ChildOrder, MixedRaisedFlyingAndPlainSiblings) {
  // r ─ plain ─ p1
  //   ├ flying ─ f1
  //   │        └ raised inside the flying subtree ─ x1
  //   ├ raised ─ r1
  //   └ last
  const uint32_t r = add("r");
  const uint32_t plain = add("plain", r);
  add("p1", plain);
  const uint32_t flying = add("flying", r);
  add("f1", flying);
  const uint32_t inner = add("inner", flying);
  add("x1", inner);
  const uint32_t raised = add("raised", r);
  add("r1", raised);
  add("last", r);
  index_paint();
  fly(flying);
  rt.nodes[inner].raised = true;
  rt.nodes[raised].raised = true;
  paint::own(rt).any_raised = true;
  EXPECT_EQ(painted(), (std::vector<std::string>{"r", "plain", "p1", "last", "flying", "f1",
                                                 "inner", "x1", "raised", "r1"}));

  // Without any_raised the raised marks are not looked at.
  paint::own(rt).any_raised = false;
  EXPECT_EQ(painted(), (std::vector<std::string>{"r", "plain", "p1", "raised", "r1", "last",
                                                 "flying", "f1", "inner", "x1"}));
}

TEST_F(ChildOrder, ARaisedNodeInsideAFlyingSubtreePaintsAfterIt) {
  const uint32_t r = add("r");
  const uint32_t f = add("f", r);
  const uint32_t inner = add("inner", f);
  add("after", f);
  index_paint();
  fly(f);
  rt.nodes[inner].raised = true;
  paint::own(rt).any_raised = true;
  EXPECT_EQ(painted(), (std::vector<std::string>{"r", "f", "after", "inner"}));
}

TEST_F(ChildOrder, FlyingEntriesThatLeftThePaintIndexAreIgnored) {
  const uint32_t r = add("r");
  add("a", r);
  index_paint();
  settle::own(rt).flying.emplace_back(12345, "gone");
  build_child_order(rt);
  EXPECT_TRUE(rt.child_order.empty());
}

TEST_F(ChildOrder, SeveralRootsAndADeferredRoot) {
  const uint32_t a = add("a");
  add("a1", a);
  const uint32_t b = add("b");
  add("c");
  index_paint();
  fly(b);
  fly(b);  // duplicates are removed
  EXPECT_EQ(painted(), (std::vector<std::string>{"a", "a1", "c", "b"}));
}

TEST_F(ChildOrder, ManyDeferredNodesAreSortedAndUnique) {
  const uint32_t r = add("r");
  std::vector<uint32_t> kids;
  for (int i = 0; i < 30; ++i)
    kids.push_back(add("k" + std::to_string(i), r));
  add("plain", r);
  index_paint();
  for (int i = 29; i >= 0; i -= 1)
    fly(kids[i]);
  fly(kids[3]);
  const auto order = painted();
  ASSERT_EQ(order.size(), rt.nodes.size());
  EXPECT_EQ(order[1], "plain");
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(order[2 + i], "k" + std::to_string(i));
}

}  // namespace
}  // namespace quon::runtime
