// The memo scope and the cache upkeep the commit calls, on hand-built entries and spans,
// checked against brute-force scans of the node table.
#include "quon/element/memo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>

#include "quon/element/scroll_bars.h"

namespace quon::element::memo {
namespace {

using memo_reuse::FlattenedMemo;
using memo_reuse::PendingFlat;
using memo_reuse::ReusedSpan;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Key key(std::string_view s) {
  return Key::make(std::string(s));
}

Entry entry(uint64_t last_used, uint64_t row_tag = 0, std::vector<std::string_view> nested = {}) {
  Entry e;
  e.last_used = last_used;
  e.row_tag = row_tag;
  for (auto n : nested)
    e.nested.push_back(key(n));
  return e;
}

Entry built_entry(uint64_t last_used, uint64_t id) {
  Entry e = entry(last_used);
  e.built = Rc<Built>::make();
  e.built->id = id;
  return e;
}

Read kind2(std::string_view path, StaticReader reader, std::optional<Rect> result) {
  Read r;
  r.kind = 2;
  r.key_path = std::string(path);
  r.reader = reader;
  r.result = result;
  return r;
}

Guard enter_plain(MemoCache cache, float pixel_scale = 2.0f) {
  return enter(std::move(cache), 0, {}, 0, 0, {}, {}, pixel_scale);
}

TEST(MemoRead, EqualityComparesFloatsAsFloats) {
  const StaticReader size_reader{nullptr, states::type_id<Rect>()};
  const StaticReader other_reader{nullptr, states::type_id<int>()};
  DynamicReader dyn([](const Rect&, const Rect&) { return true; });
  Read dyn_a = kind2("a", size_reader, Rect{});
  dyn_a.reader = dyn;
  Read dyn_b = dyn_a;
  Read dyn_other = dyn_a;
  dyn_other.reader = DynamicReader([](const Rect&, const Rect&) { return true; });

  struct Case {
    const char* name;
    Read a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same", kind2("a/b", size_reader, Rect{1, 2, 3, 4}),
       kind2("a/b", size_reader, Rect{1, 2, 3, 4}), true},
      {"zeros of both signs", kind2("a", size_reader, Rect{0, 0, 0, 0}),
       kind2("a", size_reader, Rect{-0.0f, 0, 0, 0}), true},
      {"NaN never equal", kind2("a", size_reader, Rect{kNaN, 0, 0, 0}),
       kind2("a", size_reader, Rect{kNaN, 0, 0, 0}), false},
      {"both absent", kind2("a", size_reader, std::nullopt), kind2("a", size_reader, std::nullopt),
       true},
      {"one absent", kind2("a", size_reader, std::nullopt), kind2("a", size_reader, Rect{}), false},
      {"other path", kind2("a", size_reader, Rect{}), kind2("b", size_reader, Rect{}), false},
      {"other static reader", kind2("a", size_reader, Rect{}), kind2("a", other_reader, Rect{}),
       false},
      {"same dynamic reader", dyn_a, dyn_b, true},
      {"other dynamic object", dyn_a, dyn_other, false},
      {"static against dynamic", kind2("a", size_reader, Rect{}), dyn_a, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;

  Read list_a, list_b;
  list_a.kind = list_b.kind = 3;
  list_a.rects = Rc<std::vector<Rect>>::make(std::vector<Rect>{{1, 2, 3, 4}});
  list_b.rects = Rc<std::vector<Rect>>::make(std::vector<Rect>{{1, 2, 3, 4}});
  EXPECT_TRUE(list_a == list_b);
  list_b.rects->push_back({});
  EXPECT_FALSE(list_a == list_b);
}

TEST(MemoScope, NoteNeedsAFrameAndStoresEachReadOnce) {
  const StaticReader reader{nullptr, states::type_id<Rect>()};
  const Read r = kind2("a", reader, Rect{1, 1, 1, 1});
  Scope scope;
  scope.note(std::span<const Read>(&r, 1));
  EXPECT_TRUE(scope.frames.empty());
  scope.frames.emplace_back();
  const Read twice[] = {r, r, kind2("b", reader, Rect{})};
  scope.note(twice);
  scope.note(std::span<const Read>(&r, 1));
  EXPECT_EQ(scope.frames.back().size(), 2u);
  // A NaN result never equals itself, so each note of it is kept.
  const Read nan = kind2("c", reader, Rect{kNaN, 0, 0, 0});
  scope.note(std::span<const Read>(&nan, 1));
  scope.note(std::span<const Read>(&nan, 1));
  EXPECT_EQ(scope.frames.back().size(), 4u);
}

TEST(MemoScope, ReadLayoutRecordsOnlyIntoAnOpenFrame) {
  const StaticReader reader{nullptr, states::type_id<Rect>()};
  read_layout_with("a", reader, Rect{});  // no scope: nothing happens
  Guard g = enter_plain(MemoCache());
  read_layout_with("a", reader, Rect{});
  size_t in_frame = 99;
  with_innermost([&](Scope& s) {
    EXPECT_TRUE(s.frames.empty());
    s.frames.emplace_back();
  });
  read_layout_with("a", reader, Rect{1, 2, 3, 4});
  read_layout_with("a", reader, Rect{1, 2, 3, 4});
  with_innermost([&](Scope& s) { in_frame = s.frames.back().size(); });
  EXPECT_EQ(in_frame, 1u);
  g.finish();
}

TEST(MemoScope, EnterCountsGenerationsAndFinishHandsTheCacheBack) {
  MemoCache cache;
  cache.entries.emplace(key("k"), entry(0));
  cache.scratch_set.insert(5);
  Guard g = enter_plain(std::move(cache));
  Finished f = g.finish();
  EXPECT_EQ(f.cache.generation, 1u);
  EXPECT_TRUE(f.cache.scratch_set.empty());
  EXPECT_EQ(f.cache.entries.size(), 1u);
  EXPECT_FALSE(with_innermost([](Scope&) {}));
}

TEST(MemoScope, DroppedGuardLosesItsScope) {
  {
    Guard g = enter_plain(MemoCache());
    EXPECT_TRUE(with_innermost([](Scope&) {}));
  }
  EXPECT_FALSE(with_innermost([](Scope&) {}));
}

TEST(MemoScope, FingerprintChangesWithEveryInput) {
  auto fingerprint = [](uint32_t appearance, std::array<U128, 4> values, uint32_t flag,
                        uint32_t blend, float scale) {
    Guard g = enter(MemoCache(), appearance, values, flag, blend, {}, {}, scale);
    uint64_t h = 0;
    with_innermost([&](Scope& s) { h = s.env_hash; });
    g.finish();
    return h;
  };
  const std::array<U128, 4> base_values = {U128{1, 2}, U128{3, 4}, U128{5, 6}, U128{7, 8}};
  auto changed = [&](size_t i, U128 v) {
    auto out = base_values;
    out[i] = v;
    return out;
  };
  const uint64_t base = fingerprint(0, base_values, 0, 0, 2.0f);
  EXPECT_EQ(fingerprint(0, base_values, 0, 0, 2.0f), base);
  // Appearance 0 reads values 0 and 2; changing 1 or 3 leaves it alone.
  EXPECT_EQ(fingerprint(0, changed(1, {9, 9}), 0, 0, 2.0f), base);
  EXPECT_EQ(fingerprint(0, changed(3, {9, 9}), 0, 0, 2.0f), base);
  std::set<uint64_t> seen = {base};
  const uint64_t variants[] = {
      fingerprint(1, base_values, 0, 0, 2.0f),
      fingerprint(0, changed(0, {1, 3}), 0, 0, 2.0f),
      fingerprint(0, changed(2, {6, 5}), 0, 0, 2.0f),
      fingerprint(0, base_values, 1, 0, 2.0f),
      fingerprint(0, base_values, 0, 1, 2.0f),
      fingerprint(0, base_values, 0, 0, 1.0f),
      fingerprint(0, base_values, 0, 0, -2.0f),
  };
  for (uint64_t v : variants)
    EXPECT_TRUE(seen.insert(v).second);
  {
    scroll_bars::Scope style(scroll_bars::Style{true, false, scroll_bars::Show::WhenScrolling});
    EXPECT_TRUE(seen.insert(fingerprint(0, base_values, 0, 0, 2.0f)).second);
    scroll_bars::Scope other(scroll_bars::Style{true, false, scroll_bars::Show::Always});
    EXPECT_TRUE(seen.insert(fingerprint(0, base_values, 0, 0, 2.0f)).second);
    // The host that entered the scope is not part of the key.
    const uint64_t with_host = fingerprint(0, base_values, 0, 0, 2.0f);
    scroll_bars::Scope hosted(scroll_bars::Style{true, false, scroll_bars::Show::Always}, 7);
    EXPECT_EQ(scroll_bars::current_host(), 7u);
    EXPECT_EQ(fingerprint(0, base_values, 0, 0, 2.0f), with_host);
  }
  EXPECT_EQ(scroll_bars::current_host(), 0u);
  EXPECT_EQ(fingerprint(0, base_values, 0, 0, 2.0f), base);
}

TEST(MemoScope, VirtualRowTagIsSetForTheBuildAndRestoredOnUnwind) {
  EXPECT_EQ(in_virtual_row(7, [] { return 3; }), 3);  // no scope: just runs
  Guard g = enter_plain(MemoCache());
  auto tag = [] {
    uint64_t t = 99;
    with_innermost([&](Scope& s) { t = s.row_tag; });
    return t;
  };
  EXPECT_EQ(in_virtual_row(7, [&] { return tag(); }), 7u);
  EXPECT_EQ(tag(), 0u);
  EXPECT_THROW(in_virtual_row(8, [&]() -> int { throw std::runtime_error("row"); }),
               std::runtime_error);
  EXPECT_EQ(tag(), 0u);
  g.finish();
}

TEST(MemoScope, VirtualRowTagIsNeverZero) {
  std::set<uint64_t> tags;
  for (int i = 0; i < 200; ++i) {
    const std::string list = "list" + std::to_string(i % 7);
    const uint64_t t = virtual_row_tag(list, std::to_string(i));
    EXPECT_GT(t, 0u);
    tags.insert(t);
  }
  EXPECT_EQ(tags.size(), 200u);
  EXPECT_NE(virtual_row_tag("ab", "c"), virtual_row_tag("a", "bc"));
  EXPECT_NE(virtual_row_tag("", ""), 0u);
}

TEST(MemoSnapshot, GuardsNestAndLeave) {
  EXPECT_EQ(snapshot::depth(), 0u);
  {
    snapshot::Guard outer = snapshot::enter();
    {
      snapshot::Guard inner = snapshot::enter();
      EXPECT_EQ(snapshot::depth(), 2u);
    }
    EXPECT_EQ(snapshot::depth(), 1u);
  }
  EXPECT_EQ(snapshot::depth(), 0u);
}

TEST(MemoScopeDeathTest, FinishingTwiceStopsWithMemoScope) {
  EXPECT_DEATH(
      {
        Guard g = enter_plain(MemoCache());
        g.finish();
        g.finish();
      },
      "memo scope");
}

TEST(MemoScopeDeathTest, ReenteringTheScopeStackStops) {
  EXPECT_DEATH(
      {
        Guard g = enter_plain(MemoCache());
        with_innermost([](Scope&) { read_layout_with("a", StaticReader{}, std::nullopt); });
      },
      "memo: scope stack already in use");
}

TEST(MemoCache, KeepSinceRemovesUnusedEntriesAndTheirSpans) {
  MemoCache c;
  c.generation = 5;
  c.entries.emplace(key("old"), built_entry(3, 30));
  c.entries.emplace(key("kept"), built_entry(5, 50));
  c.entries.emplace(key("plain"), entry(4));
  c.flat_spans[30] = FlattenedMemo{0, 2, 1, 2, {}, {}};
  c.flat_spans[50] = FlattenedMemo{2, 2, 3, 4, {}, {}};
  c.flat_spans[70] = FlattenedMemo{4, 1, 5, 5, {}, {}};  // of no entry at all

  MemoCache untouched;
  untouched.generation = 5;
  untouched.entries.emplace(key("old"), built_entry(3, 30));
  untouched.keep_since(6);  // no build since 6 was taken
  EXPECT_EQ(untouched.entries.size(), 1u);

  c.keep_since(5);
  EXPECT_EQ(c.entries.size(), 1u);
  EXPECT_TRUE(c.entries.contains(std::string_view("kept")));
  EXPECT_EQ(c.flat_spans.size(), 1u);
  EXPECT_TRUE(c.flat_spans.contains(50));
}

TEST(MemoCache, KeepSinceRightAfterClearRemovesNothing) {
  MemoCache c;
  c.generation = 3;
  c.entries.emplace(key("a"), built_entry(1, 10));
  c.flat_spans[10] = FlattenedMemo{0, 1, 1, 1, {}, {}};
  c.flat_len = 4;
  c.clear();
  EXPECT_TRUE(c.entries.empty());
  EXPECT_TRUE(c.flat_spans.empty());
  EXPECT_EQ(c.flat_len, 0u);
  c.flat_spans[11] = FlattenedMemo{0, 1, 1, 1, {}, {}};
  c.keep_since(3);
  EXPECT_EQ(c.flat_spans.size(), 1u);
}

// Nested rows against a reachability walk: an entry is used when it belongs to no row or to a
// kept row (none when no row is kept), or is nested (at any depth) in a used one; nested entries
// take the row tag of the entry they were reached from.
TEST(MemoCache, EnterPartialKeepsKeptRowsAndEverythingNestedInThem) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + int(rng() % 10);
    MemoCache c;
    c.generation = 4;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
      names.push_back("e" + std::to_string(i));
    std::vector<std::vector<int>> nested(n);
    std::vector<uint64_t> tags(n);
    for (int i = 0; i < n; ++i) {
      tags[i] = rng() % 3;  // 0: no row; rows 1 and 2
      Entry e = entry(1, tags[i]);
      for (int j = 0; j < n; ++j)
        if (rng() % 4 == 0) {
          nested[i].push_back(j);  // cycles included
          e.nested.push_back(key(names[j]));
        }
      if (rng() % 5 == 0) e.nested.push_back(key("missing"));
      c.entries.emplace(key(names[i]), std::move(e));
    }
    std::unordered_set<uint64_t> kept_rows;
    if (rng() % 2) kept_rows.insert(1);

    std::vector<bool> used(n, false);
    std::vector<int> stack;
    for (int i = 0; i < n; ++i)
      if (tags[i] == 0 || kept_rows.contains(tags[i])) {
        used[i] = true;
        stack.push_back(i);
      }
    for (size_t k = 0; k < stack.size(); ++k)
      for (int j : nested[stack[k]])
        if (!used[j]) {
          used[j] = true;
          stack.push_back(j);
        }

    Guard g = enter_partial(std::move(c), kept_rows, 0, {}, 0, 0, {}, {}, 1.0f);
    Finished f = g.finish();
    EXPECT_EQ(f.cache.generation, 5u);
    EXPECT_TRUE(f.cache.nested_rows.empty());
    for (int i = 0; i < n; ++i) {
      const Entry& e = f.cache.entries.find(std::string_view(names[i]))->second;
      EXPECT_EQ(e.last_used == 5, used[i]) << "round " << round << " entry " << i;
      if (!used[i]) {
        EXPECT_EQ(e.row_tag, tags[i]);
      }
    }
  }
}

TEST(MemoCache, NestedRowWalkTakesTheTagAndEndsOnCycles) {
  MemoCache c;
  c.entries.emplace(key("a"), entry(0, 0, {"b"}));
  c.entries.emplace(key("b"), entry(0, 0, {"a", "c"}));
  c.entries.emplace(key("c"), entry(0, 0, {"b"}));
  std::vector<std::pair<Key, uint64_t>> work = {{key("a"), 42}};
  keep_nested_rows(c, work, 9);
  EXPECT_TRUE(work.empty());
  for (auto name : {"a", "b", "c"}) {
    const Entry& e = c.entries.find(std::string_view(name))->second;
    EXPECT_EQ(e.last_used, 9u);
    EXPECT_EQ(e.row_tag, 42u);
  }
}

// Old node table, reused blocks copied to new places, and a brute-force check: a span moves
// exactly when all of its old indices lie inside one reused block, and then it still names the
// same nodes.
TEST(MemoCache, CommitFlattenedRemapsSpansThroughReusedBlocks) {
  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    const uint64_t old_len = 4 + rng() % 20;
    std::vector<motion::NodeId> old_nodes(old_len);
    for (uint64_t i = 0; i < old_len; ++i)
      old_nodes[i] = 1000 + i;

    // Disjoint reused blocks of the old table, laid out in the new table with gaps between.
    std::vector<ReusedSpan> reused;
    std::vector<motion::NodeId> new_nodes;
    for (uint64_t at = 0; at < old_len;) {
      const uint64_t len = 1 + rng() % 5;
      const uint64_t end = std::min(old_len, at + len);
      if (rng() % 3 != 0) {
        for (uint64_t g = rng() % 3; g > 0; --g)
          new_nodes.push_back(5000 + new_nodes.size());
        const bool keep_ids = rng() % 4 == 0;
        reused.push_back({at, new_nodes.size(), end - at, keep_ids ? ReusedSpan::kKeepIds : 0});
        for (uint64_t i = at; i < end; ++i)
          new_nodes.push_back(old_nodes[i]);
      }
      at = end;
    }
    std::shuffle(reused.begin(), reused.end(), rng);

    MemoCache c;
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // (start, count) by id
    for (uint64_t id = 0; id < 6; ++id) {
      const uint64_t start = rng() % old_len,
                     count = 1 + rng() % std::min<uint64_t>(4, old_len - start);
      spans.emplace_back(start, count);
      c.flat_spans[id] =
          FlattenedMemo{start, count, old_nodes[start], old_nodes[start + count - 1], {}, {}};
    }
    c.commit_flattened(new_nodes, new_nodes.size(), std::vector<PendingFlat>{}, reused, {});

    for (uint64_t id = 0; id < spans.size(); ++id) {
      const auto [start, count] = spans[id];
      const ReusedSpan* home = nullptr;
      for (const ReusedSpan& r : reused) {
        bool all_inside = true;
        for (uint64_t i = start; i < start + count; ++i)
          all_inside &= i >= r.old_start && i < r.old_start + r.len;
        if (all_inside) home = &r;
      }
      auto it = c.flat_spans.find(id);
      ASSERT_EQ(it != c.flat_spans.end(), home != nullptr) << "round " << round << " id " << id;
      if (!home) continue;
      const FlattenedMemo& m = it->second;
      EXPECT_EQ(m.count, count);
      for (uint64_t i = 0; i < count; ++i)
        EXPECT_EQ(new_nodes[m.start + i], old_nodes[start + i]);
      EXPECT_EQ(m.first_node, old_nodes[start]);
      EXPECT_EQ(m.last_node, old_nodes[start + count - 1]);
    }
    EXPECT_TRUE(c.reused_spans.empty());
    EXPECT_GE(c.reused_spans.capacity(), reused.size());
  }
}

