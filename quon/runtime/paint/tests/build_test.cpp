// The walk: frame set-up, phase order, scope closing between siblings, what unpresented nodes
// hand down, spring ids, turned layers, and the printed lists against goldens.
#include "quon/runtime/paint/build.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "quon/element/color.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

// What a node does in the scripted phases.
struct Script {
  std::optional<float> layer_opacity;  // opens a group layer
  std::optional<std::array<float, 4>> fill;
  float turn = 0;           // radians
  std::optional<Box> clip;  // cut into the node's clip state, in device pixels
  uint32_t spring = 0;
  float opacity = 1;

  Script& with_layer(float o) { return layer_opacity = o, *this; }
  Script& with_fill(std::array<float, 4> c) { return fill = c, *this; }
  Script& with_turn(float a) { return turn = a, *this; }
  Script& with_clip(Box c) { return clip = c, *this; }
  Script& with_spring(uint32_t i) { return spring = i, *this; }
  Script& with_opacity(float o) { return opacity = o, *this; }
};

// Stands in for the placement, clip, box and content phases of later stages.
class ScriptedBuild : public PaintBuild {
 public:
  ScriptedBuild(Core& rt, std::map<uint32_t, Script> s) : PaintBuild(rt), script(std::move(s)) {}

  std::vector<std::string> phases;  // "node:phase" in call order, for node 0
  std::map<uint32_t, Inh> seen;     // the state each node started from
  std::vector<bool> srgb_during;

 protected:
  std::array<float, 4> device_rect(uint32_t node) const {
    const Box& b = rt.nodes[node].abs;
    const float s = rt.scale;
    return {b.x0 * s, b.y0 * s, (b.x1 - b.x0) * s, (b.y1 - b.y0) * s};
  }
  const Script* of(const Visit& v) const {
    auto it = script.find(v.node);
    return it == script.end() ? nullptr : &it->second;
  }
  void note(const Visit& v, const char* phase) {
    if (v.node == 0) phases.push_back(phase);
  }

  void anchored_placement(Visit& v) override {
    seen[v.node] = v.inh;
    note(v, "anchored_placement");
  }
  void sticky_shift(Visit& v) override { note(v, "sticky_shift"); }
  void lift_or_travel(Visit& v) override { note(v, "lift_or_travel"); }
  void spring_and_opacity(Visit& v) override {
    note(v, "spring_and_opacity");
    PaintBuild::spring_and_opacity(v);
    if (const Script* s = of(v)) {
      if (s->spring) v.spring_index = s->spring;
      v.inh.opacity *= s->opacity;
    }
  }
  void place(Visit& v) override {
    note(v, "place");
    const Script* s = of(v);
    if (!s || s->turn == 0) return;
    const auto r = device_rect(v.node);
    turn::open_turned_layer(paint::own(rt).paint, scopes, v.node,
                            uint32_t(rt.paint_state.surface_draws.size()), r, s->turn,
                            r[0] + r[2] / 2, r[1] + r[3] / 2, v.clip);
  }
  void cache_root(Visit& v) override { note(v, "cache_root"); }
  void clip_and_layers(Visit& v) override {
    note(v, "clip_and_layers");
    const Script* s = of(v);
    if (!s) return;
    if (s->clip) v.clip.clip = cut(v.clip.clip, *s->clip);
    if (s->layer_opacity) {
      open_scope(v.node, Instance::begin_layer(device_rect(v.node), kNoClip, {*s->layer_opacity}));
    }
  }
  void caret_and_video(Visit& v) override { note(v, "caret_and_video"); }
  void box(Visit& v) override {
    note(v, "box");
    srgb_during.push_back(theme::blends_srgb());
    const Script* s = of(v);
    if (!s || !s->fill) return;
    const Box& c = v.clip.clip;
    paint::own(rt).paint.push_back(paint_helpers::rect_inst(
        device_rect(v.node), blend::premul(*s->fill, false, v.inh.opacity), lanes(c), {}, 0));
  }
  void content(Visit& v) override { note(v, "content"); }
  void repack_fades(Visit& v) override { note(v, "repack_fades"); }
  void hand_down_edges(Visit& v) override { note(v, "hand_down_edges"); }
  void hand_down(Visit& v) override {
    note(v, "hand_down");
    PaintBuild::hand_down(v);
  }
  void input_records(Visit& v) override { note(v, "input_records"); }

