// Frame preparation: uploads by difference, glyph and image pages, globals, the batch plan,
// effect slots, device loss and the renderer's formats.
#include <cmath>
#include <limits>

#include "os/softgpu/device.h"
#include "os/softgpu/format.h"
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

using gpu::TextureFormat;

std::vector<Instance> boxes(uint32_t n) {
  std::vector<Instance> out;
  for (uint32_t i = 0; i < n; ++i) {
    Instance r = record(0);
    r.rect = {float(i % 50), float(i / 50), 4, 4};
    r.fill = {0.1f, 0.2f, 0.3f, 1};
    out.push_back(r);
  }
  return out;
}

struct Prepare : ::testing::Test {
  RenderContext t;
  Renderer& r() { return *t.renderer; }
  void prepare(const std::vector<Instance>& list, uint32_t w = 64, uint32_t h = 48) {
    r().prepare(t.device, t.queue, t.atlas, list, w, h);
  }
  // Submits what the belt holds, as a frame's encoder would.
  void submit_frame(uint32_t w = 64, uint32_t h = 48) {
    auto target = Offscreen::with_format(t.device, w, h, t.format);
    auto encoder = t.device.create_command_encoder({"frame"});
    ASSERT_TRUE(r().draw(*encoder, target->view, t.format, gpu::Color{}));
    auto cb = encoder->finish();
    gpu::CommandBuffer buffers[] = {*cb};
    (void)t.queue.submit(buffers);
    t.device.poll(true);
  }
};

TEST_F(Prepare, AnUnchangedFrameUploadsNothingAndKeepsThePlan) {
  auto list = boxes(300);
  prepare(list);
  EXPECT_EQ(r().stats().instance_bytes, 300 * sizeof(Instance));
  EXPECT_TRUE(r().stats().plan_rebuilt);
  EXPECT_EQ(r().stats().globals_bytes, 8u + 16u);
  submit_frame();
  prepare(list);
  EXPECT_EQ(r().stats().instance_bytes, 0u);
  EXPECT_EQ(r().stats().instance_runs, 0u);
  EXPECT_EQ(r().stats().globals_bytes, 0u);
  EXPECT_FALSE(r().stats().plan_rebuilt);
  EXPECT_TRUE(r().plan_valid());
  prepare(list, 80, 48);
  EXPECT_EQ(r().stats().globals_bytes, 8u);
}

TEST_F(Prepare, ChangedRecordsUploadInMergedRuns) {
  struct Case {
    std::vector<uint32_t> changed;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // expected [first, last)
  };
  const Case cases[] = {
      {{10, 60}, {{10, 61}}},     {{10, 200}, {{10, 11}, {200, 201}}}, {{63, 64}, {{63, 65}}},
      {{5, 70, 134}, {{5, 135}}}, {{0, 299}, {{0, 1}, {299, 300}}},
  };
  for (const Case& c : cases) {
    RenderContext fresh;
    auto list = boxes(300);
    fresh.renderer->prepare(fresh.device, fresh.queue, fresh.atlas, list, 64, 48);
    for (uint32_t i : c.changed)
      list[i].fill[0] = 0.9f;
    fresh.renderer->prepare(fresh.device, fresh.queue, fresh.atlas, list, 64, 48);
    uint64_t bytes = 0;
    for (auto [a, b] : c.runs)
      bytes += (b - a) * sizeof(Instance);
    EXPECT_EQ(fresh.renderer->stats().instance_runs, c.runs.size()) << c.changed[0];
    EXPECT_EQ(fresh.renderer->stats().instance_bytes, bytes) << c.changed[0];
    // Colour changes keep the plan.
    EXPECT_FALSE(fresh.renderer->stats().plan_rebuilt);
  }
}

TEST_F(Prepare, ParamsCountAndGrowthRebuildThePlan) {
  auto list = boxes(100);
  prepare(list);
  list.push_back(boxes(1)[0]);
  prepare(list);
  EXPECT_EQ(r().stats().instance_bytes, sizeof(Instance));
  EXPECT_TRUE(r().stats().plan_rebuilt);
  list[3].params[2] = 2;  // softness is a params lane
  prepare(list);
  EXPECT_EQ(r().stats().instance_bytes, sizeof(Instance));
  EXPECT_TRUE(r().stats().plan_rebuilt);
}

TEST_F(Prepare, GrowingPastTheCapacityMakesABufferOfTheNextPowerOfTwo) {
  auto list = boxes(256);
  prepare(list);
  EXPECT_EQ(r().capacity(), 256u);
  list.push_back(boxes(1)[0]);
  prepare(list);
  EXPECT_EQ(r().capacity(), 512u);
  EXPECT_EQ(r().instance_buffer().size(), 512 * sizeof(Instance));
  EXPECT_EQ(r().stats().instance_bytes, 257 * sizeof(Instance));
  EXPECT_TRUE(r().stats().plan_rebuilt);
}

