// Layers through the whole renderer: isolated groups composited with opacity, blurred at full
// and reduced size, nested scopes, the pooled targets and the cache budget.
#include <cstdlib>
#include <cstring>

#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

Instance rect(float x, float y, float w, float h, std::array<float, 4> colour) {
  Instance r = record(0);
  r.rect = {x, y, w, h};
  r.fill = colour;
  r.params[2] = 0.5f;
  return r;
}

Instance begin(float x, float y, float w, float h, float opacity, float blur = 0,
               bool additive = false) {
  Instance r = record(8);
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, opacity};
  r.params = {additive ? 1.0f : 0.0f, 8, blur, 0};
  return r;
}

Instance cached(float x, float y, float w, float h, uint16_t key, uint16_t version,
                float opacity = 1) {
  Instance r = begin(x, y, w, h, opacity);
  r.params[3] = 1;
  r.radii = {float(key), 0, 0, 0};
  r.uv = {float(version), 0, 0, 0};
  return r;
}

Instance end() {
  return record(9);
}

// A white cross on blue inside a scope, for pictures where the blur's spread is easy to see.
std::vector<Instance> cross_scope(float x, float y, float opacity, float blur) {
  return {begin(x, y, 40, 40, opacity, blur), rect(x, y, 40, 40, {0.1f, 0.2f, 0.7f, 1}),
          rect(x + 16, y + 4, 8, 32, {1, 1, 1, 1}), rect(x + 4, y + 16, 32, 8, {1, 1, 1, 1}),
          end()};
}

TEST(LayerPictures, OpacityFullAndReducedBlurAndNestedScopes) {
  RenderContext t;
  std::vector<Instance> list{rect(0, 0, 240, 140, {0.95f, 0.95f, 0.9f, 1}),
                             rect(0, 60, 240, 20, {0.1f, 0.1f, 0.1f, 1})};
  for (auto part : {cross_scope(10, 10, 0.5f, 0), cross_scope(70, 10, 1, 2),
                    cross_scope(130, 10, 1, 12), cross_scope(190, 10, 0.8f, 6)})
    list.insert(list.end(), part.begin(), part.end());
  // An outer blurred scope holding a half-transparent inner one.
  auto inner = cross_scope(40, 88, 0.5f, 0);
  list.push_back(begin(10, 80, 100, 50, 1, 3));
  list.push_back(rect(10, 84, 100, 50, {0.8f, 0.3f, 0.2f, 1}));
  list.insert(list.end(), inner.begin(), inner.end());
  list.push_back(end());
  // A dissolve: two overlapping members add up in the float target and clamp on composite.
  list.push_back(begin(130, 84, 90, 50, 1, 0, true));
  list.push_back(rect(130, 84, 60, 50, {0.6f, 0.3f, 0, 0.6f}));
  list.push_back(rect(160, 84, 60, 50, {0, 0.3f, 0.6f, 0.6f}));
  list.push_back(end());
  auto image = t.render(list, 240, 140, {0, 0, 0, 1});
  expect_golden(image, "layers_opacity_blur_nested");

  auto plan = t.renderer->layer_plan();
  ASSERT_EQ(plan.size(), 7u);
  const uint32_t passes[] = {0, 2, 4, 4, 2, 0, 0};
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_TRUE(plan[i].has_target) << i;
    EXPECT_EQ(plan[i].blur_passes, passes[i]) << i;
  }
  // Each target draws its members in one pass, plus its blur passes.
  EXPECT_EQ(t.renderer->layer_stats().passes, 7u + 2 + 4 + 4 + 2);
}

TEST(LayerPictures, AnOpaqueUnclippedScopeDrawsLikeItsMembers) {
  RenderContext a, b;
  std::vector<Instance> bare{rect(4, 4, 30, 20, {0.2f, 0.6f, 0.3f, 1}),
                             rect(10, 10, 30, 20, {0.7f, 0.1f, 0.1f, 0.7f})};
  std::vector<Instance> scoped{begin(4, 4, 36, 26, 1), bare[0], bare[1], end()};
  EXPECT_EQ(a.render(bare, 48, 36).rgba, b.render(scoped, 48, 36).rgba);
  EXPECT_FALSE(b.renderer->layer_plan().at(0).has_target);
  EXPECT_EQ(b.renderer->layer_stats().created, 0u);
}

