// Flatten: key paths and ids, takeover of old records, inheritance and the id index.
#include "quon/runtime/commit/flatten.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/element/focus.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit::flatten {
namespace {

class FlattenTest : public ::testing::Test {
 protected:
  // Flattens `root` against the last table and makes the result the last table.
  const std::vector<Node>& commit(El root) {
    std::vector<Node> fresh;
    flatten_tree(std::move(root), 2, table, ids, id_index, fresh, state);
    old = std::move(table);
    table = std::move(fresh);
    return table;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Node& n : table)
      out.push_back(n.key_path);
    return out;
  }
  uint32_t at(std::string_view path) const {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].key_path == path) return uint32_t(i);
    ADD_FAILURE() << path;
    return 0;
  }

  PathIds ids;
  NodeMap<uint32_t> id_index;
  State state;
  std::vector<Node> table, old;
};

El list(std::vector<std::string> keys) {
  El l = el::col().key("list");
  for (const std::string& k : keys)
    l = std::move(l).child(el::row().key(k).child(el::row()));
  return el::col().key("root").child(el::row()).child(std::move(l));
}

TEST_F(FlattenTest, TableIsPreOrderWithMemoisedSiblingsFirst) {
  memo::Shared shared;
  shared.children.push_back(el::row());
  shared.children.push_back(el::row().key("m"));
  El root = el::col().child(el::row());
  root.memo_shared = Rc<memo::Shared>::make(std::move(shared));
  commit(std::move(root));
  EXPECT_EQ(paths(), (std::vector<std::string>{"#0", "#0/#0", "#0/m", "#0/#2"}));
  for (size_t i = 1; i < table.size(); ++i)
    EXPECT_EQ(table[i].parent, 0u);
  EXPECT_FALSE(table[0].parent);
}

TEST_F(FlattenTest, UnchangedTreeTakesOverEveryRecordAtTheCursor) {
  commit(list({"a", "b", "c"}));
  const std::vector<Node> first = table;
  commit(list({"a", "b", "c"}));
  ASSERT_EQ(table.size(), first.size());
  ASSERT_EQ(state.matches.size(), table.size());
  for (uint32_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].id, first[i].id);
    EXPECT_EQ(state.matches[i], (Match{i, i}));
    EXPECT_TRUE(old[i].key_path.empty()) << "storage moved to the new record";
  }
  restore_taken_paths(old, table, state.matches);
  for (uint32_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(old[i].key_path, table[i].key_path);
}

TEST_F(FlattenTest, ReorderedSiblingsAreTakenOverById) {
  commit(list({"a", "b", "c"}));
  const NodeId a = table[at("root/list/a")].id, c = table[at("root/list/c")].id;
  const uint32_t old_c = at("root/list/c");
  commit(list({"c", "x", "a"}));
  EXPECT_EQ(table[at("root/list/a")].id, a);
  EXPECT_EQ(table[at("root/list/c")].id, c);
  EXPECT_NE(std::find(state.matches.begin(), state.matches.end(), Match{old_c, at("root/list/c")}),
            state.matches.end());
  const NodeId x = table[at("root/list/x")].id;
  for (const Node& n : old)
    EXPECT_NE(n.id, x);
}

TEST_F(FlattenTest, InputAndNamedFocusRecordsAreCopiedNotTakenOver) {
  auto tree = [] {
    El input = el::row().key("field");
    input.input = std::make_unique<InputSpec>();
    El focus = el::row().key("focus");
    focus.focus_mut().name = "f";
    return el::col().key("root").child(std::move(input)).child(std::move(focus));
  };
  commit(tree());
  const std::vector<Node> first = table;
  commit(tree());
  EXPECT_EQ(state.matches, (std::vector<Match>{{0, 0}}));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].id, first[i].id);
    EXPECT_EQ(table[i].key_path, first[i].key_path);
  }
  EXPECT_FALSE(old[1].key_path.empty());
}

TEST_F(FlattenTest, IdIndexDescribesTheNewList) {
  commit(list({"a", "b", "c", "d"}));
  commit(list({"d", "new", "b"}));
  ASSERT_EQ(id_index.size(), table.size());
  for (uint32_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(id_index.at(table[i].id), i);
}

TEST_F(FlattenTest, InheritedAndOwnSettings) {
  El pop = el::row().key("pop").anchor("a", 4, 0, 0);
  El root = el::col()
                .key("root")
                .label("App")
                .child(el::row().key("a").child(el::row()))
                .child(std::move(pop))
                .child(el::row().key("plain"));
  El plain_root = std::move(root);
  commit(std::move(plain_root));
  // The root's spring is the default, and children take their parent's.
  for (const Node& n : table)
    EXPECT_EQ(n.spring, (std::array<float, 2>{0.3f, 0.0f}));
  EXPECT_EQ(*NodeCold::of(table[at("root")].cold).label, "App");
  EXPECT_TRUE(table[at("root/pop")].cold);  // the anchor
  EXPECT_FALSE(table[at("root/plain")].cold);
}

TEST_F(FlattenTest, AnchoredElementTakesTheAnchorTargetsCurves) {
  El tree = el::col()
                .key("root")
                .child(el::row().key("t"))
                .child(el::row().key("pop").anchor("t", 0, 0, 0));
  std::vector<Node> out;
  State s;
  s.ids = &ids;
  const auto curves = Rc<std::pair<motion::Anim, motion::Anim>>::make();
  // Flatten the root and the target by hand so that the target carries curves.
  flatten_with_buf(std::move(tree), Down{}, out, s);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FALSE(out[2].anims);
  out.resize(2);
  out[1].anims = curves;
  s.path = "root";
  flatten_el(el::row().key("pop").anchor("t", 0, 0, 0), Down{.parent = 0, .sibling = 1}, out, s);
  EXPECT_EQ(&*out[2].anims, &*curves);
}

TEST_F(FlattenTest, GrowthContainerRowsPassKindOneToTheirSubtrees) {
  El rows = el::col().key("stack").growth(GrowthSpec{});
  rows = std::move(rows).child(el::row().key("r").child(el::row().child(el::row())));
  rows = std::move(rows).child(el::row().key("s").child(el::row().key("pop").anchor("x", 0, 0, 0)));
  commit(el::col().key("root").child(std::move(rows)));
  EXPECT_EQ(table[at("root/stack")].layout_kind, 0);
  EXPECT_EQ(table[at("root/stack/r")].layout_kind, 0);
  EXPECT_EQ(table[at("root/stack/r/#0")].layout_kind, 1);
  EXPECT_EQ(table[at("root/stack/r/#0/#0")].layout_kind, 1);
  EXPECT_EQ(table[at("root/stack/s/pop")].layout_kind, 1);
}

TEST(FlattenPaths, SegmentsAndNodePath) {
  std::string buf;
  push_segment(buf, std::nullopt, 0);
  push_segment(buf, "header", 0);
  push_segment(buf, std::nullopt, 12);
  EXPECT_EQ(buf, "#0/header/#12");
  EXPECT_EQ(node_path("", std::nullopt, 3), "#3");
  EXPECT_EQ(node_path("root", "a/b", 0), "root/a/b");
}

}  // namespace
}  // namespace quon::runtime::commit::flatten