Instance image_record(float page) {
  Instance i = record(7);
  i.params[0] = page;
  return i;
}

Instance glyph_record(float page) {
  Instance g = record(2);
  g.params[2] = page;
  return g;
}

TEST_F(Prepare, BatchesSplitWherePageBindingsChange) {
  using K = BatchBind::Kind;
  struct Case {
    const char* what;
    std::vector<Instance> list;
    std::vector<Batch> batches;
  };
  Case cases[] = {
      {"a primary-page glyph between two images of page 3",
       {image_record(3), glyph_record(1), image_record(3)},
       {{0, 3, {K::ImagePage, 3}}}},
      {"a glyph naming no page",
       {image_record(3), glyph_record(0), image_record(3)},
       {{0, 3, {K::ImagePage, 3}}}},
      {"a glyph of page 2 (the first extra page)",
       {image_record(3), glyph_record(2), image_record(3)},
       {{0, 1, {K::ImagePage, 3}}, {1, 2, {K::GlyphPage, 0}}, {2, 3, {K::ImagePage, 3}}}},
      {"a primary glyph after an extra page starts an image-page-0 batch",
       {glyph_record(3), glyph_record(1), boxes(1)[0]},
       {{0, 1, {K::GlyphPage, 1}}, {1, 3, {K::ImagePage, 0}}}},
      {"plain records never split",
       {boxes(1)[0], glyph_record(1), boxes(1)[0]},
       {{0, 3, {K::ImagePage, 0}}}},
      {"negative and NaN pages are page 0, pages beyond 32 bits the last",
       {image_record(-20), image_record(std::nanf("")), glyph_record(-3), image_record(1e10f),
        glyph_record(std::numeric_limits<float>::infinity())},
       {{0, 3, {K::ImagePage, 0}},
        {3, 4, {K::ImagePage, 4294967295}},
        {4, 5, {K::GlyphPage, 4294967293}}}},
  };
  for (Case& c : cases) {
    prepare(c.list);
    const auto& got = r().batches();
    ASSERT_EQ(got.size(), c.batches.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].begin, c.batches[i].begin) << c.what;
      EXPECT_EQ(got[i].end, c.batches[i].end) << c.what;
      EXPECT_TRUE(got[i].bind == c.batches[i].bind) << c.what;
    }
  }
}

TEST_F(Prepare, EffectSlotsAreCollectedAndRefreshedWithTheirRecords) {
  auto list = boxes(4);
  Instance slot = record(12);
  slot.rect = {1, 2, 3, 4};
  list.insert(list.begin() + 1, slot);
  Instance backdrop = record(13);
  list.push_back(backdrop);
  prepare(list);
  ASSERT_EQ(r().effects().size(), 2u);
  EXPECT_EQ(r().effects()[0].index, 1u);
  EXPECT_EQ(r().effects()[1].index, 5u);
  list[1].rect[0] = 9;  // geometry only: the plan stays, the copy follows
  prepare(list);
  EXPECT_FALSE(r().stats().plan_rebuilt);
  EXPECT_EQ(r().effects()[0].record.rect[0], 9.0f);
}

TEST_F(Prepare, LayerScopesMarkTheFrame) {
  auto list = boxes(2);
  Instance open = record(8);
  Instance close{};
  close.params[1] = 9;
  list.insert(list.begin() + 1, open);
  list.push_back(close);
  prepare(list);
  EXPECT_TRUE(r().has_layers());
}

using PrepareDeath = Prepare;

TEST_F(PrepareDeath, UnbalancedScopesStop) {
  Instance open = record(8);
  Instance close{};
  close.params[1] = 9;
  EXPECT_DEATH(prepare({open, boxes(1)[0]}), "unclosed layer scope");
  EXPECT_DEATH(prepare({boxes(1)[0], close}), "unbalanced layer end");
}

TEST_F(PrepareDeath, DrawingAFormatWithoutPipelineStops) {
  prepare(boxes(1));
  auto target = Offscreen::with_format(t.device, 8, 8, TextureFormat::Bgra8Unorm);
  auto encoder = t.device.create_command_encoder();
  EXPECT_DEATH((void)r().draw(*encoder, target->view, TextureFormat::Bgra8Unorm, std::nullopt),
               "Renderer::add_format first");
}

