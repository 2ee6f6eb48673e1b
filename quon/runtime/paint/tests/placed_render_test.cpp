// Anchored, sticky and lifted nodes drawn through the renderer on the built-in backend and
// compared with a committed picture: a scrolled list whose first header is pushed up by its
// section's end while the second waits below it, a pop-up halved with its anchor's zoomed
// panel, and a lifted badge clipped by its translucent card's rounded corners but not faded
// twice.
#include <gtest/gtest.h>

#include <bit>

#include "quon/render/testing/fixture.h"
#include "quon/runtime/anchor.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/paper.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

class PlacedRender : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill, float radius = 0,
                float opacity = 1) {
    return placed(parent, r, fill, radius, opacity);
  }
  void clips(uint32_t i, float radius) {
    rt.nodes[i].visual.make_mut().clip = Clip{Clip::kRounded, radius};
  }
  render::testing::RenderContext gpu;
};

TEST_F(PlacedRender, AnchoredStickyAndLiftedNodes) {
  const Color white{1, 1, 1, 1}, row{0.78f, 0.8f, 0.86f, 1}, head{0.2f, 0.3f, 0.6f, 1};
  const Color head2{0.55f, 0.25f, 0.5f, 1}, blue{0.1f, 0.35f, 0.9f, 1};
  const Color orange{0.95f, 0.55f, 0.1f, 1}, green{0.1f, 0.6f, 0.3f, 1}, red{0.85f, 0.1f, 0.1f, 1};
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});

  // The list, scrolled by 55 points: section one spans 10..80 and section two 80..200.
  const uint32_t view = node(root, {10, 10, 90, 130}, white, 6);
  clips(view, 6);
  cold(view).scroll_viewport = 0;
  cold(view).scroll_mode = element::ScrollAxes::Vertical;
  scroll::ScrollState st;
  st.offset_y = 55;
  st.max_y = 80;
  scroll::own(rt).scrolls[rt.nodes[view].id] = st;
  for (int sec = 0; sec < 2; ++sec) {
    const float top = sec == 0 ? 10 : 80, height = sec == 0 ? 70 : 120;
    const uint32_t section = node(view, {10, top, 90, height}, {0, 0, 0, 0});
    const uint32_t header = node(section, {10, top, 90, 18}, sec == 0 ? head : head2);
    rt.nodes[header].sticky = {std::bit_cast<uint32_t>(0.0f), 0, scroll::sticky::Mode::Top};
    for (float y = top + 22; y + 20 <= top + height; y += 24)
      node(section, {14, y, 82, 20}, row, 3);
  }
  paint::own(rt).any_sticky = true;

  // A panel at half size with a button; the pop-up under the button is halved with it.
  const uint32_t panel = node(root, {110, 10, 80, 60}, white, 8);
  rt.nodes[panel].zoom = 0.5f;
  const uint32_t button = node(panel, {120, 20, 60, 24}, blue, 6);
  rt.nodes[button].flight = "button";
  const uint32_t pop = node(root, {0, 0, 80, 44}, orange, 8);
  AnchorSpec a;
  a.key = "button";
  a.side = anchor::kBelow;
  a.align = anchor::kCenter;
  a.gap = 6;
  cold(pop).anchor = a;
  node(pop, {8, 8, 64, 10}, white, 3);
  node(pop, {8, 24, 40, 10}, white, 3);

  // The card at 0.6 opacity, rounded by 10; its badge is lifted out of its group layer.
  const uint32_t card = node(root, {110, 84, 80, 56}, green, 10, 0.6f);
  clips(card, 10);
  node(card, {118, 92, 40, 40}, white, 4);
  const uint32_t badge = node(card, {140, 104, 70, 50}, red, 12);
  rt.nodes[badge].raised = true;
  paint::own(rt).any_raised = true;

  // Sticky and anchored children paint over their plain siblings.
  paint::own(rt).layered_children = true;
  build_child_order(rt);
  rt.scene.present();
  PaintBuild(rt).run();
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  // The first header is held by its section's end, the second waits in place.
  const uint32_t header1 = 3, header2 = 3 + 1 + 2 + 1;
  EXPECT_EQ(rt.paint_state.presented_rects[header1][1], 10 + 70 - 55 - 18);
  EXPECT_EQ(rt.paint_state.presented_rects[header2][1], 80 - 55);
  const auto image = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(image,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "anchored_sticky_lifted_rendered");
}

}  // namespace
}  // namespace quon::runtime::paint
