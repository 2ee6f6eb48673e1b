// Hover amounts and dimmed children: the amount each node takes, the marks of parents whose hover
// dims a child to a translucent opacity, and the layers the walk opens for them.
#include "quon/runtime/paint/hover.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quon/motion/ids.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

class Hover : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, float opacity = 1,
                Color fill = {0, 0, 0, 0}) {
    return placed(parent, r, fill, 0, opacity);
  }
  void track(uint32_t i, quon::motion::PropId p, float value) {
    rt.scene.set_prop<float>(rt.nodes[i].id, p, *quon::motion::prop::category(p), value);
  }
  void group(uint32_t i, float rest, float hover) {
    rt.nodes[i].visual.make_mut().group_opacity = std::array<float, 2>{rest, hover};
  }
  void prepass() {
    rt.scene.present();
    paint::own(rt).inh_table.assign(rt.nodes.size(), Inh{});
    hover::prepass(rt);
  }
  float amount_of(uint32_t i) const { return rt.paint_state.inh_table[i].hover_amount; }
};

TEST_F(Hover, AFollowingNodeTakesItsOwnProgressClampedToOne) {
  struct Case {
    float track;
    float want;
  };
  const Case cases[] = {{1.4f, 1}, {-0.2f, 0}, {0.35f, 0.35f}};
  std::vector<uint32_t> roots;
  for (const Case& c : cases) {
    const uint32_t root = node(std::nullopt, {0, 0, 100, 100});
    rt.nodes[root].hover_flag = 1;
    track(root, quon::motion::prop::HOVER, c.track);
    roots.push_back(root);
  }
  prepass();
  for (size_t k = 0; k < roots.size(); ++k)
    EXPECT_FLOAT_EQ(amount_of(roots[k]), cases[k].want) << cases[k].track;
}

TEST_F(Hover, NodesThatDoNotFollowThePointerInheritAcrossLevels) {
  const uint32_t root = node(std::nullopt, {0, 0, 100, 100});
  rt.nodes[root].hover_fill = {0, 0, 0, 0.1f};
  track(root, quon::motion::prop::HOVER, 0.6f);
  const uint32_t mid = node(root, {0, 0, 50, 50});
  const uint32_t leaf = node(mid, {0, 0, 20, 20});
  // A node that follows the pointer without a track of its own counts as not hovered.
  const uint32_t own = node(mid, {20, 0, 20, 20});
  rt.nodes[own].hover_flag = 1;
  const uint32_t under = node(own, {20, 0, 10, 10});
  prepass();
  EXPECT_FLOAT_EQ(amount_of(mid), 0.6f);
  EXPECT_FLOAT_EQ(amount_of(leaf), 0.6f);
  EXPECT_FLOAT_EQ(amount_of(own), 0);
  EXPECT_FLOAT_EQ(amount_of(under), 0);
}

TEST_F(Hover, ADimmingParentIsMarkedOnlyForAStrictlyTranslucentChild) {
  struct Case {
    const char* name;
    float presented;
    std::optional<std::array<float, 2>> pair;  // (rest, hover)
    bool override_rest;
    std::optional<float> rest_track;
    bool parent_dims;
    bool marked;
  };
  const Case cases[] = {
      // 0.4 + 0.5 × (1 − 0.4) = 0.7
      {"rest 0.4 half hovered", 1, std::array<float, 2>{0.4f, 1}, false, {}, true, true},
      {"fully opaque", 1, std::array<float, 2>{1, 1}, false, {}, true, false},
      {"exactly the visibility floor", 0.001f, {}, false, {}, true, false},
      {"invisible", 0, {}, false, {}, true, false},
      {"translucent without a group", 0.5f, {}, false, {}, true, true},
      {"parent does not dim", 0.5f, std::array<float, 2>{0.4f, 1}, false, {}, false, false},
      // The override alone gives (1, 1); its running track replaces the rest value.
      {"override at rest 1", 1, {}, true, {}, true, false},
      {"override with a rest track", 1, {}, true, 0.2f, true, true},
      // rest 0 hovered halfway: 0.5 × 2 = 1 exactly.
      {"blends to exactly 1", 0.5f, std::array<float, 2>{0, 4}, false, {}, true, false},
  };
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const Case& c : cases) {
    const uint32_t parent = node(std::nullopt, {0, 0, 100, 100});
    rt.nodes[parent].hover_flag = 1;
    rt.nodes[parent].dims_children = c.parent_dims ? 1 : 0;
    track(parent, quon::motion::prop::HOVER, 0.5f);
    const uint32_t child = node(parent, {0, 0, 50, 50}, c.presented);
    if (c.pair) group(child, (*c.pair)[0], (*c.pair)[1]);
    rt.nodes[child].group_rest_running = c.override_rest ? 1 : 0;
    if (c.rest_track) track(child, quon::motion::prop::GROUP_REST, *c.rest_track);
    pairs.emplace_back(parent, child);
  }
  prepass();
  for (size_t k = 0; k < pairs.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(bool(rt.paint_state.dimmed_marks[pairs[k].first]), cases[k].marked);
    EXPECT_FALSE(rt.paint_state.dimmed_marks[pairs[k].second]);
  }
}

