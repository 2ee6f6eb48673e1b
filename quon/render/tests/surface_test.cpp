// Native surfaces through the renderer: frames drawn between the paint records of a real
// frame, imports kept and replaced, import failures on the surface, the timing reports, the
// draws' placement uniforms, projections into layer targets and the checks when recording.
#include <cmath>

#include "base/testing/eventually.h"
#include "os/cv/sim.h"
#include "os/cv/texture_cache.h"
#include "os/softgpu/device.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/metal/metal.h"
#include "quon/render/tests/surface_frames.h"

namespace quon::render::testing {
namespace surface_test {
namespace {

using media::PixelFormatKind;

Instance rect(float x, float y, float w, float h,
              std::array<float, 4> fill = {0.2f, 0.4f, 0.6f, 1}) {
  Instance r = record(0);
  r.rect = {x, y, w, h};
  r.fill = fill;
  return r;
}

Instance begin(float x, float y, float w, float h, float blur, bool additive = false) {
  Instance r = record(8);
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, 1};
  r.params = {additive ? 1.0f : 0.0f, 8, blur, 0};
  return r;
}

std::shared_ptr<media::NativeSurfaceState> grey_surface(uint32_t w = 4, uint32_t h = 4) {
  return surface_with(bgra_frame(w, h, std::vector<uint8_t>(size_t{w} * h * 4, 128)));
}

SurfaceDraw at(uint32_t position, std::shared_ptr<media::NativeSurfaceState> surface = nullptr) {
  SurfaceDraw d = draw_of(surface ? surface : grey_surface(), {0, 0, 4, 4});
  d.position = position;
  return d;
}

const uint8_t* pixel(const Image& image, uint32_t x, uint32_t y) {
  return image.rgba.data() + (size_t{y} * image.width + x) * 4;
}

TEST(Surfaces, TheSurfaceRendererIsMadeOnlyWhenAFrameHasSurfaces) {
  RenderContext t;
  t.renderer->prepare_surfaces(t.device, t.queue, {}, 64, 48);
  EXPECT_FALSE(t.renderer->has_surface_renderer());
  ASSERT_TRUE(t.renderer->add_format(t.device, gpu::TextureFormat::Bgra8UnormSrgb));
  const SurfaceDraw one[] = {at(0)};
  t.renderer->prepare_surfaces(t.device, t.queue, one, 64, 48);
  auto* s = t.renderer->surface_renderer();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->has_pipeline(t.format));
  EXPECT_TRUE(s->has_pipeline(gpu::TextureFormat::Bgra8UnormSrgb)) << "formats added before";
  EXPECT_FALSE(s->has_pipeline(gpu::TextureFormat::Rgba16Float, true));
  EXPECT_EQ(s->passthrough_transfer, t.renderer->not_srgb());
  ASSERT_TRUE(t.renderer->add_format(t.device, gpu::TextureFormat::Rgba8UnormSrgb));
  EXPECT_TRUE(s->has_pipeline(gpu::TextureFormat::Rgba8UnormSrgb)) << "formats added after";
  // An empty frame keeps the renderer and drops its draws and imports.
  t.renderer->prepare_surfaces(t.device, t.queue, {}, 64, 48);
  EXPECT_TRUE(t.renderer->has_surface_renderer());
  EXPECT_TRUE(s->draws().empty());
  EXPECT_EQ(s->imports(), 0u);
}

// A frame between paint records: a blue square under the surfaces, an NV12 frame drawn before
// record 1, a red square over part of it, and a BGRA frame after the last record.
TEST(Surfaces, PushedFramesShowBetweenThePaintRecordsOfAFrame) {
  if (!have_yuv_oracle()) GTEST_SKIP() << "python3 with numpy is the oracle";
  RenderContext t(gpu::TextureFormat::Rgba8UnormSrgb);
  // 8 by 8 NV12 with sRGB transfer, pushed as a producer pushes it.
  std::vector<uint8_t> luma(64), chroma(32);
  for (size_t i = 0; i < luma.size(); ++i)
    luma[i] = uint8_t(30 + 3 * i);
  for (size_t i = 0; i < chroma.size(); ++i)
    chroma[i] = uint8_t(i % 2 ? 90 + 4 * i : 200 - 3 * i);
  auto video = std::make_shared<media::NativeSurfaceState>();
  ASSERT_TRUE(video->push_bytes({luma, chroma, 8, 8, false, false, true}, 41));
  std::vector<uint8_t> bgra;
  for (int i = 0; i < 16; ++i)
    bgra.insert(bgra.end(), {uint8_t(10 * i), uint8_t(200 - 5 * i), uint8_t(77), 255});
  auto still = std::make_shared<media::NativeSurfaceState>();
  ASSERT_TRUE(still->push_bytes({bgra, {}, 4, 4, false, false, false}, 42));

  const std::vector<Instance> list{rect(0, 0, 24, 24, {0, 0, 1, 1}),
                                   rect(10, 10, 4, 4, {1, 0, 0, 1})};
  SurfaceDraw v = draw_of(video, {4, 4, 8, 8});
  v.position = 1;
  SurfaceDraw s = draw_of(still, {16, 16, 4, 4});
  s.position = 2;
  const SurfaceDraw surfaces[] = {v, s};
  const Image image = t.render(list, 24, 24, {}, nullptr, nullptr, surfaces);

  // With the sRGB transfer and an sRGB target, the stored bytes are the converted R'G'B'.
  std::vector<std::array<uint8_t, 3>> samples;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const size_t c = (y / 2) * 8 + (x / 2) * 2;
      samples.push_back({luma[y * 8 + x], chroma[c], chroma[c + 1]});
    }
  const auto want = yuv_oracle("601 video none", samples);
  ASSERT_EQ(want.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t* p = pixel(image, 4 + x, 4 + y);
      if (x >= 6 && x < 10 && y >= 6 && y < 10) {
        EXPECT_EQ(p[0], 255) << "the red record is drawn over the video";
        continue;
      }
      // An 8-bit target: the oracle's value within one step.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], want[y * 8 + x][k] * 255, 1.0) << x << "," << y << " channel " << k;
    }
  // The BGRA frame after the last record shows its own bytes (sRGB in, sRGB out).
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* p = pixel(image, 16 + i % 4, 16 + i / 4);
    EXPECT_NEAR(p[0], 77, 1);
    EXPECT_NEAR(p[1], 200 - 5 * i, 1);
    EXPECT_NEAR(p[2], 10 * i, 1);
  }
  EXPECT_EQ(pixel(image, 1, 1)[2], 255) << "the blue record under everything";
}

