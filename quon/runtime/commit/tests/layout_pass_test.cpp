// Flatten into the layout store and lay out: only changed subtrees are computed again, and a
// full relayout gives the same boxes. Random trees of rows, columns, blocks, wrapping rows,
// text, fixed and growing sizes, margins, hidden, absolutely placed, anchored and aspect-fitted
// boxes, some built through memos, take random edits through the runtime's frames, and every
// layout must place each node where a layout from scratch of the same view places it.
#include "quon/runtime/commit/layout_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime::commit {
namespace {

El view(int rows, int wide_row, float wide) {
  El list = el::col().key("list").w_full();
  for (int r = 0; r < rows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).h(20).gap(4);
    row = std::move(row).child(el::row().w(r == wide_row ? wide : 30).h(10));
    row = std::move(row).child(el::row().w(50).h(12));
    list = std::move(list).child(std::move(row));
  }
  return el::col().key("root").size(400, 300).padding(8).child(std::move(list));
}

// One runtime's commit state: flatten into the store, lay out, compact.
struct Session {
  LayoutCounts commit(El root) {
    std::vector<Node> fresh;
    const auto r =
        flatten::flatten_tree(std::move(root), 2, table, ids, id_index, fresh, state, &store);
    table = std::move(fresh);
    const LayoutCounts counts = compute_layout(store, r.slot, 400, 300, table, table.size());
    SlotId none = kNoSlot;
    store.compact(none, table);
    return counts;
  }
  std::vector<std::array<float, 4>> boxes() const {
    std::vector<std::array<float, 4>> out;
    for (const Node& n : table)
      out.push_back(n.placed);
    return out;
  }

  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  std::vector<Node> table;
};

class LayoutPassTest : public ::testing::Test, public Session {};

TEST_F(LayoutPassTest, PlacesNodesInWindowPoints) {
  commit(view(3, -1, 0));
  const Node& row1 = table[id_index.at(ids.path_ids.at("root/list/r1"))];
  EXPECT_EQ(row1.placed, (std::array<float, 4>{8, 28, 384, 20}));
  const Node& second = table[id_index.at(ids.path_ids.at("root/list/r1/#1"))];
  EXPECT_EQ(second.placed, (std::array<float, 4>{8 + 30 + 4, 28, 50, 12}));
  EXPECT_EQ(table[0].content_inset, (std::array<float, 4>{8, 8, 8, 8}));
}

TEST_F(LayoutPassTest, OnlyTheChangedSubtreeIsComputedAgain) {
  const LayoutCounts cold = commit(view(50, -1, 0));
  const auto before = boxes();
  const LayoutCounts same = commit(view(50, -1, 0));
  EXPECT_EQ(same.computed, 0u);
  EXPECT_EQ(boxes(), before);

  const LayoutCounts one = commit(view(50, 7, 60));
  // The changed leaf, its row and their ancestors; never every row.
  EXPECT_GT(one.computed, 0u);
  EXPECT_LT(one.computed * 10, cold.computed);
  const auto changed = boxes();
  EXPECT_EQ(changed[id_index.at(ids.path_ids.at("root/list/r7/#1"))][0], 8 + 60 + 4);

  store.mark_all_dirty();
  const LayoutCounts full =
      compute_layout(store, table[0].layout_slot, 400, 300, table, table.size());
  EXPECT_GE(full.computed, cold.computed);
  EXPECT_EQ(boxes(), changed);
}

// A leaf that changes inside a row which keeps its size: the leaf and its row are asked again
// and the row's answers are the same, so the list above keeps its answers and no other row is
// placed again. The work is the same for a list of 20 rows and one of 400, and equals what a
// from-scratch layout of the same rows places.
TEST_F(LayoutPassTest, AChangeThatKeepsTheRowsSizeLaysOutOnlyThatRow) {
  // Rows whose first child grows from a basis: a wider basis leaves every box as it was.
  const auto growing = [](int rows, int changed) {
    El list = el::col().key("list").w_full();
    for (int r = 0; r < rows; ++r)
      list = std::move(list).child(el::row()
                                       .key("r" + std::to_string(r))
                                       .h(20)
                                       .gap(4)
                                       .child(el::row().grow(1).w(r == changed ? 90 : 30).h(10))
                                       .child(el::row().w(50).h(12)));
    return el::col().key("root").size(400, 300).padding(8).child(std::move(list));
  };
  const auto relayout = [&](int rows) {
    Session s;
    s.commit(growing(rows, -1));
    const auto before = s.boxes();
    const LayoutCounts one = s.commit(growing(rows, 7));
    const size_t written = s.store.laid_out.size();
    const auto boxes = s.boxes();
    EXPECT_EQ(boxes, before) << rows;
    Session fresh;
    fresh.commit(growing(rows, 7));
    EXPECT_EQ(boxes, fresh.boxes()) << rows;
    return std::pair{one.computed, written};
  };
  const auto [small_computed, small_written] = relayout(20);
  const auto [large_computed, large_written] = relayout(400);
  EXPECT_EQ(small_computed, large_computed);
  EXPECT_EQ(small_written, large_written);
  // The changed row places its two children again; the root is placed by every layout.
  EXPECT_EQ(large_written, 3u);
}