TEST(MemoCache, CommitFlattenedRecordsPendingSpans) {
  const std::vector<motion::NodeId> nodes = {10, 11, 12, 13, 14};
  MemoCache c;
  c.flat_spans[1] = FlattenedMemo{0, 1, 99, 99, {}, {}};
  auto curves = Rc<memo_reuse::CurvePair>::make();
  std::vector<PendingFlat> pending = {
      {1, 1, 3, curves, {}},  // replaces the old span 1
      {2, 0, 0, {}, {}},      // empty: dropped
      {3, 3, 4, {}, {}},      // past the flat count: dropped
      {4, 4, 1, {}, {1, 2, 3, 4, 5, 6}},
  };
  c.commit_flattened(nodes, 5, std::move(pending), {{0, 0, 5, 0}}, {{1, 2}});
  EXPECT_EQ(c.flat_len, 5u);
  EXPECT_TRUE(c.pairs.empty());
  EXPECT_TRUE(c.pending_flats.empty());
  ASSERT_EQ(c.flat_spans.size(), 2u);
  const FlattenedMemo& one = c.flat_spans.at(1);
  EXPECT_EQ(one.start, 1u);
  EXPECT_EQ(one.first_node, 11u);
  EXPECT_EQ(one.last_node, 13u);
  EXPECT_TRUE(one.curves.same(curves));
  EXPECT_EQ(c.flat_spans.at(4).words[5], 6u);

  // Without pending records nothing moves and the reused list is only kept as scratch.
  c.commit_flattened(nodes, 5, std::nullopt, {{0, 1, 5, 0}}, {});
  EXPECT_EQ(c.flat_spans.at(1).start, 1u);
  EXPECT_TRUE(c.reused_spans.empty());
}

