// Flatten: key paths and ids, takeover of old records, inheritance and the id index.
#include "quon/runtime/commit/flatten.h"

#include <gtest/gtest.h>

#include <limits>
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
  quon::memo::Shared shared;
  shared.children.push_back(el::row());
  shared.children.push_back(el::row().key("m"));
  El root = el::col().child(el::row());
  root.memo_shared = Rc<quon::memo::Shared>::make(std::move(shared));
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
  const auto curves = Rc<std::pair<quon::motion::Anim, quon::motion::Anim>>::make();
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

TEST_F(FlattenTest, ElementSettingsReachTheirNodes) {
  El stack = el::col().key("stack").growth(GrowthSpec{});
  El row = el::row().key("row").child(el::row().key("leaf"));
  row.growth_kind = true;
  stack = std::move(stack).child(std::move(row));
  El off = el::col().key("off").disable(true).motionless().child(el::row().key("inner"));
  El fast = el::col().key("fast").spring(0.1f, 0.2f).zoom(2).time_scale(0.5f).child(el::row());
  El scroller =
      el::col().key("scroller").scroll(element::ScrollAxes::Horizontal, true).edge_fade(6);
  El quiet = el::row().key("quiet").selectable_text().hit_test();
  quiet.quiet_enter = true;
  commit(el::col()
             .key("root")
             .child(std::move(stack))
             .child(std::move(off))
             .child(std::move(fast))
             .child(std::move(scroller))
             .child(std::move(quiet)));

  // Disabled and motionless reach the whole subtree.
  for (const char* p : {"root/off", "root/off/inner"}) {
    EXPECT_EQ(table[at(p)].disabled, 1) << p;
    EXPECT_EQ(table[at(p)].no_motion, 1) << p;
  }
  EXPECT_EQ(table[at("root/fast")].spring, (std::array<float, 2>{0.1f, 0.2f}));
  EXPECT_EQ(table[at("root/fast/#0")].spring, (std::array<float, 2>{0.1f, 0.2f}));
  EXPECT_EQ(table[at("root/fast")].zoom, 2);
  EXPECT_EQ(table[at("root/fast")].time_scale, 0.5f);
  EXPECT_EQ(table[at("root/fast/#0")].zoom, 1) << "zoom is the element's own";
  const NodeCold& viewport = NodeCold::of(table[at("root/scroller")].cold);
  EXPECT_EQ(viewport.scroll_viewport, 1);
  EXPECT_EQ(viewport.scroll_mode, element::ScrollAxes::Horizontal);
  EXPECT_EQ(viewport.edge_fade, 6);
  const Node& q = table[at("root/quiet")];
  EXPECT_EQ(q.quiet_enter, 1);
  EXPECT_EQ(q.selectable, 1);
  EXPECT_EQ(q.hit_target, 1);
  EXPECT_FALSE(q.cold) << "inline flags need no cold part";
  // A growth row with the growth-kind flag hands kind 2 down.
  EXPECT_EQ(table[at("root/stack/row/leaf")].layout_kind, 2);
}

TEST_F(FlattenTest, AspectFitKeepsTheGivenStyleAndLaysOutFromItsMaximum) {
  commit(el::col().key("root").child(el::row().key("media").max_w(300).aspect_fit(2)));
  const NodeCold& cold = NodeCold::of(table[at("root/media")].cold);
  ASSERT_TRUE(cold.fit);
  EXPECT_EQ(cold.fit->ratio, 2);
  EXPECT_EQ(cold.fit->style.engine_style().max_size.width, layout::engine::Dimension::points(300));

  using layout::engine::Dimension;
  // In a row the width is the main axis: it has a maximum, so the basis stays automatic.
  const layout::engine::Style row = fit_style(cold.fit->style, true).engine_style();
  EXPECT_EQ(row.size.width, Dimension::points(300));
  EXPECT_EQ(row.size.height, Dimension::auto_());
  EXPECT_EQ(row.min_size.width, Dimension::points(0));
  EXPECT_EQ(row.flex_basis, Dimension::auto_());
  EXPECT_EQ(row.flex_grow, 1);
  EXPECT_EQ(row.flex_shrink, 1);
  EXPECT_FALSE(row.aspect_ratio);
  // In a column the height is, and it has none.
  EXPECT_EQ(fit_style(cold.fit->style, false).engine_style().flex_basis, Dimension::points(0));
}