// A list sized by its content, beside a fixed sidebar: its width is measured from its rows,
// whose first box grows from its basis to the list's width. A row whose basis stays below
// the widest is measured alone and lays out as before, so the lookups the layout makes are
// the same for 40 rows and for 400; the boxes equal a layout from scratch, also when the
// widest row grows, ties with another, shrinks alone or goes, and when rows come and go.
TEST_F(LayoutPassTest, AContentSizedListMeasuresOnlyTheRowThatChanged) {
  const auto list_view = [](int rows, const std::map<int, float>& widths) {
    El list = el::col().key("list").padding(3);
    for (int r = 0; r < rows; ++r) {
      const auto w = widths.find(r);
      if (w != widths.end() && w->second == 0) continue;  // removed
      list = std::move(list).child(
          el::row()
              .key("r" + std::to_string(r))
              .h(20)
              .gap(4)
              .child(el::row().grow(1).w(w == widths.end() ? 30 : w->second).h(10))
              .child(el::row().w(50).h(12)));
    }
    El body = el::row().key("body").child(el::col().key("side").w(80)).child(std::move(list));
    return el::col().key("root").size(400, 300).child(std::move(body));
  };
  const auto list_width = [](const Session& s) {
    return s.table[s.id_index.at(s.ids.path_ids.at("root/body/list"))].placed[2];
  };
  const auto lookups = [&](int rows) {
    Session s;
    s.commit(list_view(rows, {{5, 120}}));
    const LayoutCounts one = s.commit(list_view(rows, {{5, 120}, {9, 70}}));
    Session fresh;
    fresh.commit(list_view(rows, {{5, 120}, {9, 70}}));
    EXPECT_EQ(s.boxes(), fresh.boxes()) << rows;
    return one.cached + one.computed;
  };
  EXPECT_EQ(lookups(40), lookups(400));

  // Each step's widths against the first layout's, kept in one session.
  const std::vector<std::pair<std::map<int, float>, float>> steps = {
      {{{5, 120}, {9, 70}}, 3 + 120 + 4 + 50 + 3},
      {{{5, 160}, {9, 70}}, 3 + 160 + 4 + 50 + 3},         // the widest grows
      {{{5, 160}, {9, 160}}, 3 + 160 + 4 + 50 + 3},        // a tie
      {{{5, 40}, {9, 160}}, 3 + 160 + 4 + 50 + 3},         // one of the tie shrinks
      {{{5, 40}, {9, 20}}, 3 + 40 + 4 + 50 + 3},           // the widest shrinks alone
      {{{5, 40}, {9, 20}, {2, 0}}, 3 + 40 + 4 + 50 + 3},   // a row goes
      {{{5, 0}, {9, 20}}, 3 + 30 + 4 + 50 + 3},            // the widest goes, 2 is back
      {{{5, 0}, {9, 20}, {41, 90}}, 3 + 90 + 4 + 50 + 3},  // a wider row comes
      {{{5, 0}, {9, 20}, {41, 90}, {7, 90}}, 3 + 90 + 4 + 50 + 3},
      {{{5, 0}, {9, 20}, {41, 0}, {7, 90}}, 3 + 90 + 4 + 50 + 3},
      {{{5, 0}, {9, 20}, {41, 0}, {7, 25}}, 3 + 30 + 4 + 50 + 3},
  };
  commit(list_view(40, {}));
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& [widths, expected] = steps[i];
    const int rows = widths.contains(41) ? 42 : 40;
    commit(list_view(rows, widths));
    Session fresh;
    fresh.commit(list_view(rows, widths));
    EXPECT_EQ(boxes(), fresh.boxes()) << "step " << i;
    EXPECT_EQ(list_width(*this), expected) << "step " << i;
  }
}

