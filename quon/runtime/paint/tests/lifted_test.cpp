// Lifted and travelling nodes: the turned and clipping layers a lifted node reopens, the opacity
// its own records carry, and the fresh state, clip and launch offset of a travelling node.
#include <gtest/gtest.h>

#include <map>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

using A = std::array<float, 4>;

// Turns the scripted nodes about their centres, as placement does for a rotated node.
class TurningBuild : public FillBuild {
 public:
  TurningBuild(Core& rt, std::map<uint32_t, float> angles) : FillBuild(rt), angles_(angles) {}

 protected:
  void place(Visit& v) override {
    FillBuild::place(v);
    const auto it = angles_.find(v.node);
    if (it == angles_.end()) return;
    const Box& p = v.painted;
    const A rect{p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0};
    const std::array<float, 2> pivot{(p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2};
    const turn::Composed c = turn::compose_turn(paint::own(rt).turns, v.inh.turn_index, true,
                                                {rect, pivot, v.clip.clip}, it->second);
    v.inh.turn_index = c.slot;
    if (rt.paint_state.turned_rects.empty())
      paint::own(rt).turned_rects.assign(rt.nodes.size(), {Box{}, kUnboundedBox});
    const float s = rt.scale;
    paint::own(rt).turned_rects[v.node] = {Box{p.x0 / s, p.y0 / s, p.x1 / s, p.y1 / s},
                                           v.clip.clip};
    turn::open_turned_layer(paint::own(rt).paint, scopes, v.node,
                            uint32_t(rt.paint_state.surface_draws.size()), rect, it->second,
                            pivot[0], pivot[1], v.clip);
  }

 private:
  std::map<uint32_t, float> angles_;
};

class Lifted : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill = {0, 0, 0, 0},
                float opacity = 1) {
    return placed(parent, r, fill, 0, opacity);
  }
  void clips(uint32_t i, float radius) {
    rt.nodes[i].visual.make_mut().clip = Clip{Clip::kRounded, radius};
  }
  void lift(uint32_t i) {
    rt.nodes[i].raised = true;
    paint::own(rt).any_raised = true;
  }
  void run(PaintBuild& b) {
    build_child_order(rt);
    rt.scene.present();
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  // The kind-8 records after the first record of the node's colour.
  std::vector<Instance> layers_from(size_t first) const {
    std::vector<Instance> out;
    for (size_t k = first; k < rt.paint_state.paint.size(); ++k)
      if (rt.paint_state.paint[k].kind() == kLayerBegin) out.push_back(rt.paint_state.paint[k]);
    return out;
  }
  const Color grey{0.5f, 0.5f, 0.5f, 1}, red{1, 0, 0, 1};
};

TEST_F(Lifted, ALiftedNodeReopensItsParentsTurnAndClipAndCarriesItsOpacity) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150});
  const uint32_t card = node(root, {20, 20, 100, 80}, grey, 0.5f);
  clips(card, 8);
  node(card, {30, 30, 40, 40}, grey);
  const uint32_t up = node(card, {60, 60, 80, 60}, red);
  lift(up);
  node(up, {70, 70, 20, 20}, grey);
  TurningBuild b(rt, {{card, 0.25f}});
  run(b);
  expect_golden("lifted_reopened", print(rt.paint_state.paint));

  // After every scope of the card has ended: the card's turn, then its clip, reopened.
  size_t ends = 0, at = 0;
  for (size_t k = 0; k < rt.paint_state.paint.size(); ++k) {
    if (rt.paint_state.paint[k].kind() == kLayerEnd) ++ends;
    if (rt.paint_state.paint[k].kind() == kRoundedRect &&
        rt.paint_state.paint[k].fill[0] > rt.paint_state.paint[k].fill[1])
      at = k;
  }
  ASSERT_GE(at, 2u);
  const Instance& turned = rt.paint_state.paint[at - 2];
  const Instance& clip = rt.paint_state.paint[at - 1];
  EXPECT_EQ(turned.kind(), kLayerBegin);
  EXPECT_EQ(turned.border[1], 0.25f);
  EXPECT_EQ(turned.fill[3], 1);
  EXPECT_EQ(clip.kind(), kLayerBegin);
  EXPECT_EQ(clip.fill[3], 1);
  EXPECT_EQ(clip.clip, (A{40, 40, 240, 200}));
  EXPECT_EQ(clip.fade[3], pack_clip_radii({40, 40, 240, 200}, {16, 16, 16, 16}));
  // The lifted node's own record carries the card's opacity: premultiplied red at 0.5.
  EXPECT_FLOAT_EQ(rt.paint_state.paint[at].fill[3], 0.5f);
  EXPECT_FLOAT_EQ(rt.paint_state.paint[at].fill[0], 0.5f);
}