 private:
  static std::array<float, 4> lanes(const Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }
  std::map<uint32_t, Script> script;
};

class Walk : public testing::TableTest {
 protected:
  // A node at (x, y, w, h) in points, mounted and presented.
  uint32_t node(std::string key, std::optional<uint32_t> parent, Box abs, bool mounted = true) {
    const uint32_t i = add(std::move(key), parent);
    rt.nodes[i].abs = abs;
    if (mounted) mount(i);
    return i;
  }
  bool run(ScriptedBuild& b) {
    rt.scene.present();
    return b.run();
  }
};

TEST_F(Walk, AnEmptyTablePaintsNothingAndRestoresTheBlendFlag) {
  paint::own(rt).paint.push_back(Instance{});
  paint::own(rt).srgb_blending = false;
  theme::Scope outer(true);
  ScriptedBuild b(rt, {});
  EXPECT_FALSE(run(b));
  EXPECT_TRUE(rt.paint_state.paint.empty());
  EXPECT_TRUE(theme::blends_srgb());
  EXPECT_TRUE(rt.paint_state.painted);
  EXPECT_TRUE(rt.paint_state.layer_stack.empty());
}

TEST_F(Walk, RunsTheNodesPhasesInOrderUnderTheFramesBlendFlag) {
  node("root", std::nullopt, {0, 0, 100, 100});
  paint::own(rt).srgb_blending = true;
  theme::Scope outer(false);
  ScriptedBuild b(rt, {});
  run(b);
  const std::vector<std::string> want = {"anchored_placement",
                                         "sticky_shift",
                                         "lift_or_travel",
                                         "spring_and_opacity",
                                         "place",
                                         "cache_root",
                                         "clip_and_layers",
                                         "caret_and_video",
                                         "box",
                                         "content",
                                         "repack_fades",
                                         "hand_down_edges",
                                         "hand_down",
                                         "input_records"};
  EXPECT_EQ(b.phases, want);
  EXPECT_EQ(b.srgb_during, std::vector<bool>{true});
  EXPECT_FALSE(theme::blends_srgb());
}

TEST_F(Walk, ClosesASiblingsScopeBeforeTheNextSiblingPaints) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 200, 100});
  const uint32_t a = node("a", root, {0, 0, 100, 100});
  const uint32_t a1 = node("a1", a, {10, 10, 40, 40});
  const uint32_t a2 = node("a2", a, {50, 10, 90, 40});
  const uint32_t b = node("b", root, {100, 0, 200, 100});
  const uint32_t b1 = node("b1", b, {110, 10, 140, 40});
  const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  ScriptedBuild build(rt, {{root, Script().with_fill(std::array<float, 4>{1, 1, 1, 1})},
                           {a, Script().with_layer(0.5f)},
                           {a1, Script().with_fill(red)},
                           {a2, Script().with_fill(blue)},
                           {b, Script().with_layer(0.5f)},
                           {b1, Script().with_fill(red)}});
  run(build);
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  // a's scope holds two records and stays; b's holds one and folds into it.
  expect_golden("sibling_scopes", print(rt.paint_state.paint));
}

TEST_F(Walk, ChildrenOfAnUnpresentedNodeKeepTheirAncestorsState) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 100, 100});
  const uint32_t hidden = node("hidden", root, {0, 0, 50, 50}, false);
  const uint32_t child = node("child", hidden, {0, 0, 10, 10});
  ScriptedBuild b(rt, {{root, Script().with_clip(Box{0, 0, 120, 80}).with_opacity(0.5f)}});
  run(b);
  ASSERT_TRUE(b.seen.contains(child));
  EXPECT_FALSE(b.seen.contains(hidden));
  EXPECT_EQ(b.seen[child].opacity, 0.5f);
  EXPECT_EQ(b.seen[child].clip, (Box{0, 0, 120, 80}));
  EXPECT_EQ(rt.paint_state.inh_table[hidden].opacity, 0.5f);
}

