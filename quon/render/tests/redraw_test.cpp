// Redrawing what changed: the reach of records, the frames kept drawables hold, and frames drawn
// into a ring of kept targets, which must equal the same frames drawn whole.
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "quon/render/redraw.h"
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

using redraw::Box;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RecordReach, TheVertexStagesQuadOnePixelWider) {
  struct Case {
    const char* what;
    Instance record;
    std::optional<Box> want;
  };
  auto make = [](float kind, std::array<float, 4> rect, float softness = 0, float turn = 0) {
    Instance r = record(kind);
    r.rect = rect;
    r.params[0] = turn;
    r.params[2] = softness;
    return r;
  };
  const std::vector<Case> cases = {
      // Rounded rectangles grow by 1 + 2 × max(softness, 0.5).
      {"rounded rect", make(0, {10, 20, 30, 5}), Box{7, 17, 43, 28}},
      {"soft rounded rect", make(0, {10, 20, 30, 5}, 2), Box{4, 14, 46, 31}},
      // Shadows by three sigmas and a pixel.
      {"shadow", make(1, {10.5f, 20, 30, 5}, 4), Box{-4, 6, 55, 39}},
      {"glyph", make(2, {10.25f, 20.75f, 8, 8}), Box{9, 19, 20, 30}},
      {"turned glyph", make(2, {10, 20, 8, 8}, 0, 0.5f), std::nullopt},
      {"stroke", make(5, {10, 20, 30, 5}), Box{8, 18, 42, 27}},
      {"empty", make(0, {10, 20, -40, 5}), Box{}},
      {"layer", make(8, {0, 0, 10, 10}), std::nullopt},
      {"effect slot", make(12, {0, 0, 10, 10}), std::nullopt},
      {"backdrop", make(13, {0, 0, 10, 10}), std::nullopt},
      {"not a kind", make(2.5f, {0, 0, 10, 10}), std::nullopt},
      {"NaN", make(0, {kNaN, 0, 10, 10}), std::nullopt},
      {"infinite", make(0, {0, 0, std::numeric_limits<float>::infinity(), 10}), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = redraw::reach(c.record);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got && !c.want->empty()) {
      EXPECT_EQ(*got, *c.want) << c.what;
    } else if (got) {
      EXPECT_TRUE(got->empty()) << c.what;
    }
  }
}

TEST(RedrawHistory, ADrawableRedrawsWhatChangedSinceItsOwnFrame) {
  RenderContext t;
  auto texture = [&] {
    return *t.device.create_texture({"kept",
                                     {64, 48, 1},
                                     1,
                                     1,
                                     gpu::TextureFormat::Rgba8Unorm,
                                     gpu::TextureUsage::RenderAttachment});
  };
  const gpu::Texture a = texture(), b = texture();
  redraw::History h;
  auto into = [&](const gpu::Texture& target, std::array<float, 4> c = {0, 0, 0, 0}) {
    return h.draw_into(target, gpu::TextureFormat::Rgba8Unorm, c, 64, 48);
  };
  using Region = std::optional<std::array<uint32_t, 4>>;
  h.prepared(Box{1, 2, 3, 4});
  EXPECT_EQ(into(a), Region{}) << "a drawable never drawn is drawn whole";
  h.prepared(Box{10, 10, 20, 20});
  EXPECT_EQ(into(b), Region{});
  h.prepared(Box{30, 5, 40, 8});
  EXPECT_EQ(into(a), (Region{{10, 5, 30, 15}})) << "the two frames since a's";
  h.prepared(Box{-5, 40, 2, 60});
  EXPECT_EQ(into(b), (Region{{0, 5, 40, 43}})) << "clamped to the target";
  h.prepared(Box{});
  EXPECT_EQ(into(b), (Region{{0, 0, 0, 0}})) << "nothing changed since b's frame";
  h.prepared(std::nullopt);
  h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a), Region{}) << "a whole frame since";
  h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a, {0, 0, 0, 1}), Region{}) << "another clear colour";
  h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a, {0, 0, 0, 1}), (Region{{1, 1, 1, 1}}));
  for (size_t i = 0; i <= redraw::History::kFrames; ++i)
    h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a, {0, 0, 0, 1}), Region{}) << "more frames since than are kept";
  h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a, {0, 0, 0, 1}), (Region{{1, 1, 1, 1}}));
  h.forget();
  h.prepared(Box{1, 1, 2, 2});
  EXPECT_EQ(into(a, {0, 0, 0, 1}), Region{}) << "forgotten";
}

