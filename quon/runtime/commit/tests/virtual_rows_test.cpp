// Virtual stacks declared by their elements: rows built as children are parked outside the
// window, mounted rows carry their quiet flag into the table, a row-set identity spares the key
// reads, and a viewport declared pinned mounts the end of its list.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quon/element/focus.h"
#include "quon/element/row_source.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
namespace virtual_rows_test {
namespace {

constexpr const char* kList = "root/scroll/list";

struct App {
  uint64_t rows = 200;
  bool from_source = false;
  bool pinned = false;
  std::optional<uint64_t> identity;
  std::shared_ptr<int> key_reads = std::make_shared<int>(0);
};

App app_of(bool from_source, bool pinned = false, std::optional<uint64_t> identity = {}) {
  App a;
  a.from_source = from_source;
  a.pinned = pinned;
  a.identity = identity;
  return a;
}

El row_of(uint64_t i) {
  return el::row().h(5).child(el::row().w(float(4 + i % 3)).h(5));
}

El view(const App& app, Cx&) {
  El list = el::col().key("list").w_full().growth(GrowthSpec{}).virtualize(5);
  if (app.from_source) {
    list = std::move(list).virtual_rows(
        RowSource::of([](const App& a) { return a.rows; },
                      [](const App& a, uint64_t i) {
                        ++*a.key_reads;
                        return "r" + std::to_string(i);
                      },
                      [](const App&, uint64_t i) { return row_of(i); }),
        app.identity);
  } else {
    list.focus_mut().focus_rows = true;
    for (uint64_t i = 0; i < app.rows; ++i) {
      El row = row_of(i).key("r" + std::to_string(i));
      if (i == 7 || i == 9) row.focus_mut().row_focus = true;
      list = std::move(list).child(std::move(row));
    }
  }
  El scroller =
      el::col().key("scroll").h(100).w_full().scroll(element::ScrollAxes::Vertical, app.pinned);
  return el::col().key("root").disable(true).selectable_text().child(
      std::move(scroller).child(std::move(list)));
}

struct Rig {
  explicit Rig(App app) : rt(std::move(app), view, true, 300, 200, 1) {}

  // Row keys mounted under the stack, with their nodes' quiet flags.
  std::vector<std::pair<std::string, bool>> mounted() const {
    std::vector<std::pair<std::string, bool>> out;
    const std::string prefix = std::string(kList) + "/";
    for (const Node& n : rt.nodes) {
      if (n.key_path.starts_with(prefix) &&
          n.key_path.find('/', prefix.size()) == std::string::npos)
        out.emplace_back(n.key_path.substr(prefix.size()), n.quiet_enter != 0);
    }
    return out;
  }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
    frame::own(rt).dirty = true;
  }
  const VirtualList& list() const { return rt.commit_state.virtual_lists.at(kList); }