TEST_F(Walk, EveryRecordCarriesTheSpringOfTheNodeThatAppendedIt) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 200, 100});
  const uint32_t a = node("a", root, {0, 0, 100, 100});
  const uint32_t a1 = node("a1", a, {10, 10, 40, 40});
  const uint32_t a2 = node("a2", a, {50, 10, 90, 40});
  const uint32_t c = node("c", root, {100, 0, 200, 100});
  const std::array<float, 4> red{1, 0, 0, 1};
  paint::own(rt).gpu_springs = true;
  ScriptedBuild b(rt, {{root, Script().with_fill(red)},
                       {a, Script().with_layer(0.5f).with_spring(7)},
                       {a1, Script().with_fill(red)},
                       {a2, Script().with_fill(red).with_spring(9)},
                       {c, Script().with_fill(red).with_spring(3)}});
  run(b);
  // root, a's scope, a1 (inherits 7), a2, the scope end (its begin's 7), c.
  ASSERT_EQ(rt.paint_state.paint.size(), 6u);
  EXPECT_EQ(rt.paint_state.spring_ids, (std::vector<uint32_t>{0, 7, 7, 9, 7, 3}));
  paint::own(rt).gpu_springs = false;
  ScriptedBuild again(rt, {{root, Script().with_fill(red)}});
  run(again);
  EXPECT_TRUE(rt.paint_state.spring_ids.empty());
}

TEST_F(Walk, TurnedSubtreesPaintIntoTurnedLayersClosedAtTheEnd) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 200, 100});
  const uint32_t card = node("card", root, {20, 20, 80, 80});
  const uint32_t face = node("face", card, {30, 30, 70, 70});
  const uint32_t dot = node("dot", face, {40, 40, 50, 50});
  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1};
  ScriptedBuild b(rt, {{root, Script().with_fill(grey).with_clip(Box{0, 0, 300, 150})},
                       {card, Script().with_fill(grey).with_turn(0.25f)},
                       {face, Script().with_fill(grey)},
                       {dot, Script().with_fill(grey)}});
  run(b);
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  expect_golden("turned_last", print(rt.paint_state.paint));
}

TEST_F(Walk, ALiftedNodePaintsOutsideItsParentsScope) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 200, 100});
  const uint32_t group = node("group", root, {0, 0, 100, 100});
  const uint32_t inner = node("inner", group, {10, 10, 40, 40});
  const uint32_t lifted = node("lifted", group, {50, 10, 90, 40});
  const uint32_t other = node("other", group, {10, 50, 40, 90});
  rt.nodes[lifted].raised = true;
  paint::own(rt).any_raised = true;
  rt.child_order = {root, group, inner, other, lifted};
  const std::array<float, 4> red{1, 0, 0, 1};
  ScriptedBuild b(rt, {{group, Script().with_layer(0.5f)},
                       {inner, Script().with_fill(red)},
                       {other, Script().with_fill(red)},
                       {lifted, Script().with_fill(red)}});
  run(b);
  EXPECT_TRUE(b.uses_paint_order());
  ASSERT_EQ(rt.paint_state.paint.size(), 5u);
  EXPECT_EQ(rt.paint_state.paint[3].kind(), kLayerEnd);
  EXPECT_EQ(rt.paint_state.paint[4].rect[0], 100);  // the lifted node, after the scope's end
  EXPECT_EQ(rt.paint_state.paint[4].fill[3], 1);
}

TEST_F(Walk, ATravellingNodeClosesEveryOpenScopeAndPositionsFollowTheWalk) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 200, 100});
  const uint32_t group = node("group", root, {0, 0, 100, 100});
  const uint32_t inner = node("inner", group, {10, 10, 40, 40});
  const uint32_t moving = node("moving", group, {50, 10, 90, 40});
  const uint32_t other = node("other", group, {10, 50, 40, 90});
  paint::own(rt).travel_list = {{rt.nodes[moving].id, {50, 10, 40, 30}}};
  rt.child_order = {root, group, inner, other, moving};
  paint::own(rt).wants_paint_positions = true;
  const std::array<float, 4> red{1, 0, 0, 1};
  ScriptedBuild b(rt, {{root, Script().with_layer(0.5f)},
                       {group, Script().with_layer(0.5f)},
                       {inner, Script().with_fill(red)},
                       {other, Script().with_fill(red)},
                       {moving, Script().with_fill(red)}});
  run(b);
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  // Both scopes end before the travelling node, which paints at full opacity.
  ASSERT_EQ(rt.paint_state.paint.size(), 7u);
  EXPECT_EQ(rt.paint_state.paint[4].kind(), kLayerEnd);
  EXPECT_EQ(rt.paint_state.paint[5].kind(), kLayerEnd);
  EXPECT_EQ(rt.paint_state.paint[6].rect[0], 100);
  EXPECT_EQ(rt.paint_state.paint[6].fill[3], 1);
  EXPECT_EQ(rt.paint_state.paint_positions, (std::vector<uint32_t>{0, 1, 2, 4, 3}));
}

