// Opacity factors, when a translucent node needs a layer, the soft-edge zone and the group
// layer's record.
#include "quon/runtime/paint/opacity.h"

#include <gtest/gtest.h>

#include <bit>

namespace quon::runtime::paint::opacity {
namespace {

TEST(OpacityValues, FactorsMultiplyAndClampOnlyWhereStored) {
  // Group rest 0.4, hover 1, parent hovered a quarter: 0.4 + 0.25 * 0.6.
  Values v = values({1, std::pair{0.4f, 1.0f}, std::nullopt, 0.25f, std::nullopt, 1});
  EXPECT_FLOAT_EQ(v.own, 0.55f);
  // A running group-rest track replaces rest.
  v = values({1, std::pair{0.4f, 1.0f}, 0.0f, 0.5f, std::nullopt, 1});
  EXPECT_FLOAT_EQ(v.group, 0.5f);
  // The loop factor joins own and node opacity but not the opacity without loop.
  v = values({0.8f, std::nullopt, std::nullopt, 0, 0.5f, 0.5f});
  EXPECT_FLOAT_EQ(v.own, 0.4f);
  EXPECT_FLOAT_EQ(v.node, 0.2f);
  EXPECT_FLOAT_EQ(v.without_loop, 0.4f);
  // Own opacity is not clamped; what is handed down is.
  v = values({1, std::pair{1.5f, 2.0f}, std::nullopt, 0, std::nullopt, 1});
  EXPECT_EQ(v.own, 1.5f);
  EXPECT_EQ(v.node, 1);
  v = values({1, std::pair{-0.5f, 1.0f}, std::nullopt, 0, std::nullopt, 1});
  EXPECT_EQ(v.node, 0);
  EXPECT_FALSE(values({0.0005f, {}, {}, 0, {}, 1}).visible());
}

TEST(OpacityValues, ShapeOverlapCounts) {
  EXPECT_EQ(shape_overlap_count({{true, 3, false}}), 2u);
  EXPECT_EQ(shape_overlap_count({{true, 3, true}}), 3u);
  EXPECT_EQ(shape_overlap_count({{false, 5, true}}), 1u);
  EXPECT_EQ(shape_overlap_count({{false, 5, true}, {true, 2, false}}), 2u);
  EXPECT_EQ(shape_overlap_count({{true, 0, false}}), 0u);
}

TEST(NeedsLayer, OnlyWhereOneRecordCannotCarryTheOpacity) {
  const Values half = values({0.5f, {}, {}, 0, {}, 1});
  const Values full = values({1, {}, {}, 0, {}, 1});
  const Values hidden = values({0.0005f, {}, {}, 0, {}, 1});
  struct Case {
    const char* name;
    Values v;
    NeedInputs in;
    bool needed, additive;
  };
  const Case cases[] = {
      {"translucent leaf", half, {}, false, false},
      {"translucent with a child", half, {.has_children = true}, true, false},
      {"translucent open stroke of three points", half, {.shape_overlap = 2}, true, false},
      {"translucent single polygon", half, {.shape_overlap = 1}, false, false},
      {"opaque with children", full, {.has_children = true}, false, false},
      {"blurred", full, {.blur = 4}, true, false},
      {"dimming parent", full, {.dimmed_mark = true}, true, true},
      {"child of a dimming parent", full, {.parent_dimmed_mark = true}, true, false},
      {"invisible", hidden, {.blur = 4, .has_children = true}, false, false},
      {"invisible keeps additive", hidden, {.dimmed_mark = true}, false, true},
  };
  for (const Case& c : cases) {
    const LayerNeed n = needs_layer(c.v, c.in);
    EXPECT_EQ(n.needed, c.needed) << c.name;
    EXPECT_EQ(n.additive, c.additive) << c.name;
  }
}

TEST(GroupLayer, SoftEdgesLayerOnlyOverlappingPrimitives) {
  turn::ClipState s;
  s.clip = {0, 0, 400, 300};
  s.fade_widths = {0, 24, 0, 0};  // a 12 pt soft top edge at scale 2
  s.fade_edges = {0, 0, 400, 300};
  const Values full = values({1, {}, {}, 0, {}, 1});
  const Box reaching{10, 10, 100, 100}, below{10, 30, 100, 100};
  const Primitives fill{.fill_alpha = 1};
  const Primitives fill_border{.border_width = 1, .border_alpha = 1, .fill_alpha = 1};
  const GroupInputs on{.on_screen = true};
  EXPECT_TRUE(in_soft_edge_zone(s, reaching));
  EXPECT_FALSE(in_soft_edge_zone(s, below));
  EXPECT_FALSE(opens_group_layer(full, {}, on, s, reaching, fill));
  EXPECT_TRUE(opens_group_layer(full, {}, on, s, reaching, fill_border));
  EXPECT_FALSE(opens_group_layer(full, {}, on, s, below, fill_border));
  EXPECT_FALSE(opens_group_layer(full, {}, {}, s, reaching, fill_border));  // off screen
  EXPECT_TRUE(
      opens_group_layer(full, {}, {.on_screen = true, .has_children = true}, s, reaching, fill));
  // A border without a visible colour counts only through a bottom border colour.
  EXPECT_EQ(primitive_count({.border_width = 2}), 0u);
  EXPECT_EQ(primitive_count({.border_width = 2, .bottom_border_colour = true}), 1u);
  EXPECT_EQ(primitive_count({.gradient = true, .native_surface = true}), 1u);
}

TEST(GroupLayer, RecordCarriesOpacityBlurClipAndCorners) {
  std::vector<Instance> list;
  std::vector<LayerScope> scopes;
  turn::ClipState s;
  s.clip = {0, 0, 400, 300};
  s.rounded_pending = true;
  s.rounded_radii = {12, 12, 12, 12};
  const float inside =
      open_group_layer(list, scopes, 4, 0, s, {10, 20, 110, 70}, 0.5f, 0.8f, 8, false);
  EXPECT_EQ(inside, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rect, (std::array<float, 4>{10, 20, 100, 50}));
  EXPECT_FLOAT_EQ(list[0].fill[3], 0.4f);
  EXPECT_EQ(list[0].params, (std::array<float, 4>{0, 8, 8, 0}));
  EXPECT_EQ(list[0].clip, (std::array<float, 4>{0, 0, 400, 300}));
  EXPECT_EQ(list[0].fade[3], std::bit_cast<uint32_t>(12.0f));
  EXPECT_EQ(s.clip, kUnboundedBox);
  EXPECT_FALSE(s.rounded_pending);
  // A blur of 40 pt at scale 2 is limited to 64 px; additive members add up.
  open_group_layer(list, scopes, 4, 0, s, {0, 0, 1, 1}, 1, 1, 80, true);
  EXPECT_EQ(list[1].params, (std::array<float, 4>{1, 8, 64, 0}));
  EXPECT_EQ(list[1].fill[3], 1);
  EXPECT_EQ(record_opacity(1, 0.8f), 0.8f);
  EXPECT_EQ(record_opacity(0.5f, -2), 0);
}

}  // namespace
}  // namespace quon::runtime::paint::opacity
