// The peer's plan of layer scopes: which scopes become groups, their boxes, the draws of each
// target with the composites in their place, and the scopes it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "tools/render_peer/groups.h"

namespace groups_test {

using quon::display::Instance;
using quon::display::LayerSpec;
using render_peer::Draw;
namespace display = quon::display;

Instance box(float x, float y, float w, float h) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0.5f, 0.5f, 0.5f, 0.5f};
  r.params = {0, float(display::kRoundedRect), 0, 1};
  r.clip = display::kNoClip;
  return r;
}

Instance glyph(float x, float y) {
  Instance r = box(x, y, 8, 8);
  r.params = {0, float(display::kGlyph), 1, 1};
  return r;
}

Instance effect_slot(float x, float y) {
  Instance r = box(x, y, 10, 10);
  r.params[1] = float(display::kEffectSlot);
  return r;
}

Instance clipped(Instance r, std::array<float, 4> clip) {
  r.clip = clip;
  return r;
}

Instance layer(LayerSpec spec, std::array<float, 4> clip = display::kNoClip) {
  return Instance::begin_layer({0, 0, 0, 0}, clip, spec);
}

const Instance kEnd = Instance::end_layer_record();

bool same(const std::vector<Draw>& a, const std::vector<Draw>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].first != b[i].first || a[i].count != b[i].count ||
        a[i].page != b[i].page)
      return false;
  return true;
}

TEST(PeerGroups, ScopesBecomeGroupsOnlyWhereTheirCompositeChangesSomething) {
  const float kHalf = 0.5f;
  struct Case {
    const char* what;
    std::vector<Instance> records;
    std::vector<Draw> window;
    std::vector<std::vector<Draw>> groups;  // innermost first
  };
  const Case cases[] = {
      {"a plain scope is drawn in place",
       {box(0, 0, 10, 10), layer({}), box(20, 0, 10, 10), kEnd, box(40, 0, 10, 10)},
       {{0, 0, 1, -1}, {0, 2, 1, -1}, {0, 4, 1, -1}},
       {}},
      {"a translucent scope is a group, composited where it opens",
       {box(0, 0, 10, 10), layer({.opacity = kHalf}), box(20, 0, 10, 10), glyph(24, 2), kEnd,
        box(40, 0, 10, 10)},
       {{0, 0, 1, -1}, {8, 6, 1, 0}, {0, 5, 1, -1}},
       {{{0, 2, 1, -1}, {2, 3, 1, -1}}}},
      {"a scope of opacity 0 draws nothing",
       {layer({.opacity = 0}), box(20, 0, 10, 10), kEnd, box(40, 0, 10, 10)},
       {{0, 3, 1, -1}},
       {}},
      {"a scope whose records draw nothing in the window draws nothing",
       {layer({.opacity = kHalf}), box(2000, 0, 10, 10), kEnd},
       {},
       {}},
      {"an inner group is planned first; a plain scope inside an additive one is a group",
       {layer({.opacity = kHalf}), layer({.opacity = kHalf}), box(0, 0, 10, 10), kEnd,
        layer({.additive = true}), layer({}), box(0, 0, 4, 4), kEnd, kEnd, kEnd},
       {{8, 13, 1, 3}},
       {{{0, 2, 1, -1}}, {{0, 6, 1, -1}}, {{8, 11, 1, 1}}, {{8, 10, 1, 0}, {8, 12, 1, 2}}}},
      {"a clipped scope is a group; effect slots cover nothing",
       {layer({}, {0, 0, 50, 50}), box(0, 0, 10, 10), effect_slot(0, 0), box(20, 0, 10, 10), kEnd},
       {{8, 5, 1, 0}},
       {{{0, 1, 1, -1}, {0, 3, 1, -1}}}},
  };
  for (const Case& c : cases) {
    auto p = render_peer::plan(c.records, 100, 100);
    ASSERT_TRUE(p) << c.what << ": " << p.error();
    EXPECT_TRUE(same(p->window, c.window)) << c.what;
    ASSERT_EQ(p->groups.size(), c.groups.size()) << c.what;
    ASSERT_EQ(p->composites.size(), c.groups.size()) << c.what;
    for (size_t i = 0; i < c.groups.size(); ++i)
      EXPECT_TRUE(same(p->groups[i].draws, c.groups[i])) << c.what << ", group " << i;
  }
}

TEST(PeerGroups, AGroupCoversItsRecordsQuadsWithinItsClipAndTheWindowInWholePixels) {
  struct Case {
    const char* what;
    std::vector<Instance> records;
    std::array<int32_t, 4> box;
  };
  // A rounded box's quad reaches 1 + 2 x its softness (at least 0.5) beyond it, a glyph's none.
  const Case cases[] = {
      {"a box", {layer({.opacity = 0.5f}), box(10.25f, 20, 10, 10), kEnd}, {8, 18, 15, 14}},
      {"a glyph", {layer({.opacity = 0.5f}), glyph(10.5f, 20.5f), kEnd}, {10, 20, 9, 9}},
      {"two records",
       {layer({.opacity = 0.5f}), glyph(10, 20), glyph(40, 60), kEnd},
       {10, 20, 38, 48}},
      {"the scope's clip",
       {layer({.opacity = 0.5f}, {12.5f, 0, 100, 24}), glyph(10, 20), kEnd},
       {12, 20, 6, 4}},
      {"a record's own clip",
       {layer({.opacity = 0.5f}), clipped(glyph(10, 20), {0, 0, 15, 100}), kEnd},
       {10, 20, 5, 8}},
      {"the window", {layer({.opacity = 0.5f}), glyph(96, -4), kEnd}, {96, 0, 4, 4}},
  };
  for (const Case& c : cases) {
    auto p = render_peer::plan(c.records, 100, 100);
    ASSERT_TRUE(p) << c.what;
    ASSERT_EQ(p->groups.size(), 1u) << c.what;
    EXPECT_EQ(p->groups[0].box, c.box) << c.what;
    const Instance& composite = p->composites[0];
    EXPECT_EQ(composite.rect[0], float(c.box[0])) << c.what;
    EXPECT_EQ(composite.rect[3], float(c.box[3])) << c.what;
    EXPECT_EQ(composite.fill[3], 0.5f) << c.what;
    EXPECT_EQ(composite.clip, c.records[0].clip) << c.what;
  }
}

TEST(PeerGroups, RefusesUnbalancedScopesAndScopesWithoutAPort) {
  Instance turned = Instance::turned({0, 0, 10, 10}, display::kNoClip, 0.5f, 5, 5);
  const std::vector<Instance> cases[] = {
      {layer({}), box(0, 0, 10, 10)},
      {box(0, 0, 10, 10), kEnd},
      {layer({.blur = 4}), box(0, 0, 10, 10), kEnd},
      {turned, box(0, 0, 10, 10), kEnd},
  };
  for (const auto& records : cases)
    EXPECT_FALSE(render_peer::plan(records, 100, 100)) << records.size();
}

}  // namespace groups_test
