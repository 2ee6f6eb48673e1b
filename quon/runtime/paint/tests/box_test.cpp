// The box phase on real nodes: the record stack of shadows, fill, gradients, overlay, ring,
// dashes and inset shadows, and the focus ring or outline after it; printed lists are compared
// with goldens.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "quon/element/effect.h"
#include "quon/element/focus.h"
#include "quon/instrument/budget.h"
#include "quon/media/video.h"
#include "quon/motion/ids.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

using A = std::array<float, 4>;

class BoxPhase : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill, float radius = 0,
                float opacity = 1, std::string key = "") {
    const uint32_t i =
        add(key.empty() ? "n" + std::to_string(rt.nodes.size()) : std::move(key), parent);
    Node& n = rt.nodes[i];
    n.id += first_id;
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    n.fill = fill;
    n.radii = {radius, radius, radius, radius};
    quon::motion::InsertSpec spec;
    if (parent) spec.parent = rt.nodes[*parent].id;
    spec.rect = r;
    spec.radii = n.radii;
    spec.opacity = opacity;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  VisualCold& visual(uint32_t i) { return rt.nodes[i].visual.make_mut(); }
  FocusSpec& focus(uint32_t i) { return rt.nodes[i].focus_spec.make_mut(); }
  void amount(uint32_t i, quon::motion::PropId p, float value) {
    rt.scene.set_prop<float>(rt.nodes[i].id, p, *quon::motion::prop::category(p), value);
  }
  static Shadow shadow(float x, float y, float blur, float spread, Color c, bool inset = false) {
    Shadow s;
    s.x = x;
    s.y = y;
    s.blur = blur;
    s.spread = spread;
    s.color = c;
    s.inset = inset;
    return s;
  }
  std::string run() {
    rt.scene.present();
    PaintBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
    return print(rt.paint_state.paint);
  }
  // The records of kind k.
  std::vector<Instance> of(uint8_t k) const {
    std::vector<Instance> out;
    for (const Instance& in : rt.paint_state.paint)
      if (in.kind() == k) out.push_back(in);
    return out;
  }
  const Color white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1}, none{0, 0, 0, 0};
  const Color shade{0, 0, 0, 0.3f};
  uint64_t first_id = 0;  // added to the ids of the nodes made next
};

TEST_F(BoxPhase, FillHoverAndBorderAreOneRecord) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  const uint32_t b = node(root, {10, 10, 100, 40}, white, 6);
  rt.nodes[b].hover_fill = {0, 0, 0, 0.2f};
  rt.nodes[b].border_width = 1;
  rt.nodes[b].border_color = blue;
  amount(b, quon::motion::prop::HOVER, 0.5f);
  run();
  ASSERT_EQ(rt.paint_state.paint.size(), 1u);
  const Instance& r = rt.paint_state.paint[0];
  EXPECT_EQ(r.rect, (A{20, 20, 200, 80}));
  EXPECT_EQ(r.radii, (A{12, 12, 12, 12}));
  EXPECT_NEAR(r.fill[0], 0.9f, 1e-6);
  EXPECT_FLOAT_EQ(r.fill[3], 1);
  EXPECT_EQ(r.border, (A{0, 0, 1, 1}));
  EXPECT_EQ(r.params, (A{2, 0, 0, 1}));  // 1 pt at scale 2
}

TEST_F(BoxPhase, StaticPressColourLiesOverTheHoverColour) {
  // White under a 20 % black hover at half hover and a 50 % red press at half press: hover
  // d = 0.1, then press d = 0.25 over it, then the fill under both.
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  const uint32_t b = node(root, {10, 10, 100, 40}, white, 6);
  rt.nodes[b].hover_fill = {0, 0, 0, 0.2f};
  visual(b).press_fill = {1, 0, 0, 0.5f};
  amount(b, quon::motion::prop::HOVER, 0.5f);
  amount(b, quon::motion::prop::PRESS, 0.5f);
  run();
  ASSERT_EQ(rt.paint_state.paint.size(), 1u);
  const Instance& r = rt.paint_state.paint[0];
  const float v_a = 0.25f + 0.1f * 0.75f;  // the overlay's alpha
  EXPECT_NEAR(r.fill[0], 0.25f + (1 - v_a), 1e-6);
  EXPECT_NEAR(r.fill[1], 1 - v_a, 1e-6);
  EXPECT_FLOAT_EQ(r.fill[3], 1);

  // Not pressed: the press colour shows nothing.
  amount(b, quon::motion::prop::PRESS, 0);
  run();
  ASSERT_EQ(rt.paint_state.paint.size(), 1u);
  EXPECT_NEAR(rt.paint_state.paint[0].fill[0], 0.9f, 1e-6);
  EXPECT_NEAR(rt.paint_state.paint[0].fill[1], 0.9f, 1e-6);
}