TEST_F(Lifted, NestedClippingAncestorsReopenOutermostFirst) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150});
  const uint32_t outer = node(root, {10, 10, 180, 130});
  clips(outer, 0);
  const uint32_t inner = node(outer, {20, 20, 100, 80});
  clips(inner, 4);
  rt.nodes[inner].visual.make_mut().continuous_corners = true;
  const uint32_t up = node(inner, {40, 40, 50, 50}, red);
  lift(up);
  FillBuild b(rt);
  run(b);
  size_t at = 0;
  for (size_t k = 0; k < rt.paint_state.paint.size(); ++k)
    if (rt.paint_state.paint[k].kind() == kRoundedRect) at = k;
  const auto layers = layers_from(0);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].clip, (A{20, 20, 380, 280}));
  EXPECT_EQ(layers[0].fade[3], 0u);
  EXPECT_EQ(layers[1].clip, (A{40, 40, 240, 200}));
  // Continuous corners are negative radii.
  EXPECT_EQ(layers[1].fade[3], pack_clip_radii({40, 40, 240, 200}, {-8, -8, -8, -8}));
  EXPECT_EQ(rt.paint_state.paint[at].fill[3], 1);
}

TEST_F(Lifted, ReopenedClipRadiiTable) {
  struct Case {
    const char* name;
    float clip_radius;
    std::optional<A> own_clip;
    float corner;  // the node's own corner radii
    float zoom;
    A want;
  };
  const Case cases[] = {
      {"a 40-point radius on a 60 × 20 box at s 2 is cut to 20", 40, {}, 0, 1, {20, 20, 20, 20}},
      {"the clip radius under a zoom", 3, {}, 0, 0.5f, {3, 3, 3, 3}},
      {"own clip radii win, negatives count 0", 3, A{2, -1, 4, 0}, 6, 1, {4, 0, 8, 0}},
      {"corner radii over the clip radius", 3, {}, 5, 1, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    VisualCold& vis = n.visual.make_mut();
    vis.clip = Clip{Clip::kRounded, c.clip_radius};
    vis.clip_radii = c.own_clip;
    n.radii = {c.corner, c.corner, c.corner, c.corner};
    EXPECT_EQ(reopened_clip_radii(n, std::nullopt, c.zoom, 2, {0, 0, 120, 40}), c.want);
  }
}

TEST_F(Lifted, ATravellingNodeDropsItsParentsOpacityAndBlur) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150});
  const uint32_t group = node(root, {10, 10, 150, 100}, grey, 0.5f);
  rt.scene.set_prop<float>(rt.nodes[group].id, quon::motion::prop::BLUR,
                           *quon::motion::prop::category(quon::motion::prop::BLUR), 3);
  node(group, {20, 20, 30, 30}, grey);
  const uint32_t moving = node(group, {60, 20, 30, 30}, red, 0.8f);
  paint::own(rt).travel_list = {{rt.nodes[moving].id, {60, 20, 30, 30}}};
  FillBuild b(rt);
  run(b);
  const Instance& last = rt.paint_state.paint.back();
  EXPECT_FLOAT_EQ(last.fill[3], 0.8f);
  EXPECT_EQ(rt.paint_state.inh_table[moving].blur, 0);
  EXPECT_FLOAT_EQ(rt.paint_state.inh_table[moving].opacity, 0.8f);
  EXPECT_GT(rt.paint_state.inh_table[group].blur, 0);
}