// A rounded box over a black shadow of blur 6 with the same box.
std::vector<Instance> shadowed(std::array<float, 4> rect, float radius, float shadow_alpha,
                               std::array<float, 4> fill) {
  Instance shadow = record(1);
  shadow.rect = rect;
  shadow.radii = {radius, 0, 0, 0};
  shadow.fill = {0, 0, 0, shadow_alpha};
  shadow.params[2] = 6;
  Instance face = record(0);
  face.rect = rect;
  face.radii = {radius, radius, radius, radius};
  face.fill = fill;
  return {shadow, face};
}

// A ring alone: a rounded box with no fill and a border of width 2.
Instance ring(std::array<float, 4> rect, float radius) {
  Instance r = record(0);
  r.rect = rect;
  r.radii = {radius, radius, radius, radius};
  r.border = {0.08f, 0.08f, 0.08f, 0.08f};
  r.params[0] = 2;
  return r;
}

// A dark pill with its shadow, a ring on its face, a faint ring of its own and five bars; `step`
// moves the bars.
std::vector<Instance> pill(int step, bool extra = false) {
  std::vector<Instance> out = shadowed({20, 18, 60, 26}, 13, 0.4f, {0, 0, 0, 0.62f});
  out[1].border = {1, 1, 1, 0.08f};
  out[1].params[0] = 1;
  out.push_back(ring({20, 18, 60, 26}, 13));
  for (int i = 0; i < 5; ++i) {
    const float h = 4 + float((step * 3 + i * 5) % 14);
    Instance bar = record(4);
    bar.rect = {48 + 5.0f * float(i), 31 - h / 2, 3, h};
    bar.radii = {1.5f, 1.5f, 1.5f, 1.5f};
    bar.fill = {0.55f, 0.9f, 0.9f, 0.96f};
    bar.uv = {0.37f, 0.72f, 0.75f, 0.98f};
    out.push_back(bar);
  }
  if (extra) {
    Instance dot = record(0);
    dot.rect = {float(4 + step), 4, 6, 6};
    dot.radii = {3, 3, 3, 3};
    dot.fill = {0.8f, 0.2f, 0.1f, 1};
    out.push_back(dot);
  }
  return out;
}

// How a frame drawn in part used the underlay of the records it did not change.
enum class Underlay { Any, None, Kept, Used };

struct KeptFrame {
  const char* what;
  std::vector<Instance> list;
  std::array<float, 4> clear;
  std::optional<bool> partial;  // none: either
  Underlay underlay = Underlay::Any;
};