TEST_F(BoxPhase, BoxStacksPrinted) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  // A panel: an opaque fill over a large banded shadow and a hard offset one, a border with its
  // own bottom colour and an inset shadow.
  const uint32_t panel = node(root, {20, 20, 200, 150}, white, 10);
  visual(panel).shadows = {shadow(0, 6, 24, 0, shade), shadow(0, 2, 0, 0, shade),
                           shadow(0, 1, 3, 1, {0, 0, 0, 0.4f}, true)};
  visual(panel).border_color_alt = Color{0, 0, 0, 0.5f};
  rt.nodes[panel].border_width = 1;
  rt.nodes[panel].border_color = {0, 0, 0, 0.1f};
  // A hovered card with a vertical gradient: fill, gradient, then overlay and ring.
  const uint32_t card = node(root, {240, 20, 140, 80}, {0.9f, 0.9f, 1, 1}, 8);
  visual(card).gradient =
      std::make_unique<ColorPair>(ColorPair{{1, 1, 1, 0.6f}, {0, 0, 0.5f, 0.6f}});
  rt.nodes[card].hover_fill = {0, 0, 0, 0.25f};
  rt.nodes[card].border_width = 2;
  rt.nodes[card].border_color = blue;
  amount(card, quon::motion::prop::HOVER, 1);
  // A transparent frame whose ring is split around its empty middle.
  const uint32_t frame = node(root, {20, 190, 150, 100}, none, 8);
  rt.nodes[frame].border_width = 1;
  rt.nodes[frame].border_color = red;
  // A dashed border running from red at the top to blue at the bottom, over a translucent fill.
  const uint32_t dashed = node(root, {240, 190, 140, 90}, {1, 1, 0, 0.5f}, 4);
  visual(dashed).dash = Dash{6, 3};
  visual(dashed).border_color_alt = blue;
  rt.nodes[dashed].border_width = 2;
  rt.nodes[dashed].border_color = red;
  expect_golden("box_stacks", run());

  const auto bands = of(kShadow);
  ASSERT_EQ(bands.size(), 4u);  // the 24 pt shadow under the opaque panel
  EXPECT_LT(bands[0].uv[2], 0);
  const auto insets = of(kInsetShadow);
  ASSERT_EQ(insets.size(), 1u);
  EXPECT_EQ(insets[0].params, (A{2, 3, 3, 1}));
  ASSERT_EQ(of(kGradient).size(), 2u);  // the panel's ring with a bottom, the card's gradient
  ASSERT_EQ(of(kDashedBorder).size(), 1u);
  EXPECT_EQ(of(kDashedBorder)[0].uv, (A{12, 6, 0, 0}));
}

TEST_F(BoxPhase, DashPhaseShiftsTheDashesInPixels) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  const uint32_t dashed = node(root, {20, 20, 100, 50}, none, 4);
  visual(dashed).dash = Dash{6, 3};
  visual(dashed).dash_phase = 2.5f;
  rt.nodes[dashed].border_width = 1;
  rt.nodes[dashed].border_color = red;
  run();
  ASSERT_EQ(of(kDashedBorder).size(), 1u);
  EXPECT_EQ(of(kDashedBorder)[0].uv, (A{12, 6, 5, 0}));
}

TEST_F(BoxPhase, TranslucentOpaqueElementKeepsItsShadowClearOfItsBox) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  // A translucent leaf carries its opacity in its own records.
  const uint32_t card = node(root, {50, 50, 200, 150}, white, 12, 0.5f);
  visual(card).shadows = {shadow(0, 4, 10, 0, shade), shadow(0, 0, 0, 0, shade)};
  run();
  const auto s = of(kShadow);
  ASSERT_EQ(s.size(), 1u);                   // the second shadow shows nothing
  EXPECT_EQ(s[0].uv, (A{0, -8, 400, 300}));  // the hole, relative to the shadow's box
  EXPECT_EQ(s[0].radii[3], 24);
  EXPECT_FLOAT_EQ(s[0].fill[3], 0.15f);
  // With continuous corners the hole's corner is continuous too.
  visual(card).continuous_corners = true;
  run();
  ASSERT_EQ(of(kShadow).size(), 1u);
  EXPECT_EQ(of(kShadow)[0].radii[3], -24);
}

