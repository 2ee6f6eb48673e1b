// Box stacks drawn through the renderer on the built-in backend and compared with committed
// pictures; a banded shadow under an opaque panel draws exactly what the whole shadow draws.
#include <gtest/gtest.h>

#include "quon/element/focus.h"
#include "quon/motion/ids.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/bands.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/shadow_paint.h"
#include "quon/runtime/paint/tests/paper.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

class BoxRender : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill, float radius) {
    const uint32_t i = add("n" + std::to_string(rt.nodes.size()), parent);
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    n.fill = fill;
    n.radii = {radius, radius, radius, radius};
    quon::motion::InsertSpec spec;
    if (parent) spec.parent = rt.nodes[*parent].id;
    spec.rect = r;
    spec.radii = n.radii;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  static Shadow shadow(float y, float blur, float spread, Color c, bool inset = false) {
    Shadow s;
    s.y = y;
    s.blur = blur;
    s.spread = spread;
    s.color = c;
    s.inset = inset;
    return s;
  }
  render::testing::RenderContext gpu;
};

TEST_F(BoxRender, BoxStacksDrawnThroughTheRenderer) {
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0}, 0);
  const uint32_t panel = node(root, {14, 14, 100, 70}, {1, 1, 1, 1}, 8);
  VisualCold& pv = rt.nodes[panel].visual.make_mut();
  pv.shadows = {shadow(4, 14, 0, {0, 0, 0, 0.35f}), shadow(1, 3, 1, {0, 0, 0, 0.5f}, true)};
  pv.border_color_alt = Color{0, 0, 0, 0.6f};
  rt.nodes[panel].border_width = 1;
  rt.nodes[panel].border_color = {0, 0, 0, 0.15f};
  const uint32_t card = node(root, {128, 14, 58, 70}, {0.8f, 0.85f, 1, 1}, 6);
  rt.nodes[card].visual.make_mut().gradient =
      std::make_unique<ColorPair>(ColorPair{{1, 1, 1, 0.7f}, {0.1f, 0.2f, 0.8f, 0.7f}});
  rt.nodes[card].border_width = 1.5f;
  rt.nodes[card].border_color = {0.1f, 0.2f, 0.8f, 1};
  const uint32_t frame = node(root, {14, 96, 80, 40}, {0, 0, 0, 0}, 6);
  rt.nodes[frame].border_width = 1;
  rt.nodes[frame].border_color = {0.9f, 0.2f, 0.1f, 1};
  const uint32_t dashed = node(root, {108, 96, 78, 40}, {1, 0.9f, 0.4f, 1}, 4);
  rt.nodes[dashed].visual.make_mut().dash = Dash{5, 3};
  rt.nodes[dashed].border_width = 1.5f;
  rt.nodes[dashed].border_color = {0.2f, 0.2f, 0.2f, 1};
  rt.nodes[dashed].focus_spec.make_mut().focusable = true;
  rt.nodes[dashed].key_path = "dashed";
  input::own(rt).focus = "dashed";
  input::own(rt).focus_visible = true;
  rt.scene.present();
  PaintBuild(rt).run();
  const auto image = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(image,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "box_stacks_rendered");
}

TEST_F(BoxRender, DashPhasesAndAPressedButtonDrawnThroughTheRenderer) {
  // Three dashed frames whose dashes start 0, 3 and 6 points along the ring (6 on, 3 off), and
  // a button half pressed with its own press colour.
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0}, 0);
  for (int k = 0; k < 3; ++k) {
    const uint32_t f = node(root, {14.0f + 62 * k, 14, 50, 50}, {1, 1, 1, 1}, 4);
    VisualCold& v = rt.nodes[f].visual.make_mut();
    v.dash = Dash{6, 3};
    v.dash_phase = 3.0f * k;
    rt.nodes[f].border_width = 2;
    rt.nodes[f].border_color = {0.1f, 0.2f, 0.8f, 1};
  }
  const uint32_t button = node(root, {14, 84, 172, 50}, {0.95f, 0.95f, 1, 1}, 10);
  rt.nodes[button].visual.make_mut().press_fill = {0.1f, 0.2f, 0.8f, 0.6f};
  rt.scene.set_prop<float>(rt.nodes[button].id, quon::motion::prop::PRESS,
                           *quon::motion::prop::category(quon::motion::prop::PRESS), 0.5f);
  rt.scene.present();
  PaintBuild(rt).run();
  const auto image = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(image,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "dash_phase_press_rendered");
}