TEST_F(Walk, FollowsThePaintOrderOnlyWhereAParentScopesItsChildren) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 100, 100});
  const uint32_t child = node("child", root, {0, 0, 10, 10});
  rt.child_order = {root, child};
  ScriptedBuild plain(rt, {});
  EXPECT_FALSE(plain.uses_paint_order());
  VisualCold v;
  v.clip = Clip{Clip::kRounded, 4};
  rt.nodes[root].visual = Rc<VisualCold>::make(std::move(v));
  EXPECT_TRUE(plain.uses_paint_order());
  rt.child_order.clear();
  EXPECT_FALSE(plain.uses_paint_order());
}

using WalkDeathTest = Walk;

TEST_F(WalkDeathTest, APaintOrderThatMissesNodesStops) {
  const uint32_t root = node("root", std::nullopt, {0, 0, 100, 100});
  const uint32_t child = node("child", root, {0, 0, 10, 10});
  node("other", root, {0, 0, 10, 10});
  rt.nodes[child].raised = true;
  paint::own(rt).any_raised = true;
  rt.child_order = {root, child};
  ScriptedBuild b(rt, {});
  EXPECT_DEATH(run(b), "quon: the paint order does not list every node");
}

// Two values made in storage filled with different bytes, then given the same fields: their
// padding and empty optionals' payloads differ, as they do between copies a build makes.
template <class T>
struct Twins {
  alignas(T) std::array<std::byte, sizeof(T)> zeros{}, ones{};
  T& a;
  T& b;
  Twins() : a(make(zeros, std::byte{0})), b(make(ones, std::byte{0xa5})) {}
  static T& make(std::array<std::byte, sizeof(T)>& at, std::byte fill) {
    at.fill(fill);
    return *new (at.data()) T;
  }
  bool bytes_differ() const { return std::memcmp(&a, &b, sizeof(T)) != 0; }
};

// What tells the records and inherited state of the last build from this one's: the fields bit
// for bit (-0 is not 0, a NaN is itself), not the bytes between them.
TEST(ReuseComparison, ReadsTheFieldsNotThePaddingBetweenThem) {
  {
    Twins<quon::motion::Presented> t;
    for (quon::motion::Presented* p : {&t.a, &t.b}) {
      p->id = 7;
      p->rect = {1, 2, 3, 4};
      p->opacity = std::numeric_limits<float>::quiet_NaN();
      p->interactive = 0;
    }
    ASSERT_TRUE(t.bytes_differ());
    EXPECT_TRUE(same_bits(t.a, t.b));
    t.b.opacity = 0.5f;
    EXPECT_FALSE(same_bits(t.a, t.b));
    t.b.opacity = t.a.opacity;
    t.b.parent = 3;
    EXPECT_FALSE(same_bits(t.a, t.b));
    t.a.parent = 3;
    EXPECT_TRUE(same_bits(t.a, t.b));
  }
  {
    Twins<Inh> t;
    for (Inh* i : {&t.a, &t.b}) {
      i->opacity = 0.25f;
      i->offset = {0.0f, 3.0f};
      i->in_cache_layer = true;
    }
    ASSERT_TRUE(t.bytes_differ());
    EXPECT_TRUE(same_bits(t.a, t.b));
    t.b.offset[0] = -0.0f;
    EXPECT_FALSE(same_bits(t.a, t.b));
    t.b.offset[0] = 0.0f;
    t.a.rounded_clip = t.b.rounded_clip = RoundedClip{};
    EXPECT_TRUE(same_bits(t.a, t.b));
    t.b.rounded_clip->radii[2] = 1;
    EXPECT_FALSE(same_bits(t.a, t.b));
    t.b.rounded_clip.reset();
    EXPECT_FALSE(same_bits(t.a, t.b));
  }
}