TEST(MemoCacheDeathTest, PendingSpanOutsideTheNodeListStops) {
  const std::vector<motion::NodeId> nodes = {10, 11};
  EXPECT_DEATH(
      {
        MemoCache c;
        c.commit_flattened(nodes, 4, std::vector<PendingFlat>{{1, 1, 2, {}, {}}}, {}, {});
      },
      "memo: flattened span outside the node list");
}

// Random prunes against the plain rule: a span survives exactly when every one of its nodes is
// kept, and then starts at the number of kept nodes before it.
TEST(MemoCache, OnPruneKeepsOnlySpansWhoseNodesAllStay) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const uint64_t len = 1 + rng() % 24;
    std::vector<Prune> remap(len);
    uint64_t next = 0;
    std::vector<bool> kept(len);
    for (uint64_t i = 0; i < len; ++i) {
      kept[i] = rng() % 4 != 0;
      remap[i] = {kept[i], kept[i] ? next++ : 0};
    }
    MemoCache c;
    const uint64_t flat_len = rng() % (len + 3);  // shorter or longer than the remap
    c.flat_len = flat_len;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint64_t id = 0; id < 5; ++id) {
      const uint64_t start = rng() % (len + 2), count = 1 + rng() % 5;
      spans.emplace_back(start, count);
      c.flat_spans[id] = FlattenedMemo{start, count, 0, 0, {}, {}};
    }
    c.on_prune(remap);
    uint64_t kept_in_flat = 0;
    for (uint64_t i = 0; i < std::min(len, flat_len); ++i)
      kept_in_flat += kept[i];
    EXPECT_EQ(c.flat_len, kept_in_flat);
    for (uint64_t id = 0; id < spans.size(); ++id) {
      const auto [start, count] = spans[id];
      bool all_kept = start + count <= len;
      for (uint64_t i = start; all_kept && i < start + count; ++i)
        all_kept = kept[i];
      auto it = c.flat_spans.find(id);
      ASSERT_EQ(it != c.flat_spans.end(), all_kept) << "round " << round << " id " << id;
      if (!all_kept) continue;
      uint64_t before = 0;
      for (uint64_t i = 0; i < start; ++i)
        before += kept[i];
      EXPECT_EQ(it->second.start, before);
    }
  }
}