TEST(Fitted, LargestBoxOfTheRatioInsideTheOffer) {
  struct Case {
    float ratio, width, height, want_w, want_h;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {2, 300, 100, 200, 100},    {2, 200, 100, 200, 100}, {2, 200, 200, 200, 100},
      {0.5f, 100, 400, 100, 200}, {2, 300, nan, 300, 150}, {2, -10, 50, 0, 0},
  };
  layout::CompactStyle given;
  given.set_grow(3);
  given.set_aspect_ratio(1.5f);
  for (const Case& c : cases) {
    const layout::engine::Style s = fitted(given, c.ratio, c.width, c.height).engine_style();
    EXPECT_EQ(s.size.width, layout::engine::Dimension::points(c.want_w))
        << c.width << "x" << c.height;
    EXPECT_EQ(s.size.height, layout::engine::Dimension::points(c.want_h))
        << c.width << "x" << c.height;
    EXPECT_EQ(s.flex_grow, 0);
    EXPECT_EQ(s.flex_shrink, 0);
    EXPECT_FALSE(s.aspect_ratio);
  }
}

// The index kept in step ends where a rebuild from the new list ends, whatever it held.
TEST(UpdateIdIndex, EndsAsARebuildOfTheNewList) {
  struct Case {
    const char* name;
    std::vector<NodeId> old, fresh;
    std::vector<std::pair<NodeId, uint32_t>> extra;  // entries beside the old list's
  };
  const std::vector<Case> cases = {
      {"same", {1, 2, 3}, {1, 2, 3}, {}},
      {"reordered", {1, 2, 3, 4}, {4, 2, 1, 3}, {}},
      {"added and removed", {1, 2, 3, 4}, {2, 9, 4, 8}, {}},
      {"emptied", {1, 2}, {}, {}},
      {"from nothing", {}, {5, 6}, {}},
      {"stale entries past the end", {1, 2}, {1, 2}, {{7, 2}, {8, 5}}},
      {"a stale entry standing in for a removed one", {1, 2, 3}, {1, 2}, {{7, 0}}},
      {"a stale entry pointing at a new record", {1, 2}, {1, 3}, {{4, 1}}},
      {"repeated ids, last wins", {1, 2}, {1, 2, 1}, {{6, 1}}},
      {"repeated ids with as many stale entries", {1, 2, 3}, {3, 3, 3}, {{5, 0}, {6, 1}}},
      {"a repeated id before the place that keeps it", {1, 2}, {2, 2}, {}},
      {"a repeated id after the place that keeps it", {1, 2, 3}, {1, 2, 1}, {}},
  };
  const auto nodes_of = [](const std::vector<NodeId>& ids) {
    std::vector<Node> out(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      out[i].id = ids[i];
    return out;
  };
  for (const Case& c : cases) {
    // The index maps every old record to its place, so any count of them may be skipped.
    for (size_t in_place = 0; in_place <= c.old.size(); ++in_place) {
      SCOPED_TRACE(::testing::Message() << c.name << ", in place " << in_place);
      const std::vector<Node> old = nodes_of(c.old), fresh = nodes_of(c.fresh);
      NodeMap<uint32_t> index, expected;
      rebuild_id_index(index, old);
      for (const auto& [id, at] : c.extra)
        index[id] = at;
      rebuild_id_index(expected, fresh);
      update_id_index(index, old, fresh, in_place);
      EXPECT_EQ(index, expected);
    }
  }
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