TEST_F(BoxRender, ManyStopGradientsAndRingsDrawnThroughTheRenderer) {
  // A radial gradient of six stops off centre in a rounded box, an angled one of seven stops,
  // a hover overlay over a gradient, an element's own focus ring with an offset and an outline
  // around continuous corners.
  const uint32_t root = node(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0}, 0);
  auto stops = [](std::initializer_list<float> at) {
    const Color palette[] = {{0.9f, 0.1f, 0.1f, 1}, {1, 0.6f, 0, 1},    {1, 1, 0.2f, 1},
                             {0.1f, 0.7f, 0.2f, 1}, {0.1f, 0.3f, 1, 1}, {0.5f, 0.1f, 0.8f, 1},
                             {0.1f, 0.1f, 0.1f, 1}};
    std::vector<GradientStop> out;
    for (float t : at)
      out.push_back({t, palette[out.size()]});
    return out;
  };
  const uint32_t radial = node(root, {10, 10, 86, 70}, {0, 0, 0, 0}, 14);
  rt.nodes[radial].visual.make_mut().gradient_stops = std::make_unique<Gradient>(
      Gradient{stops({0, 0.2f, 0.4f, 0.6f, 0.8f, 1}), {0, {0.35f, 0.4f, 50, 40}}});
  const uint32_t angled = node(root, {104, 10, 86, 70}, {0, 0, 0, 0}, 6);
  rt.nodes[angled].visual.make_mut().gradient_stops = std::make_unique<Gradient>(
      Gradient{stops({0, 0.15f, 0.3f, 0.5f, 0.7f, 0.85f, 1}), {GradientKind::kLinear, {1.1f}}});
  const uint32_t hovered = node(root, {10, 92, 56, 46}, {0, 0, 0, 0}, 8);
  rt.nodes[hovered].visual.make_mut().gradient =
      std::make_unique<ColorPair>(ColorPair{{0.2f, 0.8f, 0.9f, 1}, {0.1f, 0.2f, 0.6f, 1}});
  rt.nodes[hovered].hover_fill = {1, 1, 1, 0.6f};
  rt.scene.set_prop<float>(rt.nodes[hovered].id, quon::motion::prop::HOVER,
                           *quon::motion::prop::category(quon::motion::prop::HOVER), 1);
  const uint32_t ringed = node(root, {80, 96, 44, 38}, {1, 1, 1, 1}, 6);
  FocusSpec& f = rt.nodes[ringed].focus_spec.make_mut();
  f.focusable = true;
  f.ring = FocusRing{{0.9f, 0.3f, 0.1f, 1}, 2, 2};
  rt.nodes[ringed].key_path = "ringed";
  input::own(rt).focus = "ringed";
  input::own(rt).focus_visible = true;
  const uint32_t outlined = node(root, {140, 96, 48, 40}, {0.95f, 0.95f, 1, 1}, 10);
  VisualCold& ov = rt.nodes[outlined].visual.make_mut();
  ov.continuous_corners = true;
  ov.outline = Outline{{0.1f, 0.2f, 0.8f, 1}, 1.5f, 1};
  rt.scene.present();
  PaintBuild(rt).run();
  const auto image = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(image,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "gradients_rings_rendered");
}

TEST_F(BoxRender, BandedShadowDrawsWhatTheWholeShadowDraws) {
  shadow_paint::ShadowBox b;
  b.rect = {60, 50, 280, 200};
  b.radii = b.signed_radii = {16, 16, 16, 16};
  b.scale = 2;
  b.blur_scale = 2;
  b.clip = kNoClip;
  b.opaque_cover = true;
  std::vector<Instance> banded;
  shadow_paint::push_shadow(banded, shadow(6, 12, 2, {0, 0, 0.2f, 0.5f}), {0, 0, 0.2f, 0.5f}, b);
  ASSERT_EQ(banded.size(), 4u);
  std::vector<Instance> whole = banded;
  whole.resize(1);
  whole[0].uv = {};
  // The opaque panel over both.
  Instance panel = whole[0];
  panel.rect = b.rect;
  panel.radii = b.radii;
  panel.fill = {1, 1, 1, 1};
  panel.params = {0, float(kRoundedRect), 0, 1};
  panel.uv = {};
  banded.push_back(panel);
  whole.push_back(panel);
  const auto a = gpu.render(banded, 400, 300, kPaper);
  const auto w = gpu.render(whole, 400, 300, kPaper);
  ASSERT_EQ(a.rgba.size(), w.rgba.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    differing += std::abs(int(a.rgba[i]) - int(w.rgba[i])) > 1;
  EXPECT_EQ(differing, 0u);
}

TEST_F(BoxRender, BandedRingDrawsWhatTheWholeRingDraws) {
  struct Case {
    const char* name;
    std::array<float, 4> radii;
    float width;
  };
  const Case cases[] = {
      {"round corners", {16, 16, 16, 16}, 4},
      {"continuous corners", {-12, -12, -12, -12}, 3},
      {"mixed corners", {20, 0, -8, 4}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance ring;
    ring.rect = {40, 30, 320, 240};
    ring.radii = c.radii;
    ring.border = {0.1f, 0.2f, 0.7f, 0.9f};
    ring.params = {c.width, float(kRoundedRect), 0, 1};
    ring.clip = kNoClip;
    std::vector<Instance> banded;
    bands::push_ring(banded, ring);
    ASSERT_EQ(banded.size(), 4u);
    const auto a = gpu.render(banded, 400, 300, kPaper);
    const auto w = gpu.render(std::vector<Instance>{ring}, 400, 300, kPaper);
    ASSERT_EQ(a.rgba.size(), w.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
      differing += std::abs(int(a.rgba[i]) - int(w.rgba[i])) > 1;
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace quon::runtime::paint
