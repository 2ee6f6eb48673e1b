// Turned, growing, stuck and material boxes drawn through the renderer on the built-in backend
// and compared with a committed picture: a card turned by 15 degrees with its badge turning with
// it, three growing rows (the middle one still growing, its bar cut at its animated bottom), a
// header showing half of its stuck shadow, and a panel whose material the window does not draw.
#include <gtest/gtest.h>

#include <map>

#include "quon/motion/growth.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/paper.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace rows_rendered_test {
namespace {

// The walk with the header's sticky shift fixed by the test.
class Stuck : public PaintBuild {
 public:
  Stuck(Core& rt, uint32_t header, float shift) : PaintBuild(rt), header_(header), shift_(shift) {}

 protected:
  void sticky_shift(Visit& v) override {
    if (v.node == header_) paint::own(rt).sticky_shifts[v.node] = shift_;
  }

 private:
  uint32_t header_;
  float shift_;
};

class RowsRender : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill,
                float radius = 0) {
    return placed(parent, r, fill, radius);
  }
  render::testing::RenderContext gpu;
};

TEST_F(RowsRender, TurnedGrowingStuckAndMaterialBoxes) {
  const Color white{1, 1, 1, 1}, blue{0.1f, 0.35f, 0.9f, 1}, red{0.85f, 0.1f, 0.1f, 1};
  const Color ink{0.15f, 0.15f, 0.2f, 1};
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});

  // The turned card and its badge.
  const uint32_t card = node(root, {20, 20, 70, 44}, blue, 8);
  node(card, {60, 28, 22, 14}, red, 4);
  rt.scene.set_prop<float>(rt.nodes[card].id, quon::motion::prop::ROTATION, 2, 0.2618f);

  // Three rows laid out at the list's top; the middle one has grown 8 of its 20 points.
  const uint32_t list = node(root, {110, 10, 80, 70}, white, 6);
  GrowthSpec spec;
  spec.reveal_rows = true;
  cold(list).growth = spec;
  scroll::Stack& stack = scroll::own(rt).stacks[rt.nodes[list].id];
  stack.lead_inset = 4;
  stack.row_gap = 4;
  const float heights[] = {10, 20, 14}, grown[] = {10, 8, 14};
  for (int i = 0; i < 3; ++i) {
    const uint32_t row = node(list, {114, 10, 72, heights[i]}, {0.78f, 0.8f, 0.86f, 1}, 3);
    node(row, {118, 10, 30, heights[i]}, ink, 2);
    stack.rows.push_back(rt.nodes[row].id);
    quon::motion::GrowTrack t = quon::motion::GrowTrack::make(heights[i], 0);
    t.current = grown[i];
    scroll::own(rt).growth[rt.nodes[row].id] = t;
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    commit::own(rt).id_index[rt.nodes[i].id] = i;

  // A header stuck 4 points from its place: its stuck shadow at half strength.
  const uint32_t header = node(root, {20, 90, 80, 20}, white, 4);
  Shadow stuck;
  stuck.y = 4;
  stuck.blur = 8;
  stuck.color = {0, 0, 0, 0.6f};
  cold(header).stuck_shadows = std::vector<Shadow>{stuck};
  paint::own(rt).any_sticky = true;

  // A panel asking for a material the window does not draw: the light fallback fill.
  const uint32_t panel = node(root, {120, 95, 60, 40}, {0, 0, 0, 0}, 8);
  cold(panel).material = 1;
  rt.dark = false;

  rt.scene.present();
  Stuck(rt, header, 4).run();
  EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  ASSERT_EQ(rt.paint_state.material_draws.size(), 1u);
  const auto image = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(image,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "rows_rendered");
}

}  // namespace
}  // namespace rows_rendered_test
}  // namespace quon::runtime::paint