TEST_F(Prepare, GlyphPagesAreCountedFromOneAndUploadedByDirtyRows) {
  t.atlas.primary.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 0);
  t.atlas.primary.dirty = true;
  t.atlas.primary.dirty_from = 10;
  t.atlas.primary.dirty_to = 20;
  prepare(boxes(1));
  EXPECT_EQ(r().stats().glyph_bytes, 10u * text::Atlas::kWidth);
  EXPECT_FALSE(t.atlas.primary.dirty);
  EXPECT_EQ(r().extra_glyph_pages(), 0u);
  uint64_t generation = r().page_generation();

  // Page 2 appears when page 1 is full: a new texture and bind group, the generation moves
  // once.
  ASSERT_TRUE(t.atlas.allocate(text::Atlas::kWidth, 2048));
  auto slot = t.atlas.allocate(text::Atlas::kWidth, 2048);
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->page, 2u);
  t.atlas.reset_page(2);
  prepare(boxes(1));
  EXPECT_EQ(r().extra_glyph_pages(), 1u);
  EXPECT_EQ(r().page_generation(), generation + 1);
  EXPECT_EQ(r().stats().glyph_bytes, 2048u * text::Atlas::kWidth);

  // Replaced in place: the same texture, the rewritten rows go up again.
  t.atlas.reset_page(2);
  prepare(boxes(1));
  EXPECT_EQ(r().extra_glyph_pages(), 1u);
  EXPECT_EQ(r().page_generation(), generation + 1);
  EXPECT_EQ(r().stats().glyph_bytes, 2048u * text::Atlas::kWidth);
  prepare(boxes(1));
  EXPECT_EQ(r().stats().glyph_bytes, 0u);

  t.atlas.pages.clear();
  prepare(boxes(1));
  EXPECT_EQ(r().extra_glyph_pages(), 0u);
  EXPECT_EQ(r().page_generation(), generation + 2);
}

TEST_F(Prepare, AGlyphOnAnExtraPageDrawsFromThatPage) {
  // Page 2 holds full coverage where the primary page is empty: the glyph must show.
  text::AtlasPage page;
  page.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 255);
  page.dirty = true;
  page.dirty_to = 2048;
  t.atlas.pages.push_back(page);
  Instance g = glyph_record(2);
  g.rect = {2, 2, 4, 4};
  g.fill = {1, 1, 1, 1};
  Image on_page_two = t.render({g}, 8, 8);
  EXPECT_EQ(on_page_two.rgba[(3 * 8 + 3) * 4 + 3], 255);
  g.params[2] = 1;
  Image on_primary = t.render({g}, 8, 8);
  EXPECT_EQ(on_primary.rgba[(3 * 8 + 3) * 4 + 3], 0);
}

// A renderer made for an atlas another renderer already uploaded (a window's new renderer
// over its text system) starts with empty textures: it uploads every page.
TEST_F(Prepare, ANewRendererOfAnUploadedAtlasDrawsItsGlyphs) {
  t.atlas.primary.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 255);
  t.atlas.primary.dirty = true;
  t.atlas.primary.dirty_to = 2048;
  Instance g = glyph_record(1);
  g.rect = {2, 2, 4, 4};
  g.fill = {1, 1, 1, 1};
  EXPECT_EQ(t.render({g}, 8, 8).rgba[(3 * 8 + 3) * 4 + 3], 255);
  ASSERT_FALSE(t.atlas.primary.dirty);
  auto fresh = Renderer::create(t.device, t.format);
  ASSERT_TRUE(fresh);
  t.renderer.emplace(std::move(*fresh));
  EXPECT_EQ(t.render({g}, 8, 8).rgba[(3 * 8 + 3) * 4 + 3], 255);
}

TEST_F(Prepare, AfterALostUploadEveryGlyphPageGoesUpInFull) {
  t.atlas.primary.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 0);
  t.atlas.pages.push_back(t.atlas.primary);
  auto list = boxes(10);
  prepare(list);
  submit_frame();
  // The frame carrying the next uploads fails: its staging chunks are lost.
  list[0].fill[0] = 0.5f;
  prepare(list);
  t.soft().fail_next_submission("injected");
  submit_frame();
  list[1].fill[0] = 0.5f;
  prepare(list);
  EXPECT_EQ(r().stats().glyph_bytes, 2u * 2048 * text::Atlas::kWidth);
  EXPECT_EQ(r().stats().instance_bytes, 10 * sizeof(Instance));
  EXPECT_TRUE(r().stats().plan_rebuilt);
  EXPECT_EQ(r().stats().globals_bytes, 8u + 16u);
}