TEST_F(BoxPhase, EffectSlotLiesBetweenInsetShadowsAndRing) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  const uint32_t card = node(root, {10, 10, 100, 40}, white, 6);
  visual(card).shadows = {shadow(0, 1, 2, 0, shade, true)};
  visual(card).outline = Outline{{0, 0, 1, 1}, 1, 1};
  visual(card).effect = el::effect::EffectSlot::with(6, {1, 2, 3, 4}, true);
  run();
  std::vector<uint8_t> kinds;
  for (const Instance& in : rt.paint_state.paint)
    kinds.push_back(in.kind());
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kRoundedRect, kInsetShadow, kEffectSlot, kRoundedRect}));
  const Instance& e = rt.paint_state.paint[2];
  EXPECT_EQ(e.rect, (A{20, 20, 200, 80}));
  EXPECT_EQ(e.radii, (A{12, 12, 12, 12}));
  EXPECT_EQ(e.params, (A{1, 12, 12, 2}));  // backdrop, kind, reach in pixels, scale
  EXPECT_EQ(e.uv, (A{1, 2, 3, 4}));
  EXPECT_EQ(e.fade, rt.paint_state.paint[0].fade);
}

TEST_F(BoxPhase, TranslucentEffectRunsInItsOwnScopeWithoutRepeatingTheFades) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  // A parent with a soft top edge gives its children fade words.
  visual(root).clip_fade = ClipFade{1, {0, 12, 0, 0}};
  const uint32_t card = node(root, {10, 10, 100, 40}, white, 6, 0.5f);
  visual(card).effect = el::effect::EffectSlot::with(2, {}, false);
  const std::string printed = run();
  std::vector<uint8_t> kinds;
  for (const Instance& in : rt.paint_state.paint)
    kinds.push_back(in.kind());
  ASSERT_EQ(kinds, (std::vector<uint8_t>{kRoundedRect, kLayerBegin, kEffectSlot, kLayerEnd}));
  EXPECT_NE(rt.paint_state.paint[0].fade, (std::array<uint32_t, 4>{}));
  EXPECT_EQ(rt.paint_state.paint[1].fade, rt.paint_state.paint[0].fade);  // the scope carries them
  EXPECT_FLOAT_EQ(rt.paint_state.paint[1].fill[3], 0.5f);
  EXPECT_EQ(rt.paint_state.paint[2].fade, (std::array<uint32_t, 4>{}));
  EXPECT_EQ(rt.paint_state.paint[3].fade, (std::array<uint32_t, 4>{}));
  EXPECT_EQ(rt.paint_state.paint[2].clip, kNoClip);
  expect_golden("effect_in_scope", printed);
}

class FocusRings : public BoxPhase {
 protected:
  void SetUp() override {
    root = node(std::nullopt, {0, 0, 400, 300}, none, 0, 1, "root");
    button = node(root, {20, 20, 120, 40}, white, 8, 1, "root/button");
    focus(button).focusable = true;
    input::own(rt).focus = "root/button";
    input::own(rt).focus_visible = true;
  }
  std::vector<Instance> rings() const {
    std::vector<Instance> out;
    for (const Instance& in : rt.paint_state.paint)
      if (in.kind() == kRoundedRect && in.fill == A{} && in.border[3] > 0) out.push_back(in);
    return out;
  }
  uint32_t root = 0, button = 0;
};