TEST_F(Lifted, AFlyingNodeIsUnclippedAndTravelsFromItsLaunchOffset) {
  struct Case {
    float progress;
    float x, y;
  };
  // Launched 40 points left and 30 up of its place; one window row per case.
  const Case cases[] = {{0, 20, 0}, {0.5f, 40, 15}, {1, 60, 30}};
  const uint32_t root = node(std::nullopt, {0, 0, 200, 450});
  std::vector<uint32_t> moving;
  for (size_t k = 0; k < 3; ++k) {
    const float y = 150.0f * float(k);
    const uint32_t box = node(root, {50, y + 20, 100, 100});
    clips(box, 0);
    const uint32_t m = node(box, {60, y + 30, 30, 30}, red);
    const NodeId id = rt.nodes[m].id;
    paint::own(rt).travel_list.push_back({id, {60, y + 30, 30, 30}});
    motion::flights::Launched l;
    l.node = id;
    l.anchor = {-40, -30};
    settle::own(rt).launches.entries.push_back(l);
    const float p = cases[k].progress;
    rt.scene.set_prop<quon::motion::Pair>(id, quon::motion::prop::TRAVEL,
                                          *quon::motion::prop::category(quon::motion::prop::TRAVEL),
                                          {p, p});
    moving.push_back(m);
  }
  FillBuild b(rt);
  run(b);
  ASSERT_EQ(rt.paint_state.paint.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].progress);
    const float y = 150.0f * float(k);
    EXPECT_EQ(rt.paint_state.presented_rects[moving[k]], (A{cases[k].x, y + cases[k].y, 30, 30}));
    EXPECT_TRUE(rt.paint_state.paint[k].unclipped());
    EXPECT_TRUE(rt.settle_state.launches.entries[k].has_sample);
    EXPECT_EQ(rt.settle_state.launches.entries[k].sample, (std::array<float, 2>{0, 0}));
  }
}

// Hands down, from the scripted node, the clip a content fit keeps for travelling descendants
// and the shift it adds, as placement does for a content-fitted travelling node.
class FittedBuild : public FillBuild {
 public:
  FittedBuild(Core& rt, uint32_t fitted, Box kept) : FillBuild(rt), fitted_(fitted), kept_(kept) {}

 protected:
  void hand_down(Visit& v) override {
    FillBuild::hand_down(v);
    if (v.node != fitted_) return;
    Inh& out = paint::own(rt).inh_table[v.node];
    out.outer_clip = OuterClip{kept_, {}, kUnboundedBox};
    out.clip = out.clip2 = cut(out.clip, Box{0, 0, 150, 150});
    out.fit_shift = {5, 7};
    out.offset[1] += 5;
    out.offset[0] += 7;
  }

 private:
  uint32_t fitted_;
  Box kept_;
};

TEST_F(Lifted, ATravellerBelowAFittedTravellerPaintsUnderTheClipItReceived) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150});
  const uint32_t fitted = node(root, {10, 10, 100, 100}, grey);
  const uint32_t moving = node(fitted, {20, 20, 40, 40}, red);
  paint::own(rt).travel_list = {{rt.nodes[fitted].id, {10, 10, 100, 100}},
                                {rt.nodes[moving].id, {20, 20, 40, 40}}};
  FittedBuild b(rt, fitted, {2, 4, 300, 200});
  run(b);
  const Instance& last = rt.paint_state.paint.back();
  EXPECT_EQ(last.clip, (A{2, 4, 300, 200}));
  // Without the ancestor's fit shift: where the scene puts it.
  EXPECT_EQ(rt.paint_state.presented_rects[moving], (A{20, 20, 40, 40}));
  EXPECT_EQ(rt.paint_state.inh_table[moving].fit_shift, (std::array<float, 2>{0, 0}));
  // A traveller is fitted to its own frame too, so its children keep the clip it received.
  ASSERT_TRUE(rt.paint_state.inh_table[moving].outer_clip);
  EXPECT_EQ(rt.paint_state.inh_table[moving].outer_clip->clip, (Box{2, 4, 300, 200}));
}

}  // namespace
}  // namespace quon::runtime::paint
