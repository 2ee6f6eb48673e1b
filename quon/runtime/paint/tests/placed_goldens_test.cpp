// Printed paint lists of placements that move a node away from its parent's place: a pop-up
// anchored under a zoomed panel, sticky headers held at their sections' limits and a travelling
// node drawn above both its old and its new parent.
#include <gtest/gtest.h>

#include <bit>

#include "quon/runtime/anchor.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace placed_goldens_test {
namespace {

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1}, kBlue{0.2f, 0.4f, 0.9f, 1}, kRed{0.9f, 0.2f, 0.2f, 1},
    kGreen{0.2f, 0.7f, 0.3f, 1};

class PlacedGoldens : public testing::TableTest {
 protected:
  void run() {
    build_child_order(rt);
    rt.scene.present();
    FillBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
};

TEST_F(PlacedGoldens, APopUpAnchoredUnderAZoomedPanel) {
  const uint32_t root = placed(std::nullopt, {0, 0, 400, 300}, kGrey);
  const uint32_t panel = placed(root, {0, 0, 400, 300}, kBlue);
  rt.nodes[panel].zoom = 0.5f;
  const uint32_t button = placed(panel, {100, 50, 80, 30}, kRed);
  const uint32_t pop = placed(root, {0, 200, 120, 60}, kGreen);
  rt.nodes[button].flight = "button";
  AnchorSpec a;
  a.key = "button";
  a.side = anchor::kBelow;
  a.align = anchor::kCenter;
  a.gap = 4;
  cold(pop).anchor = a;
  run();
  // The panel halved about its centre puts the button at (150, 100) 40 x 15; the pop-up, half
  // its size, hangs 2 points below it, centred.
  expect_golden("anchored_zoomed_popup", print(rt.paint_state.paint));
  EXPECT_EQ(rt.paint_state.presented_rects[pop], (std::array<float, 4>{140, 117, 60, 30}));
}

TEST_F(PlacedGoldens, StickyHeadersHeldAtTheirSectionsLimits) {
  const uint32_t root = placed(std::nullopt, {0, 0, 400, 600}, kGrey);
  const uint32_t view = placed(root, {0, 100, 400, 200});
  cold(view).scroll_viewport = 0;
  cold(view).scroll_mode = element::ScrollAxes::Vertical;
  // Two sections, each with a 30-point header that sticks to the viewport's top.
  const uint32_t first = placed(view, {0, 100, 400, 150}, kBlue);
  const uint32_t first_header = placed(first, {0, 100, 400, 30}, kRed);
  const uint32_t second = placed(view, {0, 250, 400, 300}, kBlue);
  const uint32_t second_header = placed(second, {0, 250, 400, 30}, kGreen);
  for (const uint32_t h : {first_header, second_header})
    rt.nodes[h].sticky = {std::bit_cast<uint32_t>(0.0f), 0, scroll::sticky::Mode::Top};
  paint::own(rt).any_sticky = true;
  struct Case {
    double offset;
    float first_shift, second_shift;
  };
  // At 140 points the first section ends 10 points below the viewport's top: its header is held
  // at the section's bottom; the second is not reached yet. At 260 the first header is still
  // held at its section's bottom, now out of sight, and the second is pinned to the top.
  const Case cases[] = {{140, 120, 0}, {260, 120, 110}};
  for (const Case& c : cases) {
    scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = c.offset;
    scroll::own(rt).scrolls[rt.nodes[view].id].max_y = 350;
    run();
    EXPECT_EQ(rt.paint_state.sticky_shifts[first_header], c.first_shift) << c.offset;
    EXPECT_EQ(rt.paint_state.sticky_shifts[second_header], c.second_shift) << c.offset;
    expect_golden("sticky_headers_" + std::to_string(int(c.offset)), print(rt.paint_state.paint));
  }
}

TEST_F(PlacedGoldens, ATravellingNodeIsDrawnAboveItsOldAndNewParents) {
  const uint32_t root = placed(std::nullopt, {0, 0, 400, 300}, kGrey);
  placed(root, {20, 20, 160, 200}, kBlue);                           // the old parent, drawn first
  const uint32_t target = placed(root, {220, 20, 160, 200}, kBlue);  // the new one
  const uint32_t moving = placed(target, {240, 40, 60, 40}, kRed);
  placed(target, {240, 100, 60, 40}, kGreen);  // its sibling, painted after it in the tree
  // It moves from the old parent to the new one after a commit, so its flight defers it to
  // the end of the paint order.
  paint::own(rt).travel_list = {{rt.nodes[moving].id, {140, 40, 60, 40}}};
  settle::own(rt).flying = {{rt.nodes[moving].id, rt.nodes[moving].key_path}};
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    paint::own(rt).paint_index[rt.nodes[i].id] = i;
  run();
  expect_golden("travelling_above_parents", print(rt.paint_state.paint));
  ASSERT_FALSE(rt.paint_state.paint.empty());
  // Last of all: above the old parent, the new parent and the new parent's other child.
  EXPECT_EQ(rt.paint_state.paint.back().fill, (std::array<float, 4>{kRed.r, kRed.g, kRed.b, 1}));
}

}  // namespace
}  // namespace placed_goldens_test
}  // namespace quon::runtime::paint