// Frames drawn into three kept targets in turn read back as the same frames drawn whole into a
// new target by a renderer of their own; the frames that can be bounded are drawn in part.
void expect_kept_frames_drawn_whole(const std::vector<KeptFrame>& frames, gpu::TextureFormat format,
                                    const std::string& variant, uint32_t kW = 100, uint32_t kH = 60,
                                    size_t* underlaid = nullptr) {
  RenderContext kept(format), whole(format);
  std::vector<Offscreen> ring;
  for (int i = 0; i < 3; ++i)
    ring.push_back(*Offscreen::with_format(kept.device, kW, kH, format));
  for (size_t f = 0; f < frames.size(); ++f) {
    const KeptFrame& frame = frames[f];
    const std::string what = std::to_string(f) + ", " + frame.what + ", " + variant;
    const gpu::Color c{frame.clear[0], frame.clear[1], frame.clear[2], frame.clear[3]};
    const Offscreen& target = ring[f % ring.size()];
    Renderer& r = *kept.renderer;
    r.prepare(kept.device, kept.queue, kept.atlas, frame.list, kW, kH);
    auto encoder = kept.device.create_command_encoder({"frame"});
    const KeptFigures before = r.kept_figures();
    ASSERT_TRUE(r.draw_kept(*encoder, target.texture, target.view, format, c)) << what;
    if (frame.partial) {
      EXPECT_EQ(r.kept_region().has_value(), *frame.partial) << what;
    }
    const KeptFigures after = r.kept_figures();
    const Underlay used = after.underlays_used > before.underlays_used   ? Underlay::Used
                          : after.underlays_kept > before.underlays_kept ? Underlay::Kept
                                                                         : Underlay::None;
    if (underlaid && used == Underlay::Used) ++*underlaid;
    if (frame.underlay != Underlay::Any) {
      EXPECT_EQ(used, frame.underlay) << what;
    }
    for (const LayerView& l : r.layer_plan())
      EXPECT_TRUE(l.has_target) << what;
    ASSERT_TRUE(r.submit(kept.queue, *encoder)) << what;
    const Image got = kept.read_back(target);
    const Image want = whole.render(frame.list, kW, kH, c);
    ASSERT_EQ(got.rgba, want.rgba) << what;
  }
}

TEST(KeptRedraw, AFrameDrawnInPartEqualsItDrawnWhole) {
  // The pill's face and bars in a layer drawn through a target: a translucent one, a blurred
  // one, or an opaque one whose clip cuts through the bars.
  auto layered = [](std::vector<Instance> list) {
    list.insert(list.begin() + 1, Instance::begin_layer({20, 18, 60, 26}, display::kNoClip,
                                                        display::LayerSpec{.opacity = 0.5f}));
    list.push_back(Instance::end_layer_record());
    return list;
  };
  auto blurred = [](std::vector<Instance> list) {
    list.insert(list.begin() + 1, Instance::begin_layer({20, 18, 60, 26}, display::kNoClip,
                                                        display::LayerSpec{.blur = 4}));
    list.push_back(Instance::end_layer_record());
    return list;
  };
  auto clipped = [](std::vector<Instance> list) {
    list.insert(list.begin() + 1, Instance::begin_layer({20, 18, 60, 26}, {40, 0, 62, 60},
                                                        display::LayerSpec{.opacity = 1}));
    list.push_back(Instance::end_layer_record());
    return list;
  };
  for (const std::array<float, 4> clear :
       {std::array<float, 4>{0, 0, 0, 0}, std::array<float, 4>{0.1f, 0.12f, 0.15f, 1},
        std::array<float, 4>{0.2f, 0.1f, 0, 0.5f}}) {
    for (const gpu::TextureFormat format :
         {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8UnormSrgb}) {
      const std::vector<KeptFrame> frames = {
          {"first", pill(0), clear, false},
          {"second target", pill(1), clear, false},
          {"third target", pill(2), clear, false},
          {"bars move", pill(3), clear, true},
          {"unchanged", pill(3), clear, true},
          {"a record added", pill(4, true), clear, true},
          {"it moves", pill(5, true), clear, true},
          {"it is gone", pill(6), clear, true},
          {"another clear colour", pill(7), {0.3f, 0.3f, 0.3f, 1}, false},
          {"a layer", layered(pill(8)), clear, false},
          {"the layer is gone", pill(9), clear, false},
          {"bars move on", pill(10), clear, false},
          {"and on", pill(11), clear, false},
          {"the ring has caught up", pill(12), clear, true},
          {"and again", pill(13), clear, true},
          {"into a translucent layer", layered(pill(14)), clear, false},
          {"bars move in it", layered(pill(15)), clear, false},
          {"and on", layered(pill(16)), clear, false},
          {"its composite redrawn in part", layered(pill(17)), clear, true},
          {"and again", layered(pill(18)), clear, true},
          {"into a clipped layer", clipped(pill(19)), clear, false},
          {"bars move in it", clipped(pill(20)), clear, false},
          {"and on", clipped(pill(21)), clear, false},
          {"clipped within the region", clipped(pill(22)), clear, true},
          {"and again", clipped(pill(23)), clear, true},
          {"into a blurred layer", blurred(pill(24)), clear, false},
          {"bars move in it", blurred(pill(25)), clear, false},
          {"and on", blurred(pill(26)), clear, false},
          {"their blur redrawn in part", blurred(pill(27)), clear, true},
          {"and again", blurred(pill(28)), clear, true},
      };
      expect_kept_frames_drawn_whole(
          frames, format,
          "format " + std::to_string(int(format)) + ", clear alpha " + std::to_string(clear[3]));
    }
  }
}