class SubtreeSizes : public testing::TableTest {
 protected:
  // The table of `parents` (-1: none); the sizes when it is in depth-first order.
  std::optional<std::vector<uint32_t>> sizes_of(const std::vector<int>& parents) {
    rt.nodes.clear();
    for (const int p : parents)
      add("n" + std::to_string(rt.nodes.size()),
          p < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(p)));
    std::vector<uint32_t> sizes = {7, 7};  // stale rows of another table
    uint64_t read = 0;
    if (!subtree_sizes(rt, sizes, {}, read)) return std::nullopt;
    EXPECT_EQ(read, parents.size());
    return sizes;
  }
  // By the definition: a node's subtree is the nodes with it on their ancestor chain, and the
  // order is depth-first when one root comes first and each subtree is the run of nodes from its
  // root.
  static std::optional<std::vector<uint32_t>> by_ancestors(const std::vector<int>& parents) {
    const int n = int(parents.size());
    std::vector<uint32_t> sizes(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
      if ((k == 0) != (parents[size_t(k)] < 0)) return std::nullopt;
      std::vector<bool> seen(size_t(n), false);
      for (int a = k; a >= 0 && !seen[size_t(a)]; a = parents[size_t(a)]) {
        seen[size_t(a)] = true;
        ++sizes[size_t(a)];
        if (a > k) return std::nullopt;  // an ancestor after its descendant
      }
      if (!seen[0]) return std::nullopt;  // a cycle or another root
    }
    for (int k = 0; k < n; ++k)
      for (int j = k + 1; j < k + int(sizes[size_t(k)]); ++j)
        for (int a = j; a != k; a = parents[size_t(a)])
          if (a < k) return std::nullopt;
    return sizes;
  }
};

TEST_F(SubtreeSizes, AreThoseOfTheAncestorChainsOrNoneOutOfDepthFirstOrder) {
  struct Case {
    const char* name;
    std::vector<int> parents;
    std::optional<std::vector<uint32_t>> sizes;
  };
  const Case cases[] = {
      {"empty", {}, std::vector<uint32_t>{}},
      {"a root", {-1}, std::vector<uint32_t>{1}},
      {"a chain", {-1, 0, 1, 2}, std::vector<uint32_t>{4, 3, 2, 1}},
      {"siblings with children",
       {-1, 0, 1, 1, 0, 4, 0},
       std::vector<uint32_t>{7, 3, 1, 1, 2, 1, 1}},
      {"a parent after its child", {-1, 2, 0}, std::nullopt},
      {"a second root", {-1, 0, -1}, std::nullopt},
      {"a first node with a parent", {1, -1}, std::nullopt},
      {"a child after its parent's subtree closed", {-1, 0, 1, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizes_of(c.parents), c.sizes) << c.name;
    EXPECT_EQ(by_ancestors(c.parents), c.sizes) << c.name << " (the oracle)";
  }
  // Random trees whose parents come before their children, some in depth-first order (a node
  // under one of the chain's nodes) and most not.
  std::mt19937 rng(56);
  int ordered = 0;
  for (int t = 0; t < 300; ++t) {
    std::vector<int> parents = {-1};
    std::vector<int> chain = {0};
    const int n = 1 + int(rng() % 12);
    for (int k = 1; k < n; ++k) {
      const int p = t % 2 ? chain[rng() % chain.size()] : int(rng() % uint32_t(k));
      parents.push_back(p);
      while (chain.back() != p && chain.size() > 1)
        chain.pop_back();
      chain.push_back(k);
    }
    const auto want = by_ancestors(parents);
    ordered += want.has_value();
    EXPECT_EQ(sizes_of(parents), want) << ::testing::PrintToString(parents);
  }
  EXPECT_GT(ordered, 150);
  EXPECT_LT(ordered, 300);
}

// Sizes kept for runs of whole subtrees that moved: the same as found anew, reading the parents of
// the runs' roots only; a node after a run under one of the run's inner nodes (its subtree grew)
// is found by reading every parent.
TEST_F(SubtreeSizes, KeptForRunsOfWholeSubtreesAreThoseFoundAnew) {
  std::mt19937 rng(57);
  uint64_t skipped = 0;
  for (int t = 0; t < 200; ++t) {
    // A tree in depth-first order.
    std::vector<int> parents = {-1};
    std::vector<int> chain = {0};
    const int n = 2 + int(rng() % 30);
    for (int k = 1; k < n; ++k) {
      const int p = chain[rng() % chain.size()];
      parents.push_back(p);
      while (chain.back() != p)
        chain.pop_back();
      chain.push_back(k);
    }
    const std::vector<uint32_t> fresh = *sizes_of(parents);
    // Runs of siblings' whole subtrees, their sizes kept at places shifted by `d` in the old rows.
    const uint32_t d = rng() % 5;
    std::vector<uint32_t> old(size_t(n) + d, 999);
    std::vector<apply::CleanSpan> spans;
    for (uint32_t r = 1; r < uint32_t(n);) {
      if (rng() % 2) {
        ++r;
        continue;
      }
      uint32_t end = r + fresh[r];
      while (end < uint32_t(n) && parents[end] == parents[r] && rng() % 2)
        end += fresh[end];
      for (uint32_t j = r; j < end; ++j)
        old[j + d] = fresh[j];
      spans.push_back({r, r + d, end - r});
      r = end;
    }
    std::vector<uint32_t> sizes = old;
    uint64_t read = 0;
    ASSERT_TRUE(subtree_sizes(rt, sizes, spans, read));
    EXPECT_EQ(sizes, fresh) << ::testing::PrintToString(parents);
    EXPECT_LE(read, uint64_t(n));
    skipped += uint64_t(n) - read;
  }
  EXPECT_GT(skipped, 200u);

  // r1 (1) keeps its size of 2 (r1, its child 2); node 3 is a new child of 2.
  ASSERT_TRUE(sizes_of({-1, 0, 1, 2}));
  std::vector<uint32_t> sizes = {4, 2, 1, 1};
  const apply::CleanSpan kept[] = {{1, 1, 2}};
  uint64_t read = 0;
  ASSERT_TRUE(subtree_sizes(rt, sizes, kept, read));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 3, 2, 1}));
  EXPECT_EQ(read, 3u + 4u);  // the first try's three, then all four
}

