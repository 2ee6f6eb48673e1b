// Corner settings of the element in the walk: clip radii given per corner and continuous corners
// reach the node's own records, the clip its children are drawn under and its backdrop slot.
#include <gtest/gtest.h>

#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

using A = std::array<float, 4>;

class CornerSettings : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill,
                float radius = 0) {
    return placed(parent, r, fill, radius);
  }
  // The one record of the fill colour.
  const Instance& record_of(const Color& c) const {
    for (const Instance& in : rt.paint_state.paint)
      if (in.kind() == kRoundedRect && in.fill[0] == c.r && in.fill[2] == c.b) return in;
    ADD_FAILURE() << "no record";
    return rt.paint_state.paint.front();
  }
  void run() {
    rt.scene.present();
    PaintBuild(rt).run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
};

TEST_F(CornerSettings, ClipRadiiPerCornerRoundTheChildrensClip) {
  struct Case {
    const char* name;
    bool continuous;
    Color fill;
    A want;  // device pixels at scale 2
  };
  const Case cases[] = {{"circular", false, red, {4, 8, 12, 16}},
                        {"continuous", true, blue, {-4, -8, -12, -16}}};
  const uint32_t root = node(std::nullopt, {0, 0, 200, 200}, {0, 0, 0, 0});
  for (size_t k = 0; k < 2; ++k) {
    const float y = 10 + 90.0f * float(k);
    const uint32_t card = node(root, {10, y, 100, 80}, {0, 0, 0, 0});
    VisualCold& vis = rt.nodes[card].visual.make_mut();
    vis.clip_radii = A{2, 4, 6, 8};
    vis.continuous_corners = cases[k].continuous;
    node(card, {10, y, 100, 80}, cases[k].fill);
  }
  run();
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].name);
    const float y = 2 * (10 + 90.0f * float(k));
    const Instance& r = record_of(cases[k].fill);
    EXPECT_EQ(r.clip, (A{20, y, 220, y + 160}));
    EXPECT_EQ(r.fade[3], pack_clip_radii({20, y, 220, y + 160}, cases[k].want));
  }
}

TEST_F(CornerSettings, ContinuousCornersGoNegativeInTheNodesRecordsAndBackdropSlot) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});
  const uint32_t card = node(root, {10, 10, 100, 80}, blue, 8);
  VisualCold& vis = rt.nodes[card].visual.make_mut();
  vis.continuous_corners = true;
  vis.backdrop_blur = 10;
  const uint32_t plain = node(root, {120, 10, 60, 60}, red, 8);
  (void)plain;
  run();
  EXPECT_EQ(record_of(blue).radii, (A{-16, -16, -16, -16}));
  EXPECT_EQ(record_of(red).radii, (A{16, 16, 16, 16}));
  size_t slots = 0;
  for (const Instance& in : rt.paint_state.paint) {
    if (in.kind() != kBackdropBlur) continue;
    ++slots;
    EXPECT_EQ(in.radii, (A{-16, -16, -16, -16}));
  }
  EXPECT_EQ(slots, 1u);
}

}  // namespace
}  // namespace quon::runtime::paint