TEST_F(Hover, TheWalkSkipsThePassWithoutDimmingGroupsAndLayersAMarkedGroup) {
  const Color grey{0.5f, 0.5f, 0.5f, 1};
  const uint32_t root = node(std::nullopt, {0, 0, 200, 100});
  const uint32_t row = node(root, {10, 10, 180, 40}, 1, grey);
  rt.nodes[row].hover_flag = 1;
  rt.nodes[row].dims_children = 1;
  track(row, quon::motion::prop::HOVER, 0.25f);
  const uint32_t icon = node(row, {20, 20, 20, 20}, 1, grey);
  group(icon, 0.4f, 1);
  const uint32_t label = node(row, {50, 20, 60, 20}, 1, grey);
  rt.child_order = {root, row, icon, label};
  rt.scene.present();

  // Without the summary flag nothing is marked and the icon's factor goes into its record.
  FillBuild(rt).run();
  EXPECT_FALSE(rt.paint_state.dimmed_marks[row]);
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  const size_t plain = rt.paint_state.paint.size();

  apply::own(rt).summary.fading_groups_used = true;
  FillBuild b(rt);
  b.run();
  EXPECT_TRUE(rt.paint_state.dimmed_marks[row]);
  EXPECT_TRUE(b.uses_paint_order());
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  EXPECT_GT(rt.paint_state.paint.size(), plain);
  // The marked row composites additively; its dimmed child's layer at 0.4 + 0.25 × 0.6 = 0.55
  // holds one record and folds into it, so the record carries 0.55.
  ASSERT_EQ(rt.paint_state.paint.size(), 5u);
  EXPECT_EQ(rt.paint_state.paint[0].kind(), kLayerBegin);
  EXPECT_EQ(rt.paint_state.paint[0].params[0], 1);
  EXPECT_EQ(rt.paint_state.paint[1].fill[3], 1);
  EXPECT_FLOAT_EQ(rt.paint_state.paint[2].fill[3], 0.55f);
  EXPECT_EQ(rt.paint_state.paint[3].fill[3], 1);
  EXPECT_EQ(rt.paint_state.paint[4].kind(), kLayerEnd);
  expect_golden("dimmed_group", print(rt.paint_state.paint));
}

TEST_F(Hover, KeyboardFocusOnOrInsideAGroupCountsAsHoveringIt) {
  struct Case {
    const char* name;
    std::optional<std::string> focus;
    bool visible;  // the focus was moved by the keyboard
    float want;
  };
  const Case cases[] = {
      {"focus on a button inside", "card/buttons/edit", true, 1},
      {"focus on the group itself", "card/buttons", true, 1},
      {"focus on a sibling sharing the prefix", "card/buttons2/edit", true, 0.25f},
      {"focus outside", "card/title", true, 0.25f},
      {"focus given by the pointer", "card/buttons/edit", false, 0.25f},
      {"no focus", std::nullopt, true, 0.25f},
  };
  const uint32_t group = node(std::nullopt, {0, 0, 50, 20});
  rt.nodes[group].key_path = "card/buttons";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input::own(rt).focus = c.focus;
    input::own(rt).focus_visible = c.visible;
    EXPECT_FLOAT_EQ(hover::group_hover(rt, rt.nodes[group], 0.25f), c.want);
  }
}

TEST_F(Hover, AGroupHoldingTheKeyboardFocusPaintsAtItsHoverOpacity) {
  const Color grey{0.5f, 0.5f, 0.5f, 1};
  const uint32_t card = node(std::nullopt, {0, 0, 200, 40});
  rt.nodes[card].hover_flag = 1;
  rt.nodes[card].key_path = "card";
  const uint32_t buttons = node(card, {150, 10, 40, 20});
  group(buttons, 0, 1);
  rt.nodes[buttons].key_path = "card/buttons";
  const uint32_t edit = node(buttons, {150, 10, 20, 20}, 1, grey);
  rt.nodes[edit].key_path = "card/buttons/edit";
  rt.scene.present();

  // At rest the hidden group paints nothing; with the keyboard focus on its button it shows.
  FillBuild(rt).run();
  EXPECT_TRUE(rt.paint_state.paint.empty());
  input::own(rt).focus = "card/buttons/edit";
  input::own(rt).focus_visible = true;
  FillBuild(rt).run();
  ASSERT_FALSE(rt.paint_state.paint.empty());
  EXPECT_FLOAT_EQ(rt.paint_state.paint.back().fill[3], 1);
}

}  // namespace
}  // namespace quon::runtime::paint
