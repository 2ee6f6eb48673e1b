// Memo reuse in flatten: an unchanged memoised subtree comes back from the old table as one
// block equal to a fresh walk, changed inputs walk it again, and a thrown-away pass can be put
// back exactly.
#include "quon/runtime/commit/memo_reuse.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/commit/tests/table_rows.h"

namespace quon::runtime::commit {
namespace memo_reuse_test {
namespace {

// A memoised element over a few rows, as a memo build leaves it. The rows differ in what a
// placeholder holds (insets, springs), so that a placeholder refilled with another record's
// values shows.
struct Memo {
  explicit Memo(uint64_t id = 42) {
    quon::memo::Shared s;
    for (int i = 0; i < 3; ++i)
      s.children.push_back(el::row()
                               .key("m" + std::to_string(i))
                               .h(10)
                               .padding(float(i))
                               .spring(0.1f * float(i + 1), 0)
                               .child(el::row().w(float(5 + i)).h(4)));
    shared = Rc<quon::memo::Shared>::make(std::move(s));
    quon::memo::Built b;
    b.el = el::col().key("memo");
    b.el.memo_shared = shared;
    b.id = id;
    built = Rc<quon::memo::Built>::make(std::move(b));
  }
  El element() const {
    El e = built->el.clone();
    e.memo_built = built;
    return e;
  }
  Rc<quon::memo::Shared> shared;
  Rc<quon::memo::Built> built;
};

El tree(const Memo& m, int extra, bool row_holder = false) {
  El holder = row_holder ? el::row().key("holder") : el::col().key("holder");
  holder = std::move(holder).child(m.element());
  El root = el::col().key("root").size(300, 200);
  for (int i = 0; i < extra; ++i)
    root = std::move(root).child(el::row().key("x" + std::to_string(i)).h(7));
  return std::move(root).child(std::move(holder));
}

// One runtime's flatten state, with the memo cache's upkeep that apply does. `in_place`
// writes each new table over the old one's storage, as a commit does, and retires the old
// table as apply does, so that the next walk writes over its placeholders.
struct Session {
  void commit(El root, bool reuse = true) {
    if (!flatten::keep_passed(state, old)) old.clear();
    std::vector<Node> fresh = std::move(spare);
    state.flat_spans = reuse ? &cache.flat_spans : nullptr;
    const auto r = in_place ? flatten::flatten_tree_in_place(std::move(root), 1, table, ids,
                                                             id_index, fresh, state, &store)
                            : flatten::flatten_tree(std::move(root), 1, table, ids, id_index, fresh,
                                                    state, &store);
    compute_layout(store, r.slot, 300, 200, fresh, fresh.size());
    // Each record's box in the window, as the commit's placing leaves it.
    for (Node& n : fresh)
      n.abs = {n.placed[0], n.placed[1], n.placed[0] + n.placed[2], n.placed[1] + n.placed[3]};
    reused = state.reused;
    old = std::move(table);
    table = std::move(fresh);
    // The old table keeps its storage for the next one, as apply leaves it.
    spare = old;
    spare.clear();
    std::vector<NodeId> node_ids;
    for (const Node& n : table)
      node_ids.push_back(n.id);
    cache.commit_flattened(node_ids, table.size(), state.memo_entries, state.reused, {});
  }

  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  quon::memo::MemoCache cache;
  std::vector<Node> table, old, spare;
  std::vector<memo_reuse::ReusedSpan> reused;
  bool in_place = false;
};

// What an old table must show apply after a walk: each record's id, path, placeholder mark,
// old geometry, motion values and layout slot (what a placeholder holds, but the engine run,
// numbered across all stores), and which parts it holds.
std::vector<std::string> old_records(std::span<const Node> table) {
  std::vector<std::string> out;
  for (const Node& n : table) {
    std::string r = std::to_string(n.id) + " " + n.key_path + (n.moved_out ? " moved" : "") +
                    " parent=" + (n.parent ? std::to_string(*n.parent) : "-") +
                    " slot=" + std::to_string(n.layout_slot) +
                    " flags=" + std::to_string(n.no_motion) + std::to_string(n.disabled) +
                    std::to_string(n.scale_active) + std::to_string(n.group_rest_running);
    for (const float v :
         {n.rect.x, n.rect.y, n.rect.w, n.rect.h, n.abs.x0, n.abs.y0, n.abs.x1, n.abs.y1,
          n.placed[0], n.placed[1], n.placed[2], n.placed[3], n.content_inset[0],
          n.content_inset[1], n.content_inset[2], n.content_inset[3], n.spring[0], n.spring[1]})
      r += " " + std::to_string(v);
    r += std::string(n.key ? " key" : "") + (n.text ? " text" : "") + (n.cold ? " cold" : "") +
         (n.anims ? " anims" : "") + (n.handlers ? " handlers" : "");
    out.push_back(std::move(r));
  }
  return out;
}

// The memo cache's flattened spans, by memo id: where each lies and the nodes it starts and
// ends with, whether it holds curves and its input words.
std::map<uint64_t, std::vector<uint64_t>> flat_spans(const quon::memo::MemoCache& cache) {
  std::map<uint64_t, std::vector<uint64_t>> out;
  for (const auto& [id, f] : cache.flat_spans) {
    std::vector<uint64_t>& v = out[id];
    v = {f.start, f.count, f.first_node, f.last_node, f.curves ? 1u : 0u};
    v.insert(v.end(), f.words.begin(), f.words.end());
  }
  return out;
}

std::vector<std::array<uint64_t, 4>> spans(std::span<const memo_reuse::ReusedSpan> reused) {
  std::vector<std::array<uint64_t, 4>> out;
  for (const memo_reuse::ReusedSpan& r : reused)
    out.push_back({r.old_start, r.new_start, r.len, r.flags});
  return out;
}

// Written over the old table, a walk leaves what a walk into a new table leaves: the same new
// records, the same old table with its placeholders, reused spans, takeovers and id index. A
// memoised part that stays at its place is not moved; one that a removed or added sibling
// shifts is moved once. Walks into a new table in between leave the placeholders kept from an
// earlier walk over the old table to be written over later. The memo cache's spans end as a
// walk that restores nothing leaves them.
TEST(MemoReuse, AWalkOverTheOldTableLeavesWhatAWalkIntoANewOneLeaves) {
  const Memo a;
  const Memo b(43);
  const auto two = [&](int before, int between) {
    El root = el::col().key("root").size(300, 200);
    for (int i = 0; i < before; ++i)
      root = std::move(root).child(el::row().key("x" + std::to_string(i)).h(7));
    root = std::move(root).child(el::col().key("ha").child(a.element()));
    for (int i = 0; i < between; ++i)
      root = std::move(root).child(el::row().key("y" + std::to_string(i)).h(5));
    return std::move(root).child(el::col().key("hb").child(b.element()));
  };
  struct Step {
    int before = 0, between = 0;  // siblings before and between the parts
    bool over = true;             // the walk writes over the old table
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool stays;  // the last step keeps both parts at their places
  };
  const Case cases[] = {
      {"nothing changes", {{1, 1}, {1, 1}, {1, 1}}, true},
      {"a sibling removed before both", {{2, 1}, {1, 1}}, false},
      {"siblings added before both", {{1, 1}, {3, 1}}, false},
      {"a sibling added between", {{1, 0}, {1, 2}}, false},
      {"a sibling removed between, then none changes", {{1, 2}, {1, 1}, {1, 1}}, true},
      {"the table shrinks to nothing before", {{3, 3}, {0, 0}}, false},
      {"the table grows past the kept placeholders", {{0, 0}, {0, 0}, {4, 2}, {4, 2}}, true},
      {"walks into new tables in between",
       {{1, 1}, {1, 1}, {3, 1, false}, {2, 2}, {0, 1, false}, {1, 1}, {1, 1}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session writing, appending, walking;
    const Node* kept_at = nullptr;
    for (const auto& [before, between, over] : c.steps) {
      SCOPED_TRACE(::testing::Message() << before << " " << between << " " << over);
      kept_at = writing.table.data();
      writing.in_place = over;
      writing.commit(two(before, between));
      appending.commit(two(before, between));
      EXPECT_EQ(rows(writing.table), rows(appending.table));
      EXPECT_EQ(old_records(writing.old), old_records(appending.old));
      EXPECT_EQ(spans(writing.reused), spans(appending.reused));
      EXPECT_EQ(writing.state.matches, appending.state.matches);
      EXPECT_EQ(writing.id_index, appending.id_index);
      // The cache describes the new table as after a walk that reuses nothing.
      walking.commit(two(before, between), false);
      EXPECT_EQ(flat_spans(writing.cache), flat_spans(walking.cache));
      EXPECT_EQ(flat_spans(appending.cache), flat_spans(walking.cache));
      EXPECT_EQ(writing.state.in_place, nullptr);
    }
    ASSERT_EQ(writing.reused.size(), 2u);
    // The new table lies in the old one's storage.
    ASSERT_TRUE(c.steps.back().over);
    EXPECT_EQ(writing.table.data(), kept_at);
    const bool stayed = writing.reused[0].old_start == writing.reused[0].new_start &&
                        writing.reused[1].old_start == writing.reused[1].new_start;
    EXPECT_EQ(stayed, c.stays);
  }
}

TEST(MemoReuse, UnchangedSubtreeComesBackAsOneBlockEqualToAFreshWalk) {
  const Memo m;
  Session s;
  s.commit(tree(m, 1));
  ASSERT_EQ(s.state.memo_entries.size(), 1u);
  EXPECT_TRUE(s.reused.empty());

  // A sibling before the memoised part moves it down the table and down the window.
  s.commit(tree(m, 2));
  ASSERT_EQ(s.reused.size(), 1u);
  EXPECT_EQ(s.reused[0].len, 7u);  // the memoised column, three rows, a child each
  EXPECT_EQ(s.reused[0].new_start, 4u);
  for (uint64_t k = 0; k < s.reused[0].len; ++k)
    EXPECT_TRUE(s.old[s.reused[0].old_start + k].moved_out);

  Session fresh;
  fresh.commit(tree(m, 1), false);
  fresh.commit(tree(m, 2), false);
  EXPECT_TRUE(fresh.reused.empty());
  EXPECT_EQ(rows(s.table), rows(fresh.table));
}

TEST(MemoReuse, ChangedInputsOrElementWalkAgain) {
  const Memo m;
  const Memo other(43);
  struct Case {
    const char* name;
    El second;
  };
  Case cases[] = {
      {"another memoised part", tree(other, 1)},
      {"a parent that lays out in a row", tree(m, 1, true)},
      {"a changed element",
       [&] {
         El t = tree(m, 1);
         t.children_.back().children_[0].opacity = 0.5f;
         return t;
       }()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.commit(tree(m, 1));
    s.commit(std::move(c.second));
    EXPECT_TRUE(s.reused.empty());
    EXPECT_EQ(s.table.size(), 10u);
  }
}

// Also after a walk over the old table, which leaves the old records in another vector, and
// where the memoised part stays at its place.
TEST(MemoReuse, RestoreMovedNodesPutsTheOldTableBack) {
  for (const bool over : {false, true}) {
    for (const int extra : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << "over " << over << " extra " << extra);
      const Memo m;
      Session s;
      s.commit(tree(m, 1));
      const std::vector<Row> before = rows(s.table);

      std::vector<Node> attempt;
      s.state.flat_spans = &s.cache.flat_spans;
      if (over) {
        flatten::flatten_tree_in_place(tree(m, extra), 1, s.table, s.ids, s.id_index, attempt,
                                       s.state, &s.store);
      } else {
        flatten::flatten_tree(tree(m, extra), 1, s.table, s.ids, s.id_index, attempt, s.state,
                              &s.store);
      }
      ASSERT_EQ(s.state.reused.size(), 1u);
      EXPECT_EQ(s.state.reused[0].old_start == s.state.reused[0].new_start, extra == 1);
      memo_reuse::restore_moved_nodes(s.table, attempt, s.state.reused, s.state.matches);
      EXPECT_EQ(rows(s.table), before);
      for (const Node& n : s.table)
        EXPECT_FALSE(n.moved_out) << n.key_path;
    }
  }
}

TEST(MemoReuse, SameElementComparesSharedPartsByIdentity) {
  const Memo m;
  EXPECT_TRUE(memo_reuse::same_element(m.element(), m.built->el));
  El with_child = m.element();
  with_child = std::move(with_child).child(el::row());
  EXPECT_FALSE(memo_reuse::same_element(with_child, m.built->el));
  El relabeled = m.element().label("other");
  EXPECT_FALSE(memo_reuse::same_element(relabeled, m.built->el));
  // A loop is compared by value: a new period or a loop taken away is a different element.
  El spinning = m.element().looping({.period = 1});
  EXPECT_FALSE(memo_reuse::same_element(spinning, m.built->el));
  EXPECT_FALSE(memo_reuse::same_element(m.element(), spinning));
  EXPECT_TRUE(memo_reuse::same_element(m.element().looping({.period = 1}), spinning));
  EXPECT_FALSE(memo_reuse::same_element(m.element().looping({.period = 2}), spinning));
}

}  // namespace
}  // namespace memo_reuse_test
}  // namespace quon::runtime::commit