TEST(LayerPictures, NoSoftnessShrinksAShapeDrawnAloneOrInsideAScope) {
  // A zero or negative softness draws with the fragment stage's smallest one (0.5 px, a
  // shadow's sigma 0.01): a hard-edged shape that fills its rectangle. Neither its quad nor
  // the footprint a scope takes of it may cut that shape, so every pixel inside the rectangle shows
  // the same colour as its centre, to within the 8-bit rounding of the composite (2 levels).
  constexpr uint32_t kW = 40, kH = 28;
  constexpr int kX = 8, kY = 6, kRectW = 24, kRectH = 16;
  for (float kind : {0.0f, 1.0f, 4.0f}) {
    for (float softness : {0.0f, -1.0f, -3.0f}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << ", softness " << softness);
      Instance shape = record(kind);
      shape.rect = {kX, kY, kRectW, kRectH};
      shape.fill = {1, 1, 1, 1};
      if (kind == 4) shape.uv = {1, 1, 1, 1};  // its bottom colour
      shape.params[2] = softness;
      for (bool scoped : {false, true}) {
        RenderContext t;
        std::vector<Instance> list{shape};
        // The scope's own rectangle is smaller than its member, which then sets its bounds.
        if (scoped) list = {begin(kX + 10, kY + 6, 4, 4, 0.5f), shape, end()};
        const Image image = t.render(list, kW, kH, {0, 0, 0, 1});
        auto at = [&](int x, int y, int c) { return int(image.rgba[(y * kW + x) * 4 + c]); };
        const int centre = at(kX + kRectW / 2, kY + kRectH / 2, 0);
        EXPECT_GT(centre, scoped ? 60 : 250) << "scoped " << scoped;
        int off = 0;
        for (int y = kY; y < kY + kRectH; ++y)
          for (int x = kX; x < kX + kRectW; ++x)
            off += std::abs(at(x, y, 0) - centre) > 2;
        EXPECT_EQ(off, 0) << "pixels of the rectangle not drawn like its centre, scoped " << scoped;
      }
    }
  }
}

TEST(LayerTargetPool, TexturesAreKeptWhileTheyFitAndReplacedWhenFarTooLarge) {
  RenderContext t;
  struct Step {
    float w, h;
    uint32_t tw, th;
    bool same_target;
  };
  const Step steps[] = {
      {100, 30, 128, 64, false}, {120, 60, 128, 64, true},
      {30, 20, 64, 64, false},  // 600 px against a 128 x 64 texture: replaced
      {60, 60, 64, 64, true},    {65, 60, 128, 64, false},  // outgrows it
  };
  uint32_t last_id = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.w);
    t.render({begin(0, 0, s.w, s.h, 0.5f), rect(0, 0, s.w, s.h, {1, 0, 0, 1}), end()}, 200, 100);
    auto plan = t.renderer->layer_plan();
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_TRUE(plan[0].has_target);
    EXPECT_EQ(plan[0].texture_width, s.tw);
    EXPECT_EQ(plan[0].texture_height, s.th);
    if (&s != &steps[0]) {
      EXPECT_EQ(plan[0].target_id == last_id, s.same_target);
    }
    last_id = plan[0].target_id;
  }
}

TEST(LayerTargetPool, CachedContentIsReusedUntilItsVersionChanges) {
  RenderContext t;
  auto frame = [](uint16_t version) {
    return std::vector<Instance>{cached(0, 0, 50, 40, 9, version),
                                 rect(0, 0, 50, 40, {0, 0.5f, 1, 1}),
                                 begin(5, 5, 10, 10, 0.5f),
                                 rect(5, 5, 10, 10, {1, 1, 1, 1}),
                                 end(),
                                 end()};
  };
  struct Step {
    uint16_t version;
    bool drawn;
    float child_opacity;
    uint32_t created;
  };
  const Step steps[] = {{1, true, 0.5f, 2}, {1, false, 0, 2}, {2, true, 0.5f, 2}, {2, false, 0, 2}};
  std::optional<std::vector<uint8_t>> first;
  for (const auto& s : steps) {
    auto image = t.render(frame(s.version), 64, 48);
    auto plan = t.renderer->layer_plan();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].draw, s.drawn) << s.version;
    EXPECT_EQ(plan[1].opacity, s.child_opacity) << s.version;
    EXPECT_EQ(t.renderer->layer_stats().created, s.created) << s.version;
    EXPECT_EQ(t.atlas.retained_layers.at(9), s.version);
    // Reused content shows the same picture.
    if (!first) first = image.rgba;
    EXPECT_EQ(image.rgba, *first) << s.version;
  }
}