TEST_F(FocusRings, DefaultRingAroundTheKeyboardFocusedElement) {
  struct Case {
    const char* name;
    bool visible;
    bool dark;
    size_t rings;
  };
  for (const Case& c : {Case{"light", true, false, 1}, Case{"dark", true, true, 1},
                        Case{"focus given by the pointer", false, false, 0}}) {
    input::own(rt).focus_visible = c.visible;
    rt.dark = c.dark;
    run();
    const auto r = rings();
    ASSERT_EQ(r.size(), c.rings) << c.name;
    if (r.empty()) continue;
    EXPECT_EQ(r[0].rect, (A{34, 34, 252, 92})) << c.name;  // 3 pt out at scale 2
    EXPECT_EQ(r[0].radii, (A{22, 22, 22, 22})) << c.name;
    EXPECT_EQ(r[0].params, (A{6, 0, 0, 1})) << c.name;
    const Color want = rt.host_state.accent[c.dark ? 3 : 2];
    EXPECT_FLOAT_EQ(r[0].border[2], want.b * 0.5f) << c.name;
    EXPECT_FLOAT_EQ(r[0].border[3], 0.5f) << c.name;
  }
}

TEST_F(FocusRings, ElementsThatShowTheirOwnFocusGetNoDefaultRing) {
  enum Shows { Highlight, TextInput, OptedOut, OwnRing, ListboxItem, PlainGroupItem };
  struct Case {
    const char* name;
    Shows shows;
    size_t rings;
  };
  const Case cases[] = {
      {"a focus highlight", Highlight, 0},
      {"a text input", TextInput, 0},
      {"an opted-out element", OptedOut, 0},
      {"its own ring instead", OwnRing, 1},
      {"an item of a listbox that groups focus", ListboxItem, 0},
      {"an item of a plain focus group", PlainGroupItem, 1},
  };
  for (const Case& c : cases) {
    rt.nodes.clear();
    SetUp();
    switch (c.shows) {
      case Highlight:
        focus(button).highlight = Color{0, 0, 1, 0.2f};
        break;
      case TextInput:
        rt.nodes[button].input.emplace();
        break;
      case OptedOut:
        focus(button).no_focus_ring = true;
        break;
      case OwnRing:
        focus(button).ring = FocusRing{{1, 0, 0, 1}, 2, 1};
        break;
      case ListboxItem:
        focus(root).group = true;
        rt.nodes[root].role = "listbox";
        break;
      case PlainGroupItem:
        focus(root).group = true;
        break;
    }
    run();
    EXPECT_EQ(rings().size(), c.rings) << c.name;
  }
}

TEST_F(FocusRings, OwnRingAndOutlinePrinted) {
  // The button's own ring, 2 pt wide and 1 pt out, and corners grown with their signs.
  focus(button).ring = FocusRing{{1, 0, 0, 1}, 2, 1};
  // A non-focusable child with a ring inside the focused button draws it too.
  const uint32_t inner = node(button, {10, 10, 40, 20}, none, 0);
  focus(inner).ring = FocusRing{{0, 1, 0, 1}, 1, 0};
  // An outline on an element without focus.
  const uint32_t other = node(root, {200, 20, 100, 40}, white, 4);
  visual(other).outline = Outline{{0, 0, 0, 0.8f}, 1, 2};
  // Zero width or alpha: nothing.
  const uint32_t faint = node(root, {200, 100, 100, 40}, white, 4);
  visual(faint).outline = Outline{{0, 0, 0, 0}, 1, 2};
  expect_golden("focus_rings", run());
  EXPECT_EQ(rings().size(), 3u);
}

