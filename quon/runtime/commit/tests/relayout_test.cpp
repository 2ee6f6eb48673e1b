// The layout-only commit: the same table and boxes as a full commit at the new size, leaving
// nodes carried untouched, and a refusal that leaves the retained table as it was.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/tests/table_rows.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace relayout_test {
namespace {

struct App {
  std::shared_ptr<int> view_calls = std::make_shared<int>(0);
};

El page(const App& app, Cx&) {
  ++*app.view_calls;
  El body = el::row().key("body").grow(1).gap(6);
  for (int i = 0; i < 4; ++i)
    body = std::move(body).child(
        el::col()
            .key("c" + std::to_string(i))
            .grow(float(i + 1))
            .child(el::text("column " + std::to_string(i) + " with a label that wraps").wrap()));
  return el::col()
      .key("root")
      .padding(5)
      .child(el::row().key("bar").h(30).child(el::text("A title that may need cutting").truncate()))
      .child(std::move(body));
}

using commit::Row;
using commit::rows;

void resize(Core& rt, float w, float h) {
  rt.viewport = {w, h};
  frame::own(rt).relayout = true;
  frame::own(rt).dirty = false;
}

TEST(LayoutOnly, EqualsAFullCommitAtTheNewSize) {
  for (const auto& [w, h] : {std::pair{200.0f, 150.0f}, {520.0f, 90.0f}, {90.0f, 400.0f}}) {
    SCOPED_TRACE(w);
    Runtime<App> relaid(App{}, page, true, 300, 200, 2);
    relaid.commit(Tx{});
    resize(relaid, w, h);
    relaid.commit(Tx{});
    EXPECT_EQ(*relaid.state.view_calls, 1) << "no view build";

    Runtime<App> full(App{}, page, true, w, h, 2);
    full.commit(Tx{});
    EXPECT_EQ(rows(relaid.nodes), rows(full.nodes));
    for (size_t i = 0; i < full.nodes.size(); ++i) {
      EXPECT_EQ(relaid.nodes[i].elided, full.nodes[i].elided) << full.nodes[i].key_path;
      EXPECT_EQ(bool(relaid.nodes[i].text_layout), bool(full.nodes[i].text_layout));
    }
  }
}

TEST(LayoutOnly, CarriesLeavingNodesUntouchedAndNeverBringsThemBack) {
  Runtime<App> rt(App{}, page, true, 300, 200, 2);
  rt.commit(Tx{});
  const size_t fresh = rt.nodes.size();
  // What apply leaves after the new nodes: a node whose exit still plays, its slot long gone.
  Node leaving;
  leaving.id = 999;
  leaving.key_path = "root/gone";
  leaving.parent = 0;
  leaving.placed = {1, 2, 3, 4};
  leaving.layout_slot = 12345;
  rt.nodes.push_back(std::move(leaving));

  resize(rt, 260, 180);
  rt.commit(Tx{});
  ASSERT_EQ(rt.nodes.size(), fresh + 1);
  EXPECT_EQ(rt.commit_state.live_nodes, fresh);
  EXPECT_EQ(rt.nodes.back().key_path, "root/gone");
  EXPECT_EQ(rt.nodes.back().placed, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(rt.commit_state.id_index.at(999), fresh);

  Runtime<App> full(App{}, page, true, 260, 180, 2);
  full.commit(Tx{});
  EXPECT_EQ(rows(std::span(rt.nodes).first(fresh)), rows(full.nodes));
}

El list_page(const App& app, Cx&) {
  ++*app.view_calls;
  return el::col().key("root").child(
      el::col().key("scroll").grow(1).min_h(0).w_full().scroll().child(
          el::col()
              .key("list")
              .w_full()
              .growth(GrowthSpec{})
              .virtualize(10)
              .virtual_rows(
                  RowSource::of([](const App&) { return uint64_t(500); },
                                [](const App&, uint64_t i) { return "r" + std::to_string(i); },
                                [](const App&, uint64_t) { return el::row().h(10); }))));
}

TEST(LayoutOnly, RefusesWhenRowsNoLongerCoverAndLeavesTheTableAsItWas) {
  Runtime<App> rt(App{}, list_page, true, 300, 100, 1);
  rt.commit(Tx{});
  const std::vector<Row> before = rows(rt.nodes);

  rt.viewport = {300, 1500};
  EXPECT_FALSE(commit::layout_pass(rt, commit::measurement(rt)));
  EXPECT_EQ(rows(rt.nodes), before);
  for (const Node& n : rt.nodes)
    EXPECT_FALSE(n.moved_out);

  // The driver falls back to the full path, which mounts enough rows.
  resize(rt, 300, 1500);
  rt.commit(Tx{});
  EXPECT_GT(*rt.state.view_calls, 1);
  const VirtualList& list = rt.commit_state.virtual_lists.at("root/scroll/list");
  EXPECT_GE(list.row_end(list.window_end), 1500);
}

}  // namespace
}  // namespace relayout_test
}  // namespace quon::runtime