TEST(PinnedPages, KeepsThePagesKeptGlyphsDrawFrom) {
  auto glyph_on = [](float page) {
    Instance in;
    in.params = {0, float(kGlyph), page, 1};
    return in;
  };
  Instance image;
  image.params = {5, float(kImage), 0, 1};
  const std::vector<Instance> kept = {glyph_on(1), glyph_on(3), glyph_on(40), image,
                                      glyph_on(std::numeric_limits<float>::quiet_NaN())};
  EXPECT_EQ(pinned_pages(kept), (1u << 1) | (1u << 3) | (1u << 31) | 1u);
  EXPECT_EQ(pinned_pages({}), 0u);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(pinned_pages(std::vector<Instance>{glyph_on(inf), glyph_on(-inf)}), (1u << 31) | 1u);
  // A glyph on the text system's page 1 names page 1.
  text::GlyphQuad q;
  q.v = 2048 + 5;
  EXPECT_EQ(pinned_pages(std::vector<Instance>{blend::glyph(q, {1, 1, 1, 1}, kNoClip, {})}),
            1u << 1);
}

TEST(Validate, FindsBrokenInvariants) {
  const auto rect = [](float alpha, std::array<float, 4> clip = kNoClip) {
    return paint_helpers::rect_inst({0, 0, 10, 10}, {0, 0, 0, alpha}, clip, {}, 0);
  };
  const Instance scope = Instance::begin_layer({0, 0, 50, 50}, {0, 0, 50, 50}, {});
  const Instance turned = Instance::turned({0, 0, 50, 50}, {0, 0, 50, 50}, 0.5f, 25, 25);
  const Instance end = Instance::end_layer_record();
  struct Case {
    const char* name;
    std::vector<Instance> list;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"sound", {scope, rect(1, {5, 5, 20, 20}), rect(1), end}, {}},
      {"unclosed", {scope, rect(1)}, {"record 0: scope never closed"}},
      {"end without scope", {rect(1), end}, {"record 1: scope end without a scope"}},
      {"invisible", {rect(0.0005f)}, {"record 0: rect with alpha 0.0005"}},
      {"clip outside",
       {scope, rect(1, {40, 40, 60, 60}), end},
       {"record 1: clip (40, 40, 60, 60) outside scope 0's clip (0, 0, 50, 50)"}},
      {"turned scopes hold upright clips", {turned, rect(1, {40, 40, 60, 60}), end}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate(c.list), c.problems) << c.name;
}

TEST(Print, NamesKindsAndIndentsScopes) {
  std::vector<Instance> list = {
      Instance::begin_layer({0, 0, 50, 50}, {0, 0, 50, 50}, {0.5f, 0, 4}),
      paint_helpers::rect_inst({1, 2, 3, 4}, {0.5f, 0, 0, 0.5f}, kNoClip, {}, 2),
      Instance::end_layer_record()};
  expect_golden("print_kinds", print(list));
}

}  // namespace
}  // namespace quon::runtime::paint