// Records that the changed ones leave alone but whose pixels reach into the redrawn region (a
// neighbour's antialiased edge, a shadow's fringe, a ring's band) are drawn there again.
TEST(KeptRedraw, RecordsReachingIntoTheRegionAreDrawnInIt) {
  // A dot whose colour changes beside a box whose edge falls between pixels, beside the fringe
  // of a card's shadow, or on a ring's band: the dot's region takes in a few columns of either.
  enum class Beside { Box, Shadow, Ring };
  const auto scene = [](int step, Beside beside) {
    std::vector<Instance> out;
    if (beside == Beside::Shadow) {
      out = shadowed({10, 10, 30, 20}, 6, 0.5f, {0.9f, 0.9f, 0.92f, 1});
    } else if (beside == Beside::Ring) {
      out.push_back(ring({40, 10, 24, 20}, 9));
    } else {
      Instance box = record(0);
      box.rect = {20.5f, 12, 30, 16};
      box.fill = {0.2f, 0.4f, 0.9f, 1};
      out.push_back(box);
    }
    Instance dot = record(0);
    dot.rect = {beside == Beside::Box ? 52.5f : beside == Beside::Ring ? 60.0f : 52.0f, 18, 4, 4};
    dot.radii = {2, 2, 2, 2};
    dot.fill = {step % 2 ? 0.9f : 0.1f, 0.5f, 0.2f, 1};
    out.push_back(dot);
    return out;
  };
  const std::array<float, 4> clear{0.1f, 0.12f, 0.15f, 1};
  for (const auto& [beside, name] :
       {std::pair{Beside::Box, "beside a box"}, std::pair{Beside::Shadow, "beside a shadow"},
        std::pair{Beside::Ring, "on a ring's band"}}) {
    std::vector<KeptFrame> frames;
    for (int step = 0; step < 6; ++step)
      frames.push_back(
          {step < 3 ? "a new target" : "the dot changes", scene(step, beside), clear, step >= 3});
    for (const gpu::TextureFormat format :
         {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8UnormSrgb})
      expect_kept_frames_drawn_whole(frames, format,
                                     std::string(name) + ", format " + std::to_string(int(format)));
  }
}