TEST_F(LayoutPassTest, VanishedNodesLoseTheirSlotsAndNewOnesGetFreshOnes) {
  commit(view(5, -1, 0));
  const size_t live = store.index.size();
  commit(view(3, -1, 0));
  EXPECT_EQ(store.index.size(), live - 2 * 3);
  for (const Node& n : table)
    EXPECT_EQ(store.index.at(n.id), n.layout_slot);
}

// Installs the new table the way apply does: the new nodes, then the old nodes that vanished,
// reparented into the installed table.
NodeTable install(std::vector<Node> fresh, std::vector<Node>& old,
                  const NodeMap<uint32_t>& id_index) {
  NodeTable t;
  t.live = fresh.size();
  t.nodes = std::move(fresh);
  NodeMap<uint32_t> leaving_at;
  for (Node& n : old) {
    if (id_index.contains(n.id)) continue;
    std::optional<uint32_t> parent;
    if (n.parent) {
      const NodeId pid = old[*n.parent].id;
      parent = id_index.contains(pid) ? id_index.at(pid) : leaving_at.at(pid);
    }
    leaving_at[n.id] = uint32_t(t.nodes.size());
    t.nodes.push_back(std::move(n));
    t.nodes.back().parent = parent;
  }
  return t;
}

TEST_F(LayoutPassTest, LayoutOnlyPassOverLeavingNodesEqualsAFullCommit) {
  commit(view(5, -1, 0));
  std::vector<Node> fresh;
  flatten::flatten_tree(view(3, 1, 70), 2, table, ids, id_index, fresh, state, &store);
  NodeTable installed = install(std::move(fresh), table, id_index);
  ASSERT_EQ(installed.nodes.size() - installed.live, 2u * 3);
  std::vector<std::array<float, 4>> leaving_boxes;
  for (size_t i = installed.live; i < installed.nodes.size(); ++i) {
    EXPECT_EQ(installed.nodes[i].layout_slot, kNoSlot);
    leaving_boxes.push_back(installed.nodes[i].placed);
  }

  // The same view committed in full from nothing.
  Session reference;
  reference.commit(view(3, 1, 70));

  const auto check = [&](const NodeTable& t) {
    ASSERT_EQ(t.live, reference.table.size());
    for (size_t i = 0; i < t.live; ++i) {
      EXPECT_EQ(t.nodes[i].id, reference.table[i].id);
      EXPECT_EQ(t.nodes[i].placed, reference.table[i].placed) << t.nodes[i].key_path;
    }
    // The leaving nodes stay behind the new ones, unplaced and without a slot.
    for (size_t i = t.live; i < t.nodes.size(); ++i) {
      EXPECT_EQ(t.nodes[i].layout_slot, kNoSlot);
      EXPECT_EQ(t.nodes[i].placed, leaving_boxes[i - t.live]);
      EXPECT_FALSE(store.index.contains(t.nodes[i].id));
    }
  };
  std::vector<std::array<float, 4>> before;
  for (const Node& n : installed.nodes)
    before.push_back(n.placed);
  NodeTable passed = layout_pass(store, installed, {400, 300, false});
  check(passed);
  ASSERT_EQ(passed.nodes.size(), installed.nodes.size());
  for (size_t i = 0; i < installed.nodes.size(); ++i) {
    EXPECT_TRUE(installed.nodes[i].moved_out);
    EXPECT_EQ(installed.nodes[i].placed, before[i]);
    EXPECT_EQ(installed.nodes[i].id, passed.nodes[i].id);
    EXPECT_EQ(installed.nodes[i].role, "group");
  }

  // New rows take the released slots while the leaving nodes are still installed; another
  // layout-only pass still never reads those slots for them.
  SlotId none = kNoSlot;
  store.compact(none, passed.nodes);
  std::vector<Node> next;
  flatten::flatten_tree(view(5, 1, 70), 2, std::span<Node>(passed.nodes.data(), passed.live), ids,
                        id_index, next, state, &store);
  const size_t live = next.size();
  for (size_t i = passed.live; i < passed.nodes.size(); ++i)
    next.push_back(std::move(passed.nodes[i]));
  NodeTable regrown{std::move(next), live};
  NodeTable again = layout_pass(store, regrown, {400, 300, false});
  reference.commit(view(5, 1, 70));
  for (size_t i = 0; i < again.live; ++i)
    EXPECT_EQ(again.nodes[i].placed, reference.table[i].placed) << again.nodes[i].key_path;
  for (size_t i = again.live; i < again.nodes.size(); ++i) {
    EXPECT_EQ(again.nodes[i].layout_slot, kNoSlot);
    EXPECT_EQ(again.nodes[i].placed, leaving_boxes[i - again.live]);
  }
}

