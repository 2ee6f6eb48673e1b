// The blur's, the backdrop pyramid's and the straight-alpha pass's span entries against their
// per-fragment entries: the same frames drawn through either give the same bytes.
#include <functional>

#include "quon/render/backdrop_pyramid.h"
#include "quon/render/layer_blur.h"
#include "quon/render/surface_alpha.h"
#include "quon/render/testing/fixture.h"
#include "quon/render/testing/per_fragment.h"

namespace quon::render::testing {
namespace {

Instance box(float kind, std::array<float, 4> rect, std::array<float, 4> fill,
             std::array<float, 4> params) {
  Instance r = record(kind);
  r.rect = rect;
  r.fill = fill;
  r.params = params;
  return r;
}

Instance bar(float x, float y, float w, float h, std::array<float, 4> colour) {
  return box(0, {x, y, w, h}, colour, {0, 0, 0.5f, 0});
}

// A checkerboard under a translucent bar, so every blur has edges and alpha to work on.
std::vector<Instance> checks(uint32_t w, uint32_t h) {
  constexpr std::array<float, 4> light{0.9f, 0.9f, 0.85f, 1}, dark{0.1f, 0.2f, 0.6f, 1};
  std::vector<Instance> list;
  for (uint32_t y = 0; y < h; y += 10) {
    for (uint32_t x = 0; x < w; x += 10)
      list.push_back(bar(float(x), float(y), 10, 10, (x + y) / 10 % 2 ? dark : light));
  }
  list.push_back(bar(0, 40, float(w), 9, {0.45f, 0.1f, 0.05f, 0.5f}));
  return list;
}

// Layer scopes blurred at full size (2), at reduced size (12, prefiltered and scaled up) and
// additively.
std::vector<Instance> blurred_scopes() {
  auto list = checks(160, 100);
  const auto scope = [&](float x, float blur, bool additive) {
    list.push_back(box(8, {x, 10, 44, 70}, {0, 0, 0, 0.9f}, {additive ? 1.0f : 0.0f, 8, blur, 0}));
    list.push_back(bar(x + 8, 14, 20, 50, {0.8f, 0.7f, 0.1f, 0.7f}));
    list.push_back(bar(x + 18, 30, 20, 40, {0.1f, 0.6f, 0.3f, 0.6f}));
    list.push_back(record(9));
  };
  scope(4, 2, false);
  scope(56, 12, false);
  scope(108, 5, true);
  return list;
}

// Backdrop records of a small and a large radius, one at the frame's corner.
std::vector<Instance> backdrops() {
  auto list = checks(160, 100);
  const auto backdrop = [&](std::array<float, 4> rect, float radius, float corner) {
    Instance r = box(13, rect, {0, 0, 0, 1}, {radius, 13, 0, 1});
    r.radii = {corner, corner, corner, corner};
    list.push_back(r);
  };
  backdrop({10, 10, 60, 50}, 3, 10);
  backdrop({80, 20, 70, 60}, 14, 18);
  backdrop({0, 70, 50, 30}, 28, 0);
  return list;
}

// A translucent frame drawn premultiplied and converted to straight alpha.
Image straightened(RenderContext& t) {
  constexpr uint32_t w = 96, h = 64;
  const gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  auto alpha = surface_alpha::AlphaSurface::create(t.device, format, w, h);
  EXPECT_TRUE(alpha);
  auto surface = Offscreen::with_format(t.device, w, h, format);
  EXPECT_TRUE(surface);
  const std::vector<Instance> list{bar(4, 4, 60, 40, {0.2f, 0.1f, 0.05f, 0.3f}),
                                   bar(30, 20, 60, 40, {0.01f, 0.3f, 0.2f, 0.45f})};
  t.renderer->prepare(t.device, t.queue, t.atlas, list, w, h);
  auto encoder = t.device.create_command_encoder({"frame"});
  EXPECT_TRUE(t.renderer->draw(*encoder, alpha->view(), format, gpu::Color{0, 0, 0, 0}));
  alpha->draw(*encoder, surface->view);
  auto cb = encoder->finish();
  EXPECT_TRUE(cb);
  gpu::CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(t.queue.submit(buffers));
  return t.read_back(*surface);
}

TEST(SpanPorts, DrawTheBytesOfTheFragmentPorts) {
  struct Case {
    const char* name;
    std::string wgsl;
    std::initializer_list<std::string_view> entries;
    std::function<Image(RenderContext&)> frame;
  } cases[] = {
      {"layer blur",
       layer_blur::kGaussianWgsl,
       {"fs"},
       [](RenderContext& t) {
         return t.render(blurred_scopes(), 160, 100, {0, 0, 0, 1});
       }},
      {"backdrop pyramid",
       backdrop_blur::kPyramidWgsl,
       {"fs_down", "fs_up"},
       [](RenderContext& t) { return t.render_into_texture(backdrops(), 160, 100); }},
      {"backdrop composite",
       backdrop_blur::composite_source(),
       {"fs"},
       [](RenderContext& t) { return t.render_into_texture(backdrops(), 160, 100); }},
      {"straight alpha", surface_alpha::kStraightAlphaWgsl, {"fs"}, straightened},
  };
  for (const Case& c : cases) {
    RenderContext spans;
    const Image want = c.frame(spans);
    PerFragmentOnly only(c.wgsl, c.entries);
    ASSERT_EQ(only.spans(), c.entries.size()) << c.name;
    RenderContext fragments;
    const Image got = c.frame(fragments);
    ASSERT_EQ(got.rgba.size(), want.rgba.size()) << c.name;
    EXPECT_TRUE(got.rgba == want.rgba) << c.name;
  }
}

}  // namespace
}  // namespace quon::render::testing