// Bars that move over a still pill are drawn over the pill's pixels kept from an earlier frame,
// copied back into the region; the frames equal the same frames drawn whole, also once the
// records under the bars change, the bars leave the kept pixels or go, or the clear colour
// changes.
TEST(KeptRedraw, BarsMovingOverAStillPillDrawOverItsKeptPixels) {
  const auto tinted = [](std::vector<Instance> list) {
    list[1].fill = {0.1f, 0, 0.05f, 0.7f};
    return list;
  };
  const auto tall = [](std::vector<Instance> list) {
    list.back().rect[1] = 6;
    list.back().rect[3] = 48;
    return list;
  };
  const auto bare = [](std::vector<Instance> list) {
    list.resize(3);
    return list;
  };
  // A small dot on the face under the bars, drawn before them, in one of two colours.
  const auto dotted = [](std::vector<Instance> list, int colour) {
    Instance dot = record(0);
    dot.rect = {50, 28, 4, 4};
    dot.radii = {2, 2, 2, 2};
    dot.fill = colour ? std::array<float, 4>{0.9f, 0.3f, 0.1f, 1}
                      : std::array<float, 4>{0.1f, 0.3f, 0.9f, 1};
    list.insert(list.begin() + 3, dot);
    return list;
  };
  const std::array<float, 4> clear{0.1f, 0.12f, 0.15f, 1}, grey{0.3f, 0.3f, 0.3f, 1};
  for (const gpu::TextureFormat format :
       {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8UnormSrgb}) {
    const std::vector<KeptFrame> frames = {
        {"first", pill(0), clear, false, Underlay::None},
        {"second target", pill(1), clear, false, Underlay::None},
        {"third target", pill(2), clear, false, Underlay::None},
        {"bars move: the pill kept", pill(3), clear, true, Underlay::Kept},
        {"bars move over it", pill(4), clear, true, Underlay::Used},
        {"and on", pill(5), clear, true, Underlay::Used},
        {"a bar leaves it", tall(pill(6)), clear, true, Underlay::Kept},
        {"it comes back", pill(7), clear, true, Underlay::Used},
        {"the bars go", bare(pill(8)), clear, true, Underlay::Used},
        {"they come back", pill(9), clear, true, Underlay::Used},
        {"the face changes under them", tinted(pill(10)), clear, true, Underlay::None},
        {"bars move over the new face", tinted(pill(11)), clear, true, Underlay::None},
        {"and on: kept under them", tinted(pill(12)), clear, true, Underlay::Kept},
        {"a dot under the bars", tinted(dotted(pill(12), 0)), clear, true, Underlay::Used},
        {"bars move over it", tinted(dotted(pill(13), 0)), clear, true, Underlay::Used},
        {"and on: kept under them", tinted(dotted(pill(14), 0)), clear, true, Underlay::Kept},
        {"and on", tinted(dotted(pill(15), 0)), clear, true, Underlay::Used},
        {"the dot changes, the bars stand", tinted(dotted(pill(15), 1)), clear, true,
         Underlay::None},
        {"bars move again", tinted(dotted(pill(16), 1)), clear, true, Underlay::None},
        {"and on: kept", tinted(dotted(pill(17), 1)), clear, true, Underlay::Kept},
        {"and on", tinted(dotted(pill(18), 1)), clear, true, Underlay::Used},
        {"another clear colour", pill(17), grey, false, Underlay::None},
        {"bars move on it", pill(18), grey, false, Underlay::None},
        {"and on", pill(19), grey, false, Underlay::None},
        {"kept on the new colour", pill(20), grey, true, Underlay::Kept},
        {"and over it", pill(21), grey, true, Underlay::Used},
    };
    expect_kept_frames_drawn_whole(frames, format, "format " + std::to_string(int(format)), 160,
                                   100);
  }
}