  Runtime<App> rt;
};

TEST(VirtualRows, ChildrenOutsideTheWindowAreParked) {
  Rig rig(App{});
  rig.rt.commit(Tx{});
  const VirtualList& list = rig.list();
  EXPECT_FALSE(list.from_source);
  ASSERT_LT(list.window_end - list.window_start, 200u);
  EXPECT_EQ(rig.mounted().size(), list.window_end - list.window_start);
  ASSERT_EQ(list.parked.size(), 200 - (list.window_end - list.window_start));
  for (const auto& [index, row] : list.parked) {
    EXPECT_TRUE(index < list.window_start || index >= list.window_end) << index;
    EXPECT_EQ(row.key_, list.keys[index]) << index;
  }
  // The first child taking focus among the rows, whether mounted or not.
  EXPECT_EQ(list.focus_row, "r7");
  // Where the rows sit.
  EXPECT_EQ(list.selection_scope, "root");
  EXPECT_TRUE(list.inherited_input);
}

TEST(VirtualRows, RowsThatStayMountedAreQuietAndNewOnesEnter) {
  for (const bool from_source : {false, true}) {
    SCOPED_TRACE(from_source ? "row source" : "children");
    Rig rig(app_of(from_source));
    rig.rt.commit(Tx{});
    std::set<std::string> before;
    for (const auto& [key, quiet] : rig.mounted()) {
      EXPECT_FALSE(quiet) << key << ": the first mount enters";
      before.insert(key);
    }
    // Far enough for new rows below, near enough that some stay.
    rig.scroll_to(320);
    rig.rt.commit(Tx{});
    size_t kept = 0, entering = 0;
    for (const auto& [key, quiet] : rig.mounted()) {
      EXPECT_EQ(quiet, before.contains(key)) << key;
      (quiet ? kept : entering) += 1;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(entering, 0u);
  }
}

TEST(VirtualRows, AnEqualRowSetIdentitySparesTheKeyReads) {
  struct Case {
    std::optional<uint64_t> first, second;
    bool reads_keys;
  };
  for (const Case& c :
       {Case{7, 7, false}, Case{7, 8, true}, Case{std::nullopt, std::nullopt, true}}) {
    Rig rig(app_of(true, false, c.first));
    rig.rt.commit(Tx{});
    ASSERT_EQ(rig.list().row_set, c.first);
    *rig.rt.state.key_reads = 0;
    rig.rt.state.identity = c.second;
    frame::own(rig.rt).dirty = true;
    rig.rt.commit(Tx{});
    EXPECT_EQ(*rig.rt.state.key_reads > 0, c.reads_keys)
        << (c.first ? *c.first : 0) << " then " << (c.second ? *c.second : 0);
    EXPECT_EQ(rig.list().row_set, c.second);
    EXPECT_EQ(rig.list().keys.size(), 200u);
  }
}

TEST(VirtualRows, ADeclaredPinMountsTheEndOfTheList) {
  for (const bool from_source : {false, true}) {
    SCOPED_TRACE(from_source ? "row source" : "children");
    Rig rig(app_of(from_source, true));
    rig.rt.commit(Tx{});
    const std::vector<std::pair<std::string, bool>> rows = rig.mounted();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().first, "r199");
    EXPECT_GE(rows.size(), 32u) << "a pinned list mounts at least its last 32 rows";
    EXPECT_EQ(rig.list().window_end, 200u);
  }
}

// Virtual stacks nested `depth` deep: each row of a list is a scroll viewport over the next
// list, and every row lays out shorter than the list's estimate, so each level asks for
// another pass.
El nested_list(int depth) {
  El list = el::col().key("list").w_full().growth(GrowthSpec{}).virtualize(40);
  for (int i = 0; i < 24; ++i) {
    El row = el::row().key("r" + std::to_string(i)).w_full().h(4);
    if (depth > 1)
      row = std::move(row).child(
          el::col().key("s").w_full().h(4).scroll().child(nested_list(depth - 1)));
    list = std::move(list).child(std::move(row));
  }
  return list;
}

TEST(VirtualRows, NestedVirtualStacksFinishByThePassThatMountsEveryRow) {
  for (const int depth : {2, 3}) {
    Runtime<App> rt(
        App{},
        [depth](const App&, Cx&) {
          return el::col().key("root").child(
              el::col().key("scroll").h(100).w_full().scroll().child(nested_list(depth)));
        },
        true, 300, 200, 1);
    rt.commit(Tx{});
    // The deeper the nesting, the more passes; pass 9 mounts every row and is the last.
    EXPECT_GT(rt.commit_state.front_passes, 1u) << depth;
    EXPECT_LE(rt.commit_state.front_passes, 9u) << depth;
    size_t leaves = 0;
    for (const Node& n : rt.nodes)
      leaves += n.key_path.ends_with("/r0") ? 1 : 0;
    EXPECT_GT(leaves, size_t(depth - 1)) << depth << ": every level mounts rows";
  }
}

}  // namespace
}  // namespace virtual_rows_test
}  // namespace quon::runtime