TEST_F(LayoutPassTest, RootFollowsTheViewport) {
  commit(view(3, -1, 0));
  NodeTable installed{std::move(table), 0};
  installed.live = installed.nodes.size();
  NodeTable wide = layout_pass(store, installed, {600, 500, false});
  EXPECT_EQ(wide.nodes[0].placed, (std::array<float, 4>{0, 0, 600, 500}));
  NodeTable tall = layout_pass(store, wide, {600, 500, true});
  // Padding 8 twice and three rows of 20 points.
  EXPECT_EQ(tall.nodes[0].placed, (std::array<float, 4>{0, 0, 600, 16 + 60}));
}

}  // namespace

namespace layout_pass_test {
namespace {

namespace engine = layout::engine;

enum class Kind : uint8_t { Row, Col, Block, WrapRow, Text };

struct Box {
  int key = 0;
  Kind kind = Kind::Row;
  std::string text;
  float w = 0, h = 0;  // 0: auto
  float grow = 0;
  float pad = 0, gap = 0, margin = 0;
  bool hidden = false;
  bool absolute = false;
  bool centred = false;  // align-items: center (else stretch)
  bool baseline = false;
  int anchor = 0;     // above 0: anchored below the box of that key, fitting the room beside it
  float fit = 0;      // above 0: aspect-fitted at that ratio
  bool memo = false;  // built once through a memo and handed back while it stays the same
  std::vector<Box> children;
  friend bool operator==(const Box&, const Box&) = default;
};

// The memo builds of memoised boxes, by key, with the box each was built from.
struct Memos {
  std::map<int, std::pair<Box, Rc<quon::memo::Built>>> built;
  uint64_t next_id = 1;
};

struct Tree {
  Box root;
  int next_key = 1;
  std::shared_ptr<Memos> memos;  // none: every box is built plainly
  int list = 0;                  // the key of the list a list edit works on
};

El view_of(const Box& b, Memos* memos);

El built_view(const Box& b, Memos* memos) {
  El e = b.kind == Kind::Text ? el::text(b.text) : el::row();
  e = std::move(e).key("b" + std::to_string(b.key));
  if (b.kind == Kind::Col) e = std::move(e).col();
  if (b.kind == Kind::WrapRow) e = std::move(e).wrap();
  if (b.w > 0) e = std::move(e).w(b.w);
  if (b.h > 0) e = std::move(e).h(b.h);
  if (b.grow > 0) e = std::move(e).grow(b.grow);
  if (b.pad > 0) e = std::move(e).padding(b.pad);
  if (b.gap > 0) e = std::move(e).gap(b.gap);
  if (b.margin != 0) e = std::move(e).mt(b.margin).ml(b.margin / 2);
  if (b.absolute) e = std::move(e).absolute(b.pad + 3, b.gap + 5);
  if (b.kind == Kind::Block || b.hidden || b.centred || b.baseline) {
    e.style.modify_cold([block = b.kind == Kind::Block, hidden = b.hidden, centred = b.centred,
                         baseline = b.baseline](engine::Style& s) {
      if (block) s.display = engine::Display::Block;
      if (hidden) s.display = engine::Display::None;
      if (centred) s.align_items = {engine::Align::Center};
      if (baseline) s.align_items = {engine::Align::Baseline};
    });
  }
  if (b.fit > 0) e = std::move(e).aspect_fit(b.fit);
  if (b.anchor > 0) {
    e = std::move(e).anchor("b" + std::to_string(b.anchor), 2, 1, 0);
    e.anchor_spec->fit = 1;
  }
  // A memo build holds no memo hits of its own.
  for (const Box& c : b.children)
    e = std::move(e).child(view_of(c, b.memo ? nullptr : memos));
  return e;
}

El view_of(const Box& b, Memos* memos) {
  if (!memos || !b.memo) return built_view(b, memos);
  auto& [was, built] = memos->built[b.key];
  if (!built || !(was == b)) {
    was = b;
    built = testing::memoise(built_view(b, memos), memos->next_id++);
  }
  return testing::memo_hit(built);
}

El tree_view(const Tree& t, Cx&) {
  return view_of(t.root, t.memos.get());
}

const char* const kWords[] = {"a",         "note", "longer words here",  "x y z", "Dictated today",
                              "edited 12", "",     "wide wide wide wide"};

Box random_box(Tree& t, std::mt19937& rng, int depth) {
  Box b;
  b.key = t.next_key++;
  const bool leaf = depth >= 4 || rng() % 3 == 0;
  b.kind = leaf ? Kind::Text : Kind(rng() % 4);
  b.text = kWords[rng() % std::size(kWords)];
  if (rng() % 4 == 0) b.w = float(20 + rng() % 200);
  if (rng() % 4 == 0) b.h = float(10 + rng() % 60);
  if (rng() % 3 == 0) b.grow = float(1 + rng() % 2);
  if (rng() % 3 == 0) b.pad = float(rng() % 8);
  if (rng() % 3 == 0) b.gap = float(rng() % 6);
  if (rng() % 6 == 0) b.margin = float(int(rng() % 9) - 3);
  b.hidden = rng() % 15 == 0;
  b.absolute = rng() % 15 == 0;
  b.centred = rng() % 5 == 0;
  b.baseline = !b.centred && rng() % 8 == 0;
  if (rng() % 12 == 0) b.anchor = 1 + int(rng() % uint32_t(t.next_key));
  if (rng() % 12 == 0) b.fit = 0.5f + float(rng() % 4) * 0.5f;
  b.memo = depth > 0 && rng() % 3 == 0;
  if (!leaf) {
    const int n = 1 + int(rng() % (depth == 0 ? 8 : 4));
    for (int i = 0; i < n; ++i)
      b.children.push_back(random_box(t, rng, depth + 1));
  }
  return b;
}

void all_boxes(Box& b, std::vector<Box*>& out) {
  out.push_back(&b);
  for (Box& c : b.children)
    all_boxes(c, out);
}

// One edit of a random box: its text, a size, its growth, padding, margin, display, position
// or alignment, or a child added or removed.
void edit(Tree& t, std::mt19937& rng) {
  std::vector<Box*> boxes;
  all_boxes(t.root, boxes);
  if (boxes.size() < 2) {
    t.root.children.push_back(random_box(t, rng, 1));
    return;
  }
  Box& b = *boxes[1 + rng() % (boxes.size() - 1)];
  switch (rng() % 10) {
    case 0:
    case 1:
      b.text = kWords[rng() % std::size(kWords)] + std::to_string(rng() % 100);
      break;
    case 2:
      b.w = b.w > 0 ? 0 : float(20 + rng() % 200);
      break;
    case 3:
      b.h = b.h > 0 ? 0 : float(10 + rng() % 60);
      break;
    case 4:
      b.grow = b.grow > 0 ? 0 : 1;
      break;
    case 5:
      b.pad = float(rng() % 8);
      b.margin = float(int(rng() % 9) - 3);
      break;
    case 6:
      b.hidden ^= rng() % 3 == 0;
      b.absolute ^= rng() % 3 == 0;
      break;
    case 7:
      b.centred ^= true;
      if (rng() % 2 == 0) b.anchor = b.anchor > 0 ? 0 : 1 + int(rng() % uint32_t(t.next_key));
      if (rng() % 2 == 0) b.fit = b.fit > 0 ? 0 : 1.5f;
      break;
    case 8:
      if (b.kind != Kind::Text) b.children.push_back(random_box(t, rng, 3));
      break;
    default:
      if (!b.children.empty())
        b.children.erase(b.children.begin() + ptrdiff_t(rng() % b.children.size()));
      break;
  }
}

std::unique_ptr<Runtime<Tree>> make_runtime(Tree t) {
  return std::make_unique<Runtime<Tree>>(testing::shared_text(), std::move(t), tree_view, true, 640,
                                         900, 2);
}

std::vector<std::string> placements(const Core& rt) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < rt.commit_state.live_nodes && i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    std::ostringstream s;
    s << n.key_path << " placed=" << n.placed[0] << "," << n.placed[1] << "," << n.placed[2] << ","
      << n.placed[3] << " inset=" << n.content_inset[0] << "," << n.content_inset[1] << ","
      << n.content_inset[2] << "," << n.content_inset[3] << " rect=" << n.rect.x << "," << n.rect.y
      << "," << n.rect.w << "," << n.rect.h;
    out.push_back(s.str());
  }
  return out;
}