TEST_F(Prepare, ImagePagesMirrorTheAtlas) {
  media::ImagePage page;
  page.width = 16;
  page.height = 1024;
  page.pixels.assign(16 * 1024 * 4, 200);
  page.mark_all_dirty();
  t.images.pages.push_back(page);
  r().upload_images(t.device, t.queue, t.images);
  EXPECT_EQ(r().stats().image_bytes, 16u * 1024 * 4);
  uint64_t generation = r().page_generation();
  ASSERT_NE(r().image_texture(0), nullptr);

  t.images.pages[0].dirty = true;
  t.images.pages[0].dirty_top = 10;
  t.images.pages[0].dirty_bottom = 20;
  r().upload_images(t.device, t.queue, t.images);
  EXPECT_EQ(r().stats().image_bytes, 10u * 16 * 4);
  EXPECT_EQ(r().page_generation(), generation);

  t.images.pages[0].height = 2048;
  t.images.pages[0].pixels.resize(16 * 2048 * 4);
  r().upload_images(t.device, t.queue, t.images);
  EXPECT_EQ(r().image_texture(0)->height(), 2048u);
  EXPECT_EQ(r().stats().image_bytes, 16u * 2048 * 4);
  EXPECT_EQ(r().page_generation(), generation + 1);

  t.images.pages[0].pixels.clear();  // released
  r().upload_images(t.device, t.queue, t.images);
  EXPECT_EQ(r().image_texture(0), nullptr);
  EXPECT_EQ(r().page_generation(), generation + 2);
}

TEST(Formats, SetFormatKeepsEveryPipelineItBuilt) {
  RenderContext t(TextureFormat::Bgra8Unorm);
  Renderer& r = *t.renderer;
  EXPECT_TRUE(r.not_srgb());
  const gpu::RenderPipeline a = *r.pipeline(TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(r.set_format(t.device, TextureFormat::Bgra8Unorm));
  EXPECT_TRUE(*r.pipeline(TextureFormat::Bgra8Unorm) == a);
  ASSERT_TRUE(r.set_format(t.device, TextureFormat::Bgra8UnormSrgb));
  EXPECT_FALSE(r.not_srgb());
  EXPECT_EQ(r.primary_format(), TextureFormat::Bgra8UnormSrgb);
  ASSERT_TRUE(r.set_format(t.device, TextureFormat::Bgra8Unorm));
  EXPECT_TRUE(*r.pipeline(TextureFormat::Bgra8Unorm) == a);
  EXPECT_TRUE(r.not_srgb());
  ASSERT_TRUE(r.add_format(t.device, TextureFormat::Rgba16Float));
  EXPECT_EQ(r.primary_format(), TextureFormat::Bgra8Unorm);
  EXPECT_NE(r.pipeline(TextureFormat::Rgba16Float), nullptr);
  EXPECT_NE(r.pipeline(TextureFormat::Bgra8UnormSrgb), nullptr);
}

TEST(Formats, RenderersHaveDistinctSerials) {
  RenderContext a, b;
  EXPECT_NE(a.renderer->serial(), b.renderer->serial());
}

TEST(Formats, TheMetalLibrarySwitchReadsFourSpellings) {
  struct Case {
    const char* value;
    bool disabled;
  };
  for (Case c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", true}, Case{"yes", true},
                 Case{"no", false}, Case{"0", false}, Case{"True", false}}) {
    setenv("QUON_DISABLE_METALLIB", c.value, 1);
    EXPECT_EQ(metallib_disabled(), c.disabled) << c.value;
  }
  unsetenv("QUON_DISABLE_METALLIB");
  EXPECT_FALSE(metallib_disabled());
}

TEST(SrgbBlend, ANonSrgbTargetGetsEncodedColour) {
  // The same linear grey drawn into an sRGB target, and sRGB-encoded by the shader (as the
  // paint step's colours would be) into a plain target, gives the same bytes.
  Instance b = record(0);
  b.rect = {0, 0, 4, 4};
  b.fill = {0.2f, 0.2f, 0.2f, 1};
  RenderContext srgb(TextureFormat::Rgba8UnormSrgb);
  Image a = srgb.render({b}, 4, 4);
  RenderContext plain(TextureFormat::Rgba8Unorm);
  plain.renderer->set_srgb_blend(true);
  Instance encoded = b;
  float e = os::softgpu::linear_to_srgb(0.2f);
  encoded.fill = {e, e, e, 1};
  Image c = plain.render({encoded}, 4, 4);
  EXPECT_EQ(a.rgba[0], c.rgba[0]);
  EXPECT_EQ(plain.renderer->stats().globals_bytes, 8u + 16u);
}

TEST(Springs, AnInstanceCountOtherThanTheSpringsServeStops) {
  RenderContext t;
  Springs springs{{uber::SpringNode{}}, {0, 0}};
  auto r = Renderer::build(t.device, TextureFormat::Rgba8Unorm, springs);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_DEATH(r->prepare(t.device, t.queue, t.atlas, boxes(3), 8, 8), "GPU springs");
  EXPECT_DEATH((void)Renderer::build(t.device, TextureFormat::Rgba8Unorm,
                                     Springs{{uber::SpringNode{}}, {1}}),
               "a spring id names no spring node");
}

}  // namespace
}  // namespace quon::render::testing