TEST_F(BoxPhase, AMaterialTheWindowDoesNotDrawShowsTheAppearancesFallbackFill) {
  struct Case {
    bool dark;
    Color fill;
    A want;  // the box record's fill, premultiplied
  };
  const Case cases[] = {
      {false, none, {0.96f * 0.94f, 0.96f * 0.94f, 0.97f * 0.94f, 0.94f}},
      {true, none, {0.16f * 0.94f, 0.16f * 0.94f, 0.17f * 0.94f, 0.94f}},
      // An own fill wins over the fallback.
      {true, red, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark);
    rt.nodes.clear();
    rt.dark = c.dark;
    first_id += 10;
    const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
    const uint32_t panel = node(root, {20, 20, 200, 100}, c.fill, 8);
    cold(panel).material = 3;
    run();
    const auto boxes = of(kRoundedRect);
    ASSERT_EQ(boxes.size(), 1u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(boxes[0].fill[i], c.want[i], 1e-6f);
    // The draw is recorded all the same; the window decides whether it shows it.
    ASSERT_EQ(rt.paint_state.material_draws.size(), 1u);
    const auto& d = rt.paint_state.material_draws[0];
    EXPECT_EQ(d.legacy, 3);
    EXPECT_EQ((A{d.x, d.y, d.width, d.height}), (A{40, 40, 400, 200}));
    EXPECT_EQ(rt.paint_state.material_draws[0].radius, 16);
  }
}

TEST_F(BoxPhase, ANativeMaterialReplacesTheFillAndKeepsItsShadowsClear) {
  paint::own(rt).materials_native = true;
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, none);
  const uint32_t panel = node(root, {20, 20, 200, 100}, white, 8);
  cold(panel).material = 1;
  visual(panel).shadows = {shadow(0, 4, 12, 0, shade)};
  visual(panel).continuous_corners = true;
  run();
  EXPECT_EQ(of(kRoundedRect).size(), 0u);
  const auto shadows = of(kShadow);
  ASSERT_EQ(shadows.size(), 1u);
  // The clear hole is the panel's box, with the material's radius, negative for continuous
  // corners.
  EXPECT_EQ(shadows[0].uv, (A{0, -8, 400, 200}));
  EXPECT_EQ(shadows[0].radii[3], -16);
  ASSERT_EQ(rt.paint_state.material_draws.size(), 1u);
  EXPECT_EQ(rt.paint_state.material_draws[0].continuous, 1);
}

TEST_F(BoxPhase, AtMostFourMaterialsAFrameAndNoneForUnseenElements) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 300}, none);
  for (int i = 0; i < 5; ++i)
    cold(node(root, {10 + 100.0f * i, 10, 80, 80}, none)).material = uint8_t(i);
  cold(node(root, {10, 150, 80, 80}, none, 0, 0.0005f)).material = 9;  // not visible
  cold(node(root, {10, 900, 80, 80}, none)).material = 9;              // off screen
  run();
  ASSERT_EQ(rt.paint_state.material_draws.size(), 4u);
  for (uint8_t i = 0; i < 4; ++i)
    EXPECT_EQ(rt.paint_state.material_draws[i].legacy, i);
}

TEST_F(BoxPhase, ABuildAddsItsTimeToThePaintPhaseOnlyWhileTheTrackerCaptures) {
  namespace ti = instrument;
  ti::PhaseSlot& slot = ti::phases_slot();
  slot = {};
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, white);
  node(root, {20, 20, 200, 100}, red);
  run();
  EXPECT_EQ(slot.ms, ti::Phases{});
  slot.capturing = true;
  run();
  slot.capturing = false;
  EXPECT_GT(slot.ms[ti::kPaint], 0);
  for (uint8_t phase : {ti::kView, ti::kCommit, ti::kLayout, ti::kApply})
    EXPECT_EQ(slot.ms[phase], 0) << int(phase);
}

class Videos : public BoxPhase {
 protected:
  void SetUp() override {
    root = node(std::nullopt, {0, 0, 400, 300}, none);
    // A medium that cannot be opened: the video fails on its first pull.
    video = media::video::make(quon::media::MediaSource::file("/nonexistent/clip.mp4"));
    surface = std::make_shared<quon::media::NativeSurfaceState>(video);
  }
  // An element showing the surface, with a hover colour laid over it.
  uint32_t screen(float opacity = 1) {
    const uint32_t i = node(root, {10, 10, 160, 90}, blue, 4, opacity);
    visual(i).native_surface = NativeSurface{surface, {0x34, 0x12, 2, 7}};
    rt.nodes[i].hover_fill = {1, 1, 1, 0.5f};
    amount(i, quon::motion::prop::HOVER, 1);
    return i;
  }
  uint64_t generation() {
    std::lock_guard guard(video->state_lock);
    return video->state.generation;
  }
  uint32_t root = 0;
  std::shared_ptr<media::video::Shared> video;
  std::shared_ptr<quon::media::NativeSurfaceState> surface;
};