// One frame through the runtime's poll making `edits` edits.
void edit_frame(Runtime<Tree>& rt, int edits, std::mt19937& rng,
                void (*edit)(Tree&, std::mt19937&)) {
  rt.poll = [&](Tree& t, Tx&, double) {
    for (int e = 0; e < edits; ++e)
      edit(t, rng);
    return true;
  };
  frame::run(rt, 0, 1.0 / 60);
  rt.poll = nullptr;
}

// The placements of a fresh runtime's first frame of `state`, built without memos.
std::vector<std::string> fresh_placements(Tree state) {
  state.memos = nullptr;
  auto fresh = make_runtime(std::move(state));
  frame::run(*fresh, 0, 0);
  return placements(*fresh);
}

TEST(IncrementalLayout, EveryEditedLayoutEqualsALayoutFromScratch) {
  for (const unsigned seed : {3u, 11u, 29u, 101u, 4242u, 77777u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Tree start;
    start.root = random_box(start, rng, 0);
    start.root.kind = Kind::Col;
    start.root.hidden = start.root.absolute = false;
    start.root.memo = false;
    start.root.anchor = 0;
    start.root.fit = 0;
    start.memos = std::make_shared<Memos>();
    auto rt = make_runtime(start);
    frame::run(*rt, 0, 0);
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      const int edits = 1 + int(rng() % 2);
      edit_frame(*rt, edits, rng, edit);
      ASSERT_EQ(placements(*rt), fresh_placements(rt->state));
    }
  }
}