TEST(LayerTargetPool, CachedContentStaysWithinSixtyFourMebibytes) {
  // Cached scopes of 2048 x 1024 pixels: 16 MiB of target each, so four fit the budget.
  struct Case {
    uint32_t scopes;
    uint32_t kept_cached;
  };
  for (auto c : {Case{3, 3}, Case{4, 4}, Case{5, 4}}) {
    SCOPED_TRACE(c.scopes);
    RenderContext t;
    std::vector<Instance> list;
    for (uint16_t k = 0; k < c.scopes; ++k) {
      list.push_back(cached(0, 0, 2048, 1024, uint16_t(k + 1), 1));
      list.push_back(rect(0, 0, 4, 4, {1, 1, 1, 1}));
      list.push_back(end());
    }
    t.renderer->prepare(t.device, t.queue, t.atlas, list, 64, 64);
    EXPECT_EQ(t.atlas.retained_layers.size(), c.kept_cached);
    EXPECT_LE(t.renderer->layer_stats().cached_bytes, 67'108'864u);
    EXPECT_EQ(t.renderer->layer_stats().cached_bytes, uint64_t{c.kept_cached} * 16 * 1024 * 1024);
  }
}

TEST(LayerTargetPool, ACachedScopeTooWideForATextureIsDrawnUncachedToWhatIsVisible) {
  RenderContext t;
  t.renderer->prepare(t.device, t.queue, t.atlas,
                      std::vector<Instance>{cached(0, 0, 5000, 20, 3, 1, 0.5f),
                                            rect(0, 0, 5000, 20, {1, 1, 1, 1}), end()},
                      100, 50);
  auto plan = t.renderer->layer_plan();
  ASSERT_TRUE(plan[0].has_target);
  EXPECT_EQ(plan[0].bounds, (std::array<float, 4>{0, 0, 100, 20}));
  EXPECT_EQ(plan[0].texture_width, 128u);
  EXPECT_TRUE(t.atlas.retained_layers.empty());
}

TEST(LayerTargetPool, SpareTargetsBeyondTheBudgetAreDroppedOldestFirst) {
  RenderContext t;
  // Five uncached 2048 x 1024 targets (16 MiB each) in one frame, none in the next: the pool
  // keeps four.
  std::vector<Instance> list;
  for (int k = 0; k < 5; ++k) {
    list.push_back(begin(0, 0, 2048, 1024, 0.5f));
    list.push_back(rect(0, 0, 4, 4, {1, 1, 1, 1}));
    list.push_back(end());
  }
  t.renderer->prepare(t.device, t.queue, t.atlas, list, 2048, 1024);
  EXPECT_EQ(t.renderer->layer_stats().targets, 5u);
  t.renderer->prepare(t.device, t.queue, t.atlas, {}, 2048, 1024);
  EXPECT_EQ(t.renderer->layer_stats().targets, 0u);
  EXPECT_EQ(t.renderer->layer_stats().pooled, 4u);
  EXPECT_EQ(t.renderer->layer_stats().pooled_bytes, 67'108'864u);
}

}  // namespace
}  // namespace quon::render::testing

