// The walk's placement, clip, opacity and scroll phases on real nodes, with a stand-in for the
// box phase that paints each node's fill under the clip state it was given; printed lists are
// compared with goldens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

class Phases : public testing::TableTest {
 protected:
  // A node at (x, y, w, h) in points from its parent's origin, presented there.
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill,
                float opacity = 1) {
    const uint32_t i = add("n" + std::to_string(rt.nodes.size()), parent);
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};  // only the size is read
    n.fill = fill;
    quon::motion::InsertSpec spec;
    if (parent) spec.parent = rt.nodes[*parent].id;
    spec.rect = r;
    spec.opacity = opacity;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  void rounded(uint32_t i, float radius) {
    rt.nodes[i].visual.make_mut().clip = Clip{Clip::kRounded, radius};
  }
  // strict: every clipped record lies inside its scope's clip. Records inside a clip layer keep
  // their own rounded clip's box, which may reach past the layer's clip that the composite cuts.
  std::string run(bool strict = true) {
    rt.scene.present();
    FillBuild b(rt);
    b.run();
    if (strict) {
      EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
    }
    return print(rt.paint_state.paint);
  }
  const Color white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1}, none{0, 0, 0, 0};
};

TEST_F(Phases, RoundedCardsInAScrolledViewport) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, white);
  const uint32_t view = node(root, {0, 50, 400, 200}, none);
  cold(view).scroll_viewport = 0;
  scroll::ScrollState& st = scroll::own(rt).scrolls[rt.nodes[view].id];
  st.offset_y = 30;
  st.max_y = 200;
  // Scrolled by 30 pt, the first card's top corners run under the viewport's top edge; the
  // second lies well inside and needs no layer.
  const uint32_t cut_card = node(view, {20, 10, 200, 100}, red);
  rounded(cut_card, 12);
  node(cut_card, {20, 10, 60, 40}, blue);
  const uint32_t inner = node(view, {20, 120, 200, 60}, red);
  rounded(inner, 12);
  const std::string printed = run(false);
  ASSERT_EQ(rt.paint_state.paint.size(), 6u);
  EXPECT_EQ(rt.paint_state.paint[1].kind(), kLayerBegin);
  EXPECT_EQ(rt.paint_state.paint[4], Instance::end_layer_record());
  expect_golden("scrolled_rounded_cards", printed);
}

TEST_F(Phases, GroupOpacityTakesALayerOnlyWhereOneRecordCannotCarryIt) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, white);
  // Overlapping children under a translucent parent: one layer, composited at 0.5.
  const uint32_t group = node(root, {10, 10, 200, 100}, red, 0.5f);
  node(group, {20, 20, 100, 50}, blue);
  node(group, {60, 40, 100, 50}, blue, 0.8f);
  // A translucent leaf carries its opacity in its own record.
  node(root, {250, 10, 100, 100}, red, 0.5f);
  // Invisible: nothing is painted.
  node(root, {250, 150, 100, 100}, red, 0.0005f);
  expect_golden("group_opacity", run());
}

TEST_F(Phases, OnlyTheFirstFourBackdropBlursOfAFrameAreDrawn) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  // Painted first, an invisible pane takes no slot and does not count.
  const uint32_t hidden = node(root, {10, 100, 60, 60}, none, 0.0005f);
  rt.nodes[hidden].visual.make_mut().backdrop_blur = 10;
  for (int i = 0; i < 5; ++i) {
    const uint32_t pane = node(root, {10.0f + 70 * i, 10, 60, 60}, none);
    rt.nodes[pane].visual.make_mut().backdrop_blur = 10;
  }
  run();
  std::vector<float> xs;
  for (const Instance& in : rt.paint_state.paint) {
    if (in.kind() != kBackdropBlur) continue;
    xs.push_back(in.rect[0]);
    EXPECT_EQ(in.params[0], 20);  // 10 pt at scale 2
  }
  EXPECT_EQ(xs, (std::vector<float>{20, 160, 300, 440}));
}

}  // namespace
}  // namespace quon::runtime::paint
