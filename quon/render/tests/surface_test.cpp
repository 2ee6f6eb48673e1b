// Native-surface draws through the renderer: the surface renderer made on first need, each
// draw's projection from its nearest enclosing layer target, and the checks when recording.
#include "quon/render/surface_renderer.h"
#include "quon/render/tests/fixture.h"

namespace quon::render::testing {
namespace {

Instance rect(float x, float y, float w, float h) {
  Instance r = record(0);
  r.rect = {x, y, w, h};
  r.fill = {0.2f, 0.4f, 0.6f, 1};
  return r;
}

Instance begin(float x, float y, float w, float h, float blur, bool additive = false) {
  Instance r = record(8);
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, 1};
  r.params = {additive ? 1.0f : 0.0f, 8, blur, 0};
  return r;
}

SurfaceDraw at(uint32_t position) {
  SurfaceDraw d;
  d.position = position;
  return d;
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
  EXPECT_EQ(s->not_srgb, t.renderer->not_srgb());
  ASSERT_TRUE(t.renderer->add_format(t.device, gpu::TextureFormat::Rgba8UnormSrgb));
  EXPECT_TRUE(s->has_pipeline(gpu::TextureFormat::Rgba8UnormSrgb)) << "formats added after";
  // An empty frame keeps the renderer and has no draws.
  t.renderer->prepare_surfaces(t.device, t.queue, {}, 64, 48);
  EXPECT_TRUE(t.renderer->has_surface_renderer());
  EXPECT_TRUE(s->draws().empty());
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
  // The additive layer pipelines now exist, so the next preparation adds the surface
  // renderer's pipeline for float targets.
  t.renderer->prepare_surfaces(t.device, t.queue, draws, 120, 90);
  EXPECT_TRUE(t.renderer->surface_renderer()->has_pipeline(gpu::TextureFormat::Rgba16Float, true));
  EXPECT_EQ(t.renderer->surface_projections(), want) << "projected from the last plan";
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
  EXPECT_TRUE(s->draws()[0].done);
  EXPECT_DEATH(s->draw(pass, 0, gpu::TextureFormat::Rgba16Float, false),
               "SurfaceRenderer::add_format first");
  EXPECT_DEATH(s->draw(pass, 0, gpu::TextureFormat::Rgba16Float, true),
               "prepared dissolve surface");
  pass.end();
}

}  // namespace
}  // namespace quon::render::testing