namespace quon::render::testing {
namespace {

// draw_range into a caller's pass: ranges that cut a scope stop the program, empty ranges draw
// nothing except at the end of the frame.
struct Range : ::testing::Test {
  RenderContext t;
  std::vector<Instance> list{rect(0, 0, 8, 8, {1, 0, 0, 1}),   begin(0, 0, 20, 20, 0.5f),
                             rect(2, 2, 8, 8, {0, 1, 0, 1}),   end(),
                             rect(10, 10, 8, 8, {0, 0, 1, 1}), rect(12, 12, 8, 8, {1, 1, 0, 1})};
  std::optional<Offscreen> target;
  void SetUp() override {
    target.emplace(*Offscreen::with_format(t.device, 32, 32, t.format));
    t.renderer->prepare(t.device, t.queue, t.atlas, list, 32, 32);
  }
  Image draw(uint32_t start, uint32_t end_index) {
    auto encoder = t.device.create_command_encoder({"frame"});
    t.renderer->before_submit(*encoder);
    {
      auto pass = encoder->begin_render_pass(
          {"caller", {{target->view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{}}}});
      t.renderer->draw_range(pass, t.format, start, end_index);
      pass.end();
    }
    EXPECT_TRUE(t.renderer->submit(t.queue, *encoder));
    return t.read_back(*target);
  }
};

TEST_F(Range, RangesAroundWholeScopesDrawTheirPart) {
  const Image empty = draw(3, 3);
  EXPECT_TRUE(std::all_of(empty.rgba.begin(), empty.rgba.end(), [](uint8_t v) { return v == 0; }));
  const Image head = draw(0, 1);
  EXPECT_EQ(head.rgba[(4 * 32 + 4) * 4 + 0], 255);
  EXPECT_EQ(head.rgba[(14 * 32 + 14) * 4 + 3], 0);
  const Image tail = draw(4, 6);
  EXPECT_EQ(tail.rgba[(4 * 32 + 4) * 4 + 3], 0);
  EXPECT_EQ(tail.rgba[(11 * 32 + 11) * 4 + 2], 255);
  EXPECT_EQ(tail.rgba[(14 * 32 + 14) * 4 + 0], 255);
  const Image at_end = draw(6, 6);  // the end of the frame still runs
  EXPECT_TRUE(
      std::all_of(at_end.rgba.begin(), at_end.rgba.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(Range, CuttingAScopeStopsTheProgram) {
  EXPECT_DEATH(draw(0, 2), "draw_range must not split a layer scope");
  EXPECT_DEATH(draw(2, 6), "draw_range must not split a layer scope");
}

TEST(RendererDeath, DrawingIntoAFormatWithoutAPipelineStops) {
  RenderContext t;
  t.renderer->prepare(t.device, t.queue, t.atlas,
                      std::vector<Instance>{rect(0, 0, 4, 4, {1, 1, 1, 1})}, 8, 8);
  auto target = Offscreen::with_format(t.device, 8, 8, gpu::TextureFormat::Bgra8Unorm);
  auto encoder = t.device.create_command_encoder({"frame"});
  EXPECT_DEATH((void)t.renderer->draw(*encoder, target->view, gpu::TextureFormat::Bgra8Unorm, {}),
               "Renderer::add_format first");
}

}  // namespace
}  // namespace quon::render::testing

namespace quon::render::testing {
namespace {

TEST(FrameTimingRequest, TimestampsFrameTheLayerPassesAndTheMainPass) {
  auto instance = gpu::builtin::create_instance({2});
  auto adapter = instance.request_adapter();
  ASSERT_TRUE(adapter);
  auto pair = adapter->request_device({"timed", gpu::Features::TimestampQuery});
  ASSERT_TRUE(pair) << pair.error().message();
  auto [device, queue] = *pair;
  auto renderer = Renderer::create(device, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(renderer);
  text::Atlas atlas;
  for (bool layers : {false, true}) {
    SCOPED_TRACE(layers);
    std::vector<Instance> list{rect(0, 0, 40, 40, {0, 0, 1, 1})};
    if (layers) {
      list = {begin(0, 0, 40, 40, 0.5f, 4), rect(0, 0, 40, 40, {0, 0, 1, 1}), end()};
    }
    renderer->prepare(device, queue, atlas, list, 48, 48);
    auto target = Offscreen::with_format(device, 48, 48, gpu::TextureFormat::Rgba8Unorm);
    auto set = device.create_query_set({"frame timing", gpu::QueryType::Timestamp, 2});
    ASSERT_TRUE(set);
    auto resolved = device.create_buffer(
        {"timing", 16, gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
    auto readback = device.create_buffer(
        {"timing readback", 16, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = device.create_command_encoder({"frame"});
    ASSERT_TRUE(renderer->encode(*encoder, target->view, gpu::TextureFormat::Rgba8Unorm,
                                 gpu::Color{}, {48, 48}, nullptr, FrameTiming{*set, 0}));
    encoder->resolve_query_set(*set, 0, 2, *resolved, 0);
    encoder->copy_buffer_to_buffer(*resolved, 0, *readback, 0, 16);
    ASSERT_TRUE(renderer->submit(queue, *encoder));
    bool mapped = false;
    readback->map_async(gpu::MapMode::Read, 0, 16, [&](gpu::MapStatus s, const std::string&) {
      mapped = s == gpu::MapStatus::Success;
    });
    device.poll(true);
    ASSERT_TRUE(mapped);
    uint64_t stamps[2];
    std::memcpy(stamps, readback->mapped_range(0, 16).data(), 16);
    EXPECT_GT(stamps[1], 0u);
    EXPECT_LE(stamps[0], stamps[1]);
    // One isolated group and four blur passes before the main pass.
    EXPECT_EQ(renderer->layer_stats().passes, layers ? 5u : 0u);
  }
}

}  // namespace
}  // namespace quon::render::testing