// Animations of a few records at a time over a scene of boxes, shadows and gradients that
// reach past the target's edges, with one-off changes, records coming and going and a new clear
// colour between them: every frame, drawn over an underlay or not, equals it drawn whole.
TEST(KeptRedraw, RandomAnimationsOverStillScenesEqualTheirFramesDrawnWhole) {
  std::mt19937 random(20261230);
  const auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const auto make = [&] {
    const float kinds[] = {0, 1, 4};
    Instance r = record(kinds[below(3)]);
    r.rect = {uniform(-12, 112), uniform(-12, 62), uniform(2, 36), uniform(2, 24)};
    const float radius = uniform(0, 8);
    r.radii = {radius, radius, radius, radius};
    const float a = uniform(0.2f, 1);
    r.fill = {uniform(0, 1) * a, uniform(0, 1) * a, uniform(0, 1) * a, a};
    if (r.kind() == 1) r.params[2] = uniform(1, 6);
    if (r.kind() == 4) r.uv = {uniform(0, 1) * a, uniform(0, 1) * a, uniform(0, 1) * a, a};
    return r;
  };
  std::vector<Instance> list;
  for (int i = 0; i < 12; ++i)
    list.push_back(make());
  std::array<float, 4> clear{0.1f, 0.12f, 0.15f, 1};
  std::vector<KeptFrame> frames;
  size_t moving = 6;
  for (int f = 0; f < 90; ++f) {
    if (f % 15 == 0) moving = below(list.size());  // another record animates
    const size_t dice = below(20);
    if (dice < 14) {
      Instance& r = list[std::min(moving, list.size() - 1)];
      r.rect[0] += uniform(-3, 3);
      r.rect[3] = std::max(1.0f, r.rect[3] + uniform(-2, 2));
    } else if (dice < 16) {
      list[below(list.size())].fill[1] *= 0.9f;  // a change made once, anywhere
    } else if (dice < 17) {
      list.insert(list.begin() + ptrdiff_t(below(list.size() + 1)), make());
    } else if (dice < 18 && list.size() > 4) {
      list.erase(list.begin() + ptrdiff_t(below(list.size())));
    }
    if (f == 60) clear = {0.3f, 0.3f, 0.3f, 1};
    frames.push_back({"frame", list, clear, std::nullopt});
  }
  for (const gpu::TextureFormat format :
       {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8UnormSrgb}) {
    const std::string variant = "format " + std::to_string(int(format));
    size_t underlaid = 0;
    expect_kept_frames_drawn_whole(frames, format, variant, 100, 60, &underlaid);
    EXPECT_GT(underlaid, 20u) << "the animations draw over underlays, " << variant;
  }
}

// Only a ring's inside, well clear of its band on every side, is left as it was.
TEST(KeptRedraw, ARingLeavesAloneOnlyTheRegionsWellInsideItsBand) {
  // A ring of width 2 and softening 0.5 on the box (20, 10)-(80, 40) with corners of radius 15:
  // a capsule about the segment (35, 25)-(65, 25). A region leaves it out when its corners lie
  // 2 + 0.5 + 1 pixels inside the capsule: within 11.5 of that segment.
  const Instance r = ring({20, 10, 60, 30}, 15);
  auto with = [&](auto change) {
    Instance c = r;
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    Instance record;
    Box region;
    bool nothing;
  };
  const std::vector<Case> cases = {
      {"the middle", r, Box{40, 20, 60, 30}, true},
      {"top edge deep enough", r, Box{40, 14, 60, 30}, true},
      {"top edge a pixel short", r, Box{40, 13, 60, 30}, false},
      {"near a corner's curve", r, Box{26, 20, 40, 30}, true},
      {"into a corner's curve", r, Box{25, 16, 40, 30}, false},
      {"over the band", r, Box{10, 20, 30, 30}, false},
      {"a filled box", with([](Instance& c) {
         c.fill = {0, 0, 0, 0.5f};
       }),
       Box{40, 20, 60, 30}, false},
      {"no border, no fill", with([](Instance& c) { c.params[0] = 0; }), Box{0, 0, 100, 50}, true},
      {"a softer edge", with([](Instance& c) { c.params[2] = 6; }), Box{40, 14, 60, 30}, false},
      {"continuous corners", with([](Instance& c) { c.radii[2] = -15; }), Box{40, 20, 60, 30},
       false},
      {"a NaN colour", with([](Instance& c) { c.border[1] = kNaN; }), Box{40, 20, 60, 30}, false},
      {"clipped with fades", with([](Instance& c) {
         c.fade = {1, 0, 0, 0};
       }),
       Box{40, 20, 60, 30}, false},
      {"a shadow", with([](Instance& c) { c.params[1] = 1; }), Box{40, 20, 60, 30}, false},
      {"an empty region", r, Box{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redraw::adds_nothing_within(c.record, c.region), c.nothing) << c.what;
}

}  // namespace
}  // namespace quon::render::testing