TEST_F(Videos, TheSurfaceIsDrawnBetweenTheFillAndTheOverlay) {
  screen();
  rt.now = 3.25;
  run();
  ASSERT_EQ(rt.paint_state.surface_draws.size(), 1u);
  const SurfaceDraw& d = rt.paint_state.surface_draws[0];
  // The fill is below the surface, the hover overlay above it.
  ASSERT_EQ(rt.paint_state.paint.size(), 2u);
  EXPECT_EQ(d.position, 1u);
  EXPECT_EQ(rt.paint_state.paint[0].fill, (A{0, 0, 1, 1}));
  EXPECT_EQ(rt.paint_state.paint[1].fill, (A{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(d.rect, (A{20, 20, 320, 180}));
  EXPECT_EQ(d.radii, (A{8, 8, 8, 8}));
  EXPECT_EQ(d.opacity, 1.0f);
  EXPECT_EQ(d.fit, 0x1234);
  EXPECT_EQ(d.fit_mode, 2);
  EXPECT_EQ(d.mode, 7);
  EXPECT_EQ(d.state, surface) << "the draw holds the surface until the frame is drawn";
  // Pulled on the headless clock: the missing medium failed the video, which shows the
  // failure frame and asks for no more.
  const auto shown = surface->current_frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->first->width, 32u);
  EXPECT_EQ(shown->first->frame_serial, ~uint64_t{0});
  EXPECT_EQ(video->snapshot().status, media::video::Snapshot::Status::Failed);
  // The moved signature asks for one more frame; after it nothing moves.
  run();
  EXPECT_FALSE(rt.paint_state.video_running);
}

TEST_F(Videos, TheSignatureFoldsTheGenerationAndTheSurface) {
  screen();
  run();
  const uint64_t failed = rt.paint_state.video_signature;
  run();
  EXPECT_EQ(rt.paint_state.video_signature, failed) << "nothing new";
  media::video::set_muted(*video, true);
  run();
  EXPECT_NE(rt.paint_state.video_signature, failed) << "a published change";
  // The fold: signature + rotr((generation ^ rotr(identity, 32)) * K, 33).
  const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(surface.get()));
  const uint64_t mixed = generation() ^ std::rotr(id, 32);
  EXPECT_EQ(rt.paint_state.video_signature, std::rotr(mixed * 0x9E3779B97F4A7C15ull, 33));
}

TEST_F(Videos, AnUndrawnVideoIsFoldedInWithoutBeingPulled) {
  screen(0.0005f);
  run();
  EXPECT_TRUE(rt.paint_state.surface_draws.empty());
  EXPECT_TRUE(rt.paint_state.paint.empty());
  EXPECT_FALSE(surface->current_frame()) << "not pulled";
  EXPECT_EQ(rt.paint_state.video_signature, media::video::fold(0, generation(), *surface));
  const uint64_t hidden = rt.paint_state.video_signature;
  // The video changes while nobody draws it.
  media::video::set_looping(*video, true);
  run();
  EXPECT_NE(rt.paint_state.video_signature, hidden);
  EXPECT_FALSE(surface->current_frame());
}

TEST_F(Videos, ASurfaceWithoutAVideoIsDrawnButNotPulled) {
  surface->set_video(nullptr);
  screen();
  run();
  EXPECT_EQ(rt.paint_state.surface_draws.size(), 1u);
  EXPECT_FALSE(surface->current_frame());
  EXPECT_EQ(rt.paint_state.video_signature, 0u);
  EXPECT_FALSE(rt.paint_state.video_running);
}

TEST_F(Videos, ATranslucentLayerGrowsOverTheSurfaceItHolds) {
  const uint32_t group = node(root, {0, 0, 100, 100}, none, 0, 0.5f);
  visual(group).shadows = {shadow(0, 0, 0, 1, shade)};
  node(group, {20, 20, 30, 30}, red);
  const uint32_t v = node(group, {40, 40, 300, 100}, blue);
  visual(v).native_surface = NativeSurface{surface, {}};
  run();
  ASSERT_EQ(rt.paint_state.surface_draws.size(), 1u);
  ASSERT_FALSE(rt.paint_state.paint.empty());
  ASSERT_EQ(rt.paint_state.paint[0].kind(), kLayerBegin);
  // The layer reaches over the video's box (device pixels), cut by nothing here.
  EXPECT_GE(rt.paint_state.paint[0].rect[0] + rt.paint_state.paint[0].rect[2], 680.0f);
  EXPECT_GE(rt.paint_state.paint[0].rect[1] + rt.paint_state.paint[0].rect[3], 280.0f);
  EXPECT_FLOAT_EQ(rt.paint_state.surface_draws[0].opacity, 1.0f);
}

}  // namespace
}  // namespace quon::runtime::paint