Box list_row(Tree& t, std::mt19937& rng);

// A window of a fixed sidebar and a long list of rows (texts, some with a second line or a
// fixed width), most rows built through memos, the list sized by its content or growing, of
// its content's height or a fixed one.
Box list_window(Tree& t, std::mt19937& rng) {
  Box root;
  root.key = t.next_key++;
  root.kind = Kind::Col;
  Box body;
  body.key = t.next_key++;
  body.kind = Kind::Row;
  Box side;
  side.key = t.next_key++;
  side.kind = Kind::Col;
  side.w = 90;
  body.children.push_back(side);
  Box list;
  list.key = t.next_key++;
  list.kind = Kind::Col;
  list.grow = rng() % 2 == 0 ? 1 : 0;
  list.pad = float(rng() % 5);
  list.gap = float(rng() % 3);
  // A fixed height keeps the list's own box while its rows move inside it.
  if (rng() % 2 == 0) list.h = 600;
  t.list = list.key;
  for (int r = 0; r < 40 + int(rng() % 20); ++r)
    list.children.push_back(list_row(t, rng));
  body.children.push_back(list);
  root.children.push_back(body);
  return root;
}

Box list_row(Tree& t, std::mt19937& rng) {
  Box row;
  row.key = t.next_key++;
  row.kind = rng() % 5 == 0 ? Kind::Col : Kind::Row;
  row.memo = rng() % 4 != 0;
  row.pad = float(rng() % 4);
  row.gap = float(rng() % 5);
  if (rng() % 6 == 0) row.margin = float(int(rng() % 7) - 2);
  const int texts = 1 + int(rng() % 2);
  for (int i = 0; i < texts; ++i) {
    Box text;
    text.key = t.next_key++;
    text.kind = Kind::Text;
    text.text = kWords[rng() % std::size(kWords)];
    if (rng() % 8 == 0) text.w = float(20 + rng() % 120);
    row.children.push_back(text);
  }
  return row;
}

// The characters of a row's texts, which orders rows roughly by width.
size_t row_length(const Box& row) {
  size_t n = 0;
  for (const Box& c : row.children)
    n += c.text.size() + size_t(c.w);
  return n;
}

Box* find_box(Box& b, int key) {
  if (b.key == key) return &b;
  for (Box& c : b.children) {
    if (Box* found = find_box(c, key)) return found;
  }
  return nullptr;
}