TEST(MemoExpand, SplicesTheSharedChildrenBeforeTheElementsOwn) {
  El own = El().key("own");
  auto shared = Rc<Shared>::make();
  shared->children.push_back(El().key("m1"));
  shared->children.push_back(El().key("m2"));
  shared->subtree_flags = 0b100;
  Rc<Shared> elsewhere = shared;  // referenced by the cache too: copied, not moved

  El e = El().child(std::move(own));
  e.memo_shared = shared;
  e.memo_built = Rc<Built>::make();
  shared.reset();
  e.expand_memo();
  EXPECT_FALSE(e.memo_built);
  EXPECT_FALSE(e.memo_shared);
  EXPECT_EQ(e.subtree_flags & 0b100, 0b100);
  ASSERT_EQ(e.children_.size(), 3u);
  EXPECT_EQ(*e.children_[0].key_, "m1");
  EXPECT_EQ(*e.children_[1].key_, "m2");
  EXPECT_EQ(*e.children_[2].key_, "own");
  ASSERT_EQ(elsewhere->children.size(), 2u);
  EXPECT_EQ(*elsewhere->children[0].key_, "m1");

  // The last reference gives its children up.
  El sole;
  sole.memo_shared = std::move(elsewhere);
  sole.expand_memo();
  EXPECT_EQ(sole.children_.size(), 2u);

  El plain = El().child(El());
  plain.memo_built = Rc<Built>::make();
  plain.expand_memo();
  EXPECT_FALSE(plain.memo_built);
  EXPECT_EQ(plain.children_.size(), 1u);
}

}  // namespace
}  // namespace quon::element::memo
