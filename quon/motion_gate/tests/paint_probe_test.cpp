// The paint probe over a runtime's frames: the hover overlay the pointer brings, a border of
// width 0, animated colours, and an element's leaving copy beside its fresh namesake.
#include "quon/motion_gate/paint_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "quon/motion/ids.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::motion_gate::paint_probe {
namespace paint_probe_test {
namespace {

using check::paint::Paint;
using element::Color;

constexpr Color kFill{0.2f, 0.4f, 0.6f, 1};
constexpr Color kHover{1, 1, 1, 0.5f};

struct Page {
  Color border = {1, 0, 0, 1};
};

El page(const Page& s, runtime::Cx&) {
  return el::col()
      .key("root")
      .size(400, 300)
      .child(el::row().key("card").size(100, 40).bg(kFill).hover_bg(kHover).alpha(0.8f))
      .child(el::row().key("plain").size(60, 20).border(s.border, 0).rounded(6));
}

class Probe : public ::testing::Test {
 protected:
  Probe() : rt(runtime::testing::shared_text(), Page{}, page, true, 400, 300, 2) { frames(3); }
  void frames(int n) {
    for (int i = 0; i < n; ++i)
      runtime::frame::run(rt, 0, 1.0 / 60);
  }
  const Paint& at(const std::string& path, bool leaving = false) {
    probed = probe(rt);
    const auto it = probed.find({path, leaving});
    if (it == probed.end()) {
      ADD_FAILURE() << "no entry for " << path;
      static const Paint none;
      return none;
    }
    return it->second;
  }
  runtime::Runtime<Page> rt;
  Paints probed;
};

TEST_F(Probe, WithoutHoverTheFillIsThePlainFillAtTheOpacitySetting) {
  const Paint& p = at("root/card");
  EXPECT_EQ(p.hover, 0);
  EXPECT_FLOAT_EQ(p.fill.r, kFill.r);
  EXPECT_FLOAT_EQ(p.fill.g, kFill.g);
  EXPECT_FLOAT_EQ(p.fill.b, kFill.b);
  EXPECT_FLOAT_EQ(p.fill.a, 0.8f);
}

TEST_F(Probe, FullHoverWithAHalfAlphaColourAveragesTheFillLanes) {
  runtime::host::pointer_moved(rt, 50, 20);
  frames(60);  // the hover track settles well within a second
  const Paint& p = at("root/card");
  ASSERT_FLOAT_EQ(p.hover, 1);
  EXPECT_FLOAT_EQ(p.fill.r, (kFill.r + kHover.r) / 2);
  EXPECT_FLOAT_EQ(p.fill.g, (kFill.g + kHover.g) / 2);
  EXPECT_FLOAT_EQ(p.fill.b, (kFill.b + kHover.b) / 2);
  EXPECT_FLOAT_EQ(p.fill.a, 0.8f);
}

TEST_F(Probe, ABorderOfWidthZeroIsAllZeros) {
  const Paint& p = at("root/plain");
  EXPECT_EQ(p.border, Color{});
  EXPECT_EQ(p.border_width, 0);
  EXPECT_EQ(p.radius, 6);
  EXPECT_EQ(p.at_once, 0);
}

TEST_F(Probe, EveryPresentedElementHasOneEntryInPaintOrder) {
  probed = probe(rt);
  EXPECT_EQ(probed.size(), rt.nodes.size());
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const auto it = probed.find({rt.nodes[i].key_path, false});
    ASSERT_NE(it, probed.end()) << rt.nodes[i].key_path;
    EXPECT_EQ(it->second.z, i) << "the walk follows the table";
  }
  quon::runtime::paint::own(rt).wants_paint_positions = true;
  frames(1);
  quon::runtime::paint::own(rt).paint_positions.assign(rt.nodes.size(), 7);
  EXPECT_EQ(at("root/card").z, 7u) << "the paint stage's order when it keeps one";
}

class Table : public runtime::testing::TableTest {};

TEST_F(Table, ALeavingCopyAndAFreshElementOfOnePathAreTwoEntries) {
  const uint32_t root = placed(std::nullopt, {0, 0, 200, 100});
  const uint32_t old = placed(root, {0, 0, 50, 20}, {1, 0, 0, 1});
  const uint32_t fresh = placed(root, {0, 30, 50, 20}, {0, 0, 1, 1});
  rt.nodes[old].key_path = rt.nodes[fresh].key_path = "n0/row";
  leave(old);
  rt.scene.present();
  const Paints got = probe(rt);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got.contains({"n0/row", true}));
  ASSERT_TRUE(got.contains({"n0/row", false}));
  EXPECT_EQ(got.at({"n0/row", true}).fill, (Color{1, 0, 0, 1}));
  EXPECT_EQ(got.at({"n0/row", false}).fill, (Color{0, 0, 1, 1}));
}

TEST_F(Table, RunningColourTracksReplaceTheSettingsAndTheOutlineKeepsItsAlpha) {
  const uint32_t i = placed(std::nullopt, {0, 0, 80, 80}, {0, 0, 0, 1}, 0, 0.5f);
  runtime::Node& n = rt.nodes[i];
  n.opacity = 0.5f;
  n.border_width = 2;
  n.border_color = {0, 1, 0, 1};
  auto& vis = n.visual.make_mut();
  vis.outline = element::Outline{{1, 1, 0, 0.6f}, 2, 1};
  vis.shadows.push_back({3, -4, 6, -2, {0, 0, 0, 0.4f}, false});
  vis.blur_curve = motion::Anim{};
  rt.scene.present();
  Paint p = probe(rt).at({"n0", false});
  EXPECT_FLOAT_EQ(p.border.a, 0.5f);
  EXPECT_FLOAT_EQ(p.outline.a, 0.6f);
  EXPECT_FLOAT_EQ(p.shadow.a, 0.2f);
  EXPECT_FLOAT_EQ(p.shadow_blur, 6 + 2 + 4);
  EXPECT_EQ(p.at_once, 0x0100) << "an instant blur curve lets the blur jump";
  // A fill track on its way from black to white shows its current value.
  using motion::value::LinearRgba;
  rt.scene.set_time(0);
  rt.scene.set_prop<LinearRgba>(n.id, motion::prop::FILL_COLOR, 5, {0, 0, 0, 1});
  rt.scene.animate_prop<LinearRgba>(n.id, motion::prop::FILL_COLOR, 5, {1, 1, 1, 1}, 1.0f, 0.0f);
  rt.scene.set_time(0.3);
  rt.scene.frame();
  p = probe(rt).at({"n0", false});
  EXPECT_GT(p.fill.r, 0.05f);
  EXPECT_LT(p.fill.r, 0.95f);
}

}  // namespace
}  // namespace paint_probe_test
}  // namespace quon::motion_gate::paint_probe