// One edit of the list: the widest row (by its texts' length) grows, shrinks, ties with
// another row or goes; a row comes, goes, or moves to the sidebar or back, keeping its memo;
// a row's text or a box anywhere changes.
void list_edit(Tree& t, std::mt19937& rng) {
  Box* list = find_box(t.root, t.list);
  if (!list || list->kind == Kind::Text) {
    edit(t, rng);
    return;
  }
  std::vector<Box>& rows = list->children;
  if (rows.empty()) {
    rows.push_back(list_row(t, rng));
    return;
  }
  const size_t widest = size_t(std::ranges::max_element(rows, {}, row_length) - rows.begin());
  Box& some = rows[rng() % rows.size()];
  for (Box* row : {&rows[widest], &some}) {
    if (row->children.empty()) row->children.push_back(list_row(t, rng).children[0]);
  }
  // The sidebar was made just before the list.
  Box* side = find_box(t.root, t.list - 1);
  if (side && (side->kind == Kind::Text || find_box(*side, t.list))) side = nullptr;
  switch (rng() % 10) {
    case 9:
      if (!side) break;
      if (rng() % 2 == 0 && !side->children.empty()) {
        const size_t from = rng() % side->children.size();
        rows.insert(rows.begin() + ptrdiff_t(rng() % (rows.size() + 1)), side->children[from]);
        side->children.erase(side->children.begin() + ptrdiff_t(from));
      } else {
        const size_t from = rng() % rows.size();
        side->children.push_back(rows[from]);
        rows.erase(rows.begin() + ptrdiff_t(from));
      }
      break;
    case 0:
      rows[widest].children[0].text += " and a few more words";
      break;
    case 1:
      rows[widest].children[0].text = kWords[rng() % std::size(kWords)];
      rows[widest].children[0].w = 0;
      break;
    case 2:
      rows.erase(rows.begin() + ptrdiff_t(widest));
      break;
    case 3:
      some.children = rows[widest].children;
      break;
    case 4:
      rows.insert(rows.begin() + ptrdiff_t(rng() % (rows.size() + 1)), list_row(t, rng));
      break;
    case 5:
      rows.erase(rows.begin() + ptrdiff_t(rng() % rows.size()));
      break;
    case 6:
      some.children.back().text = kWords[rng() % std::size(kWords)] + std::to_string(rng() % 100);
      break;
    case 7:
      some.pad = float(rng() % 6);
      some.gap = float(rng() % 6);
      break;
    default:
      edit(t, rng);
      break;
  }
}

// The list edits through the runtime's frames, one or a few a frame, against layouts from
// scratch of the same view.
TEST(IncrementalLayout, EveryEditedListEqualsALayoutFromScratch) {
  for (const unsigned seed : {5u, 17u, 313u, 9001u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Tree start;
    start.root = list_window(start, rng);
    start.memos = std::make_shared<Memos>();
    auto rt = make_runtime(start);
    frame::run(*rt, 0, 0);
    for (int step = 0; step < 50; ++step) {
      SCOPED_TRACE(step);
      const int edits = rng() % 4 == 0 ? 2 + int(rng() % 3) : 1;
      edit_frame(*rt, edits, rng, list_edit);
      ASSERT_EQ(placements(*rt), fresh_placements(rt->state));
    }
  }
}

// A memoised row that moves from the list to the top of the sidebar lies at the same offset
// in its new parent, at the same size: its layout reads as before, and only its new parent
// tells that it stands elsewhere.
TEST(IncrementalLayout, ARowMovedToAnotherColumnIsPlacedInIt) {
  Tree t;
  std::mt19937 rng(7);
  t.root = list_window(t, rng);
  t.memos = std::make_shared<Memos>();
  Box* list = find_box(t.root, t.list);
  Box* side = find_box(t.root, t.list - 1);
  ASSERT_TRUE(list && side);
  side->pad = list->pad = 4;
  side->gap = list->gap = 0;
  for (Box& row : list->children) {
    row.memo = true;
    row.w = 60;
    row.h = 20;
    row.pad = row.margin = 0;
  }
  auto rt = make_runtime(t);
  frame::run(*rt, 0, 0);
  rt->poll = [&](Tree& state, Tx&, double) {
    Box* from = find_box(state.root, state.list);
    Box* to = find_box(state.root, state.list - 1);
    to->children.insert(to->children.begin(), from->children.front());
    from->children.erase(from->children.begin());
    return true;
  };
  frame::run(*rt, 0, 1.0 / 60);
  Tree plain = rt->state;
  plain.memos = nullptr;
  auto fresh = make_runtime(plain);
  frame::run(*fresh, 0, 0);
  EXPECT_EQ(placements(*rt), placements(*fresh));
}

}  // namespace
}  // namespace layout_pass_test
}  // namespace quon::runtime::commit