// An 8 by 8 '420v' buffer without attachments (BT.601 for its height) and its samples.
struct Buffered {
  os::cv::PixelBufferRef buffer =
      os::cv::create_pixel_buffer(8, 8, os::cv::kPixelFormat420YpCbCr8BiPlanarVideoRange);
  std::vector<std::array<uint8_t, 3>> samples;
  Buffered() {
    auto& luma = buffer->planes[0].bytes;
    auto& chroma = buffer->planes[1].bytes;
    for (size_t i = 0; i < luma.size(); ++i)
      luma[i] = uint8_t(20 + 3 * i);
    for (size_t i = 0; i < chroma.size(); ++i)
      chroma[i] = uint8_t(i % 2 ? 60 + 6 * i : 220 - 5 * i);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        const size_t c = (y / 2) * 8 + (x / 2) * 2;
        samples.push_back({luma[y * 8 + x], chroma[c], chroma[c + 1]});
      }
  }
};

TEST(Surfaces, PixelBuffersDrawThroughTheMetalTextureCache) {
  if (!have_yuv_oracle()) GTEST_SKIP() << "python3 with numpy is the oracle";
  os::cv::sim::reset();
  RenderContext t(gpu::metal::create_instance(), gpu::TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(gpu::metal::metal_device(t.device));
  Buffered b;
  auto surface = std::make_shared<media::NativeSurfaceState>();
  ASSERT_TRUE(surface->push_pixel_buffer(b.buffer, 3, {1, 0, 0, 1}));
  const SurfaceDraw one[] = {draw_of(surface, {0, 0, 8, 8})};
  // The first import finds no texture cache; the second makes one.
  os::cv::sim::fail_texture_cache(os::cv::kInvalidArgument);
  t.render({}, 8, 8, {}, nullptr, nullptr, one);
  EXPECT_EQ(surface->error(), "CVMetalTextureCacheCreate: CoreVideo status -6661");
  const Image image = t.render({}, 8, 8, {}, nullptr, nullptr, one);
  EXPECT_EQ(surface->error(), std::nullopt);
  // A target that is not sRGB takes the converted R'G'B' as it is.
  const auto want = yuv_oracle("601 video none", b.samples);
  ASSERT_EQ(want.size(), 64u);
  for (uint32_t i = 0; i < 64; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(pixel(image, i % 8, i / 8)[k], want[i][k] * 255, 1.0) << i << " channel " << k;
}

TEST(Surfaces, PixelBuffersOnADeviceOfAnotherBackendAreWrittenFromTheirPlanes) {
  if (!have_yuv_oracle()) GTEST_SKIP() << "python3 with numpy is the oracle";
  RenderContext t(gpu::TextureFormat::Bgra8Unorm);
  ASSERT_FALSE(gpu::metal::metal_device(t.device));
  Buffered b;
  auto surface = std::make_shared<media::NativeSurfaceState>();
  ASSERT_TRUE(surface->push_pixel_buffer(b.buffer, 3, {1, 0, 0, 1}));
  const SurfaceDraw one[] = {draw_of(surface, {0, 0, 8, 8})};
  const Image image = t.render({}, 8, 8, {}, nullptr, nullptr, one);
  EXPECT_EQ(surface->error(), std::nullopt);
  EXPECT_EQ(t.renderer->surface_renderer()->draws().size(), 1u);
  // The same oracle and bound as through the Metal texture cache.
  const auto want = yuv_oracle("601 video none", b.samples);
  ASSERT_EQ(want.size(), 64u);
  for (uint32_t i = 0; i < 64; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(pixel(image, i % 8, i / 8)[k], want[i][k] * 255, 1.0) << i << " channel " << k;
}

TEST(Surfaces, TheSameFrameIsImportedOnceAndANewOneReplacesIt) {
  RenderContext t;
  auto surface = grey_surface();
  const SurfaceDraw one[] = {at(0, surface)};
  t.renderer->prepare_surfaces(t.device, t.queue, one, 16, 16);
  auto& draws = t.renderer->surface_renderer()->draws();
  ASSERT_EQ(draws.size(), 1u);
  const auto first = draws[0].imported;
  const gpu::BindGroup group = draws[0].group;
  t.renderer->prepare_surfaces(t.device, t.queue, one, 16, 16);
  EXPECT_EQ(draws[0].imported, first) << "kept while the frame stays";
  EXPECT_EQ(draws[0].group, group);
  surface_with(bgra_frame(4, 4, std::vector<uint8_t>(64, 200)), surface);
  t.renderer->prepare_surfaces(t.device, t.queue, one, 16, 16);
  EXPECT_NE(draws[0].imported, first) << "a new frame is imported";
  EXPECT_NE(draws[0].group, group);
  EXPECT_EQ(t.renderer->surface_renderer()->imports(), 1u);
}

TEST(Surfaces, AnImportFailureIsKeptOnTheSurfaceUntilTheNextSuccess) {
  gpu::DeviceDescriptor limited;
  limited.required_limits = gpu::Limits{};
  limited.required_limits->max_texture_dimension_2d = 2048;
  RenderContext t(gpu::builtin::create_instance({2}), gpu::TextureFormat::Rgba8Unorm, limited);
  auto surface = grey_surface(2050, 2);
  SurfaceDraw d = at(0, surface);
  d.rect = {0, 0, 16, 16};
  const SurfaceDraw one[] = {d};
  const Image refused = t.render({}, 16, 16, {}, nullptr, nullptr, one);
  EXPECT_EQ(surface->error(), "video dimensions exceed this GPU device's texture limit");
  EXPECT_TRUE(t.renderer->surface_renderer()->draws().empty()) << "not drawn";
  EXPECT_EQ(pixel(refused, 8, 8)[3], 0);
  EXPECT_EQ(surface->timing_counts(), (std::pair<uint64_t, uint64_t>{0, 0}));

  surface_with(bgra_frame(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255)), surface);
  const Image drawn = t.render({}, 16, 16, {}, nullptr, nullptr, one);
  EXPECT_EQ(surface->error(), std::nullopt);
  EXPECT_EQ(pixel(drawn, 8, 8)[0], 255);
}

TEST(Surfaces, EachDrawnSurfaceHearsOfItsFrameAtSubmissionAndCompletion) {
  RenderContext t;
  auto surface = grey_surface();
  std::vector<media::FrameTiming> heard;
  std::mutex lock;
  surface->set_on_timing([&](const media::FrameTiming& timing) {
    std::lock_guard l(lock);
    heard.push_back(timing);
  });
  const SurfaceDraw one[] = {at(0, surface)};
  t.render({}, 8, 8, {}, nullptr, nullptr, one);
  ASSERT_TRUE(base::testing::eventually([&] { return surface->timing_counts().second == 1; }));
  std::lock_guard l(lock);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[0].completed_at) << "the report at submission";
  EXPECT_TRUE(heard[1].completed_at);
  EXPECT_EQ(heard[0].submitted_at, heard[1].submitted_at);
  EXPECT_LE(heard[1].submitted_at, *heard[1].completed_at);
  EXPECT_EQ(heard[1].frame_serial, ~uint64_t{0}) << "published without a serial";
  EXPECT_FALSE(heard[1].gpu_begin) << "no timestamp queries on this device";
  EXPECT_EQ(surface->latest_timing()->completed_at, heard[1].completed_at);
  EXPECT_EQ(surface->timing_counts(), (std::pair<uint64_t, uint64_t>{1, 1}));
}

TEST(Surfaces, WithTimestampQueriesEightFramesInFlightCarryGpuTimesAndTheNinthNone) {
  gpu::DeviceDescriptor timed;
  timed.required_features = gpu::Features::TimestampQuery;
  RenderContext t(gpu::builtin::create_instance({2}), gpu::TextureFormat::Rgba8Unorm, timed);
  std::atomic<uint64_t> ticks{0};
  t.soft().set_clock([&] { return ticks += 1000; });
  t.soft().set_stepped(true);
  auto surface = grey_surface();
  std::vector<media::FrameTiming> done;
  std::mutex lock;
  surface->set_on_timing([&](const media::FrameTiming& timing) {
    std::lock_guard l(lock);
    if (timing.completed_at) done.push_back(timing);
  });
  auto target = Offscreen::with_format(t.device, 8, 8, t.format);
  ASSERT_TRUE(target);
  for (uint64_t serial = 1; serial <= 9; ++serial) {
    ASSERT_TRUE(surface->push_bytes({std::vector<uint8_t>(64, 9), {}, 4, 4}, serial));
    const SurfaceDraw one[] = {at(0, surface)};
    t.renderer->prepare_surfaces(t.device, t.queue, one, 8, 8);
    t.renderer->prepare(t.device, t.queue, t.atlas, {}, 8, 8);
    auto encoder = t.device.create_command_encoder({"frame"});
    ASSERT_TRUE(t.renderer->draw(*encoder, target->view, t.format, gpu::Color{}));
    EXPECT_EQ(t.renderer->surface_renderer()->timestamps_written(), serial <= 8) << serial;
    ASSERT_TRUE(t.renderer->submit(t.queue, *encoder));
  }
  t.soft().set_stepped(false);
  t.soft().step_all();
  ASSERT_TRUE(base::testing::eventually([&] {
    std::lock_guard l(lock);
    return done.size() == 9;
  }));
  std::lock_guard l(lock);
  std::sort(done.begin(), done.end(),
            [](const auto& a, const auto& b) { return a.frame_serial < b.frame_serial; });
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(done[i].gpu_begin && done[i].gpu_end);
    // The soft GPU's clock in nanoseconds at one tick per nanosecond.
    EXPECT_GT(*done[i].gpu_end, *done[i].gpu_begin);
    EXPECT_NEAR(std::remainder(*done[i].gpu_begin * 1e9, 1000.0), 0.0, 1e-3);
  }
  EXPECT_FALSE(done[8].gpu_begin) << "all eight pairs were in use";
  EXPECT_EQ(done[8].frame_serial, 9u);
}

TEST(Surfaces, TheImageRectFollowsFitNaturalSizeAndOrientation) {
  struct Case {
    const char* name;
    std::array<float, 4> rect;
    uint32_t fw, fh;
    std::array<int8_t, 4> orientation;
    bool natural, cover;
    std::array<float, 4> image;
    float exact;
  };
  // clang-format off
  const Case cases[] = {
      {"half size fills the rect",
       {0, 0, 960, 540}, 1920, 1080, {1, 0, 0, 1}, false, false, {0, 0, 960, 540}, 0},
      {"natural size at a whole offset",
       {10, 20, 1920, 1080}, 1920, 1080, {1, 0, 0, 1}, true, false, {10, 20, 1920, 1080}, 1},
      {"a quarter turn swaps the displayed sides",
       {0, 0, 1080, 1920}, 1920, 1080, {0, 1, -1, 0}, false, false, {0, 0, 1080, 1920}, 1},
      {"cover crops the wide frame around the centre",
       {0, 0, 100, 100}, 200, 100, {1, 0, 0, 1}, false, true, {-50, 0, 200, 100}, 1},
      {"contain letterboxes it",
       {0, 0, 100, 100}, 200, 100, {1, 0, 0, 1}, false, false, {0, 25, 100, 50}, 0},
      {"natural at a half-pixel offset is rounded onto the grid",
       {0.5f, 0, 4, 4}, 4, 4, {1, 0, 0, 1}, true, false, {1, 0, 4, 4}, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::SurfaceFrame f = bgra_frame(c.fw, c.fh, {});
    f.orientation = c.orientation;
    SurfaceDraw d = draw_of(nullptr, c.rect, c.natural);
    d.cover = c.cover;
    const surface::SurfaceUniforms u = surface::uniforms_for(d, f, false, false, 2000, 2000);
    EXPECT_EQ(u.image, c.image);
    EXPECT_EQ(u.sampling[0], c.exact);
    EXPECT_EQ(u.sampling[1], float(c.fw));
    EXPECT_EQ(u.orient[0], float(c.orientation[0]));
  }
}

TEST(Surfaces, EachDrawIsProjectedIntoItsNearestLayerTargetOrTheWindow) {
  RenderContext t;
  const std::vector<Instance> list{rect(0, 0, 120, 90),  // 0
                                   begin(10, 10, 50, 40, 4),
                                   rect(10, 10, 50, 40),
                                   rect(20, 20, 9, 9),  // 1..3
                                   record(9),           // 4
                                   begin(70, 10, 40, 40, 0),
                                   rect(70, 10, 40, 40),
                                   record(9),  // 5..7
                                   begin(10, 55, 60, 30, 0, true),
                                   rect(10, 55, 60, 30),
                                   record(9)};  // 8..10
  // Before the first record, inside the blurred layer, before its end (still inside), in the
  // pass-through layer, in the additive one, after everything.
  const SurfaceDraw draws[] = {at(0), at(3), at(4), at(6), at(10), at(11)};
  t.renderer->prepare_surfaces(t.device, t.queue, draws, 120, 90);
  t.renderer->prepare(t.device, t.queue, t.atlas, list, 120, 90);
  auto plan = t.renderer->layer_plan();
  ASSERT_EQ(plan.size(), 3u);
  ASSERT_TRUE(plan[0].has_target) << "blurred";
  ASSERT_FALSE(plan[1].has_target) << "pass-through";
  ASSERT_TRUE(plan[2].has_target) << "additive";
  auto proj = [&](size_t layer) {
    const auto& b = plan[layer].bounds;
    return std::array<float, 4>{b[2], b[3], b[0], b[1]};
  };
  const std::array<float, 4> window{120, 90, 0, 0};
  const std::vector<std::array<float, 4>> want{window, proj(0), proj(0), window, proj(2), window};
  EXPECT_EQ(t.renderer->surface_projections(), want);
  EXPECT_NE(proj(0), window);
  // The plan gave the surface renderer pipelines for the layers' float targets, normal and
  // additive, and the frame records every surface.
  EXPECT_TRUE(t.renderer->surface_renderer()->has_pipeline(gpu::TextureFormat::Rgba16Float));
  EXPECT_TRUE(t.renderer->surface_renderer()->has_pipeline(gpu::TextureFormat::Rgba16Float, true));
  t.renderer->prepare_surfaces(t.device, t.queue, draws, 120, 90);
  EXPECT_EQ(t.renderer->surface_projections(), want) << "projected from the last plan";
  auto target = Offscreen::with_format(t.device, 120, 90, t.format);
  auto encoder = t.device.create_command_encoder({"frame"});
  ASSERT_TRUE(t.renderer->draw(*encoder, target->view, t.format, gpu::Color{}));
  for (const auto& d : t.renderer->surface_renderer()->draws())
    EXPECT_TRUE(d.drawn) << "at " << d.position;
  ASSERT_TRUE(t.renderer->submit(t.queue, *encoder));
}

TEST(SurfacesDeath, RecordingWithoutTheFormatsPipelineStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RenderContext t;
  const SurfaceDraw one[] = {at(0)};
  t.renderer->prepare_surfaces(t.device, t.queue, one, 16, 16);
  auto* s = t.renderer->surface_renderer();
  ASSERT_TRUE(s);
  auto target = Offscreen::with_format(t.device, 16, 16, t.format);
  ASSERT_TRUE(target);
  auto encoder = t.device.create_command_encoder({"frame"});
  auto pass = encoder->begin_render_pass({"p", {{target->view}}});
  s->draw(pass, 0, t.format, false);
  EXPECT_TRUE(s->draws()[0].drawn);
  EXPECT_DEATH(s->draw(pass, 0, gpu::TextureFormat::Rgba16Float, false),
               "SurfaceRenderer::add_format first");
  EXPECT_DEATH(s->draw(pass, 0, gpu::TextureFormat::Rgba16Float, true),
               "prepared dissolve surface");
  s->prepare_dissolve(t.device, gpu::TextureFormat::Rgba16Float);
  EXPECT_DEATH(s->draw(pass, 0, t.format, true), "another format than the pass");
  pass.end();
}

}  // namespace
}  // namespace surface_test
}  // namespace quon::render::testing
