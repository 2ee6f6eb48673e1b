// Layer scope planning without a GPU: pixel rectangles, inherited clips, turned regions,
// cached scopes, and the Gaussian kernels of blurred layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "quon/render/layers.h"

namespace quon::render::layers {
namespace {

Instance box(float x, float y, float w, float h) {
  Instance r;
  r.params = {0, 5, 0, 0};  // a stroke: margin 1, nothing else
  r.rect = {x, y, w, h};
  r.clip = kUnclipped;
  return r;
}

struct Options {
  float opacity = 0.5f;
  float blur = 0;
};

// The opening record as the paint step writes it (no clip corners).
Instance begin(float x, float y, float w, float h, Options options = {}, Box clip = kUnclipped) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, options.opacity};
  r.params = {0, 8, options.blur, 0};
  r.clip = clip;
  return r;
}

Instance end() {
  Instance r;
  r.params[1] = 9;
  return r;
}

Instance cached(float x, float y, float w, float h, uint16_t key, uint16_t version) {
  Instance r = begin(x, y, w, h);
  r.params[3] = 1;
  r.radii = {float(key), 0, 0, 0};
  r.uv = {float(version), 0, 0, 0};
  return r;
}

std::vector<Layer> plan(const std::vector<Instance>& list, uint32_t w = 400, uint32_t h = 300,
                        PooledLookup pooled = {}) {
  return scan(list, w, h, pooled);
}

TEST(LayerScan, PixelRectanglesCoverMembersWithTheirMarginsAndBlur) {
  struct Case {
    const char* name;
    std::vector<Instance> list;
    Box pixels;
    float margin;
  };
  const Case cases[] = {
      {"member grows the scope by its 1 px margin",
       {begin(10, 10, 20, 20), box(5, 5, 10, 10), end()},
       {4, 4, 30, 30},
       0},
      {"blur 12 widens by ceil(36)",
       {begin(100, 100, 200, 100, {.opacity = 1, .blur = 12}), end()},
       {64, 64, 336, 236},
       36},
      {"fractional bounds are floored and ceiled",
       {begin(10.25f, 10.75f, 5.5f, 5, {.opacity = 0.5f}), end()},
       {10, 10, 16, 16},
       0},
      {"the window bounds cut an unblurred scope",
       {begin(-50, -50, 100, 100), end()},
       {0, 0, 50, 50},
       0},
      {"a clip cuts the scope",
       {begin(0, 0, 200, 200, {.opacity = 0.5f}, {20, 30, 60, 70}), end()},
       {20, 30, 60, 70},
       0},
      {"a blurred scope reaches past the window by its margin",
       {begin(-50, 0, 100, 100, {.opacity = 1, .blur = 2}), end()},
       {-6, -6, 56, 106},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layers = plan(c.list);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].pixels, c.pixels);
    EXPECT_EQ(layers[0].margin, c.margin);
    EXPECT_EQ(layers[0].bounds, c.pixels);
  }
}

TEST(LayerScan, NestedScopesInheritClipsMarginsAndGrowTheirParent) {
  auto layers = plan({begin(0, 0, 10, 10, {.opacity = 0.5f, .blur = 4}, {0, 0, 100, 100}),
                      begin(50, 50, 10, 10, {.opacity = 0.5f}, {40, 40, 200, 200}),
                      box(150, 150, 20, 20), end(), end()});
  ASSERT_EQ(layers.size(), 2u);
  const Layer& outer = layers[0];
  const Layer& inner = layers[1];
  EXPECT_TRUE(inner.has_parent);
  EXPECT_EQ(inner.parent, 0u);
  EXPECT_EQ(inner.inherited_clip, (Box{-12, -12, 112, 112}));
  EXPECT_EQ(inner.margin, 12);
  // The inner scope is cut by the parent's clip widened by the parent's blur margin.
  EXPECT_EQ(inner.pixels, (Box{50, 50, 112, 112}));
  // Its footprint grows the outer scope, which is then cut by its own clip plus margin.
  EXPECT_EQ(outer.pixels, (Box{-12, -12, 112, 112}));
  EXPECT_EQ(inner.first, 1u);
  EXPECT_EQ(inner.last, 3u);
  EXPECT_EQ(outer.last, 4u);
}

TEST(LayerScan, TurnedScopeKeepsTheVisibleRegionInItsOwnCoordinates) {
  const float quarter = float(M_PI / 2);
  Instance turned = begin(100, 100, 100, 20, {.opacity = 1});
  turned.border = {0, quarter, 150, 110};
  auto layers = plan({turned, box(100, 100, 100, 20), end()}, 400, 300);
  ASSERT_EQ(layers.size(), 1u);
  const Layer& l = layers[0];
  EXPECT_TRUE(l.turned);
  ASSERT_TRUE(l.has_region);
  // The window (0, 0, 400, 300) turned back by a quarter turn about (150, 110).
  EXPECT_NEAR(l.region[0], 40, 1e-3);
  EXPECT_NEAR(l.region[1], -140, 1e-3);
  EXPECT_NEAR(l.region[2], 340, 1e-3);
  EXPECT_NEAR(l.region[3], 260, 1e-3);
  EXPECT_EQ(l.pixels, (Box{99, 99, 201, 121}));
}

TEST(LayerScan, CachedScopeWithAPooledTargetHidesItsChildrenAndIgnoresMembers) {
  auto pooled = [](uint64_t key, uint64_t version) { return key == 7 && version == 3; };
  auto layers =
      plan({cached(10, 10, 50, 50, 7, 3), box(0, 0, 300, 300), begin(20, 20, 5, 5), end(), end()},
           400, 300, pooled);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_TRUE(layers[0].cached);
  EXPECT_EQ(layers[0].cache_key, 7u);
  EXPECT_EQ(layers[0].content_version, 3u);
  EXPECT_EQ(layers[0].bounds, (Box{10, 10, 60, 60}));
  EXPECT_EQ(layers[0].opacity, 0.5f);
  EXPECT_EQ(layers[1].opacity, 0);

  auto other =
      plan({cached(10, 10, 50, 50, 7, 4), begin(20, 20, 5, 5), end(), end()}, 400, 300, pooled);
  EXPECT_EQ(other[1].opacity, 0.5f);
}

TEST(LayerScan, CachedScopeOutsideTheWindowIsHidden) {
  auto layers = plan({cached(500, 500, 50, 50, 1, 1), end()}, 400, 300);
  EXPECT_EQ(layers[0].opacity, 0);
  EXPECT_EQ(layers[0].bounds, (Box{500, 500, 550, 550}));
}

TEST(LayerScanDeath, UnbalancedScopesStopWithTheirMessage) {
  EXPECT_DEATH(plan({begin(0, 0, 1, 1)}), "unclosed layer scope");
  EXPECT_DEATH(plan({end()}), "unbalanced layer end");
}

TEST(LayerTargets, SidesRoundUpToSixtyFourAndBytesCountBlurTextures) {
  struct Case {
    float side;
    uint32_t rounded;
  };
  // Sides beyond 32 bits saturate at the largest multiple of 64 that 32 bits hold.
  constexpr uint32_t kLargest = 4294967232;
  for (auto c : {Case{100, 128}, Case{30, 64}, Case{64, 64}, Case{64.5f, 128}, Case{0, 64},
                 Case{std::nanf(""), 64}, Case{-1e30f, 64}, Case{4294967296.0f, kLargest},
                 Case{1e30f, kLargest}, Case{std::numeric_limits<float>::infinity(), kLargest}})
    EXPECT_EQ(round_up(c.side), c.rounded) << c.side;
  EXPECT_EQ(target_bytes(128, 64, false), 65536u);
  EXPECT_EQ(target_bytes(128, 64, true), 131072u);
}

TEST(GaussianPlan, FactorReducedSizeAndPassCodesFollowTheRadius) {
  struct Case {
    float blur, w, h;
    float factor;
    std::array<float, 2> reduced;
    std::vector<uint32_t> codes;
  };
  const Case cases[] = {
      {12, 200, 100, 4, {50, 25}, {2, 0, 1, 3}},
      {2, 200, 100, 1, {200, 100}, {0, 1}},
      {64, 100, 10, 8, {13, 2}, {2, 0, 1, 3}},
      {4.5f, 9, 9, 1.5f, {6, 6}, {2, 0, 1, 3}},
  };
  for (const auto& c : cases) {
    auto p = blur_plan(c.blur, c.w, c.h);
    EXPECT_EQ(p.factor, c.factor) << c.blur;
    EXPECT_EQ(p.reduced, c.reduced) << c.blur;
    EXPECT_EQ(p.codes(), c.codes) << c.blur;
  }
}

// The discrete Gaussian the paired taps stand for, computed independently in double.
std::vector<double> closed_form(double sigma, int n) {
  std::vector<double> w(n + 1);
  double total = 0;
  for (int i = -n; i <= n; ++i)
    total += std::exp(-0.5 * (i / sigma) * (i / sigma));
  for (int i = 0; i <= n; ++i)
    w[i] = std::exp(-0.5 * (i / sigma) * (i / sigma)) / total;
  return w;
}

TEST(GaussianTaps, PairedTapsReproduceTheClosedFormWeightsAndSumToOne) {
  struct Case {
    float radius, scale;
  };
  for (auto c : {Case{2, 1}, Case{12, 4}, Case{40, 8}, Case{64, 1}, Case{5, 1.5f}}) {
    SCOPED_TRACE(c.radius);
    const double sigma =
        std::sqrt(double(c.radius) * c.radius - (double(c.scale) * c.scale - 1) / 4) / c.scale;
    EXPECT_NEAR(pass_sigma(c.radius, c.scale), sigma, 1e-5);
    const int n = int(std::ceil(3 * sigma));
    auto w = closed_form(sigma, n);
    auto taps = gaussian_taps(c.radius, c.scale);
    ASSERT_LE(taps.size(), kMaxTaps);
    EXPECT_EQ(taps[0].offset, 0);
    EXPECT_NEAR(taps[0].weight, w[0], 1e-6);
    double sum = taps[0].weight;
    for (size_t t = 1; t < taps.size(); ++t) {
      const int a = 2 * int(t) - 1;
      const double wa = w[a], wb = a + 1 <= n ? w[a + 1] : 0;
      // Each tap is applied on both sides of the centre (symmetry); it carries both texels'
      // weights and sits at their weighted mean, which linear filtering turns back into them.
      EXPECT_NEAR(taps[t].weight, wa + wb, 1e-6);
      EXPECT_NEAR(taps[t].offset, (a * wa + (a + 1) * wb) / (wa + wb), 1e-4);
      sum += 2 * taps[t].weight;
    }
    EXPECT_NEAR(sum, 1, 1e-5);
  }
  auto tiny = gaussian_taps(0.001f, 1);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0].weight, 1);
}

TEST(GaussianTaps, UniformCarriesSizesAxisCountAndMapping) {
  auto p = blur_plan(12, 200, 100);
  auto read = [](const std::array<std::byte, kTapsBytes>& u) {
    std::array<float, kTapsBytes / 4> f;
    std::memcpy(f.data(), u.data(), kTapsBytes);
    return f;
  };
  struct Case {
    uint32_t pass;
    std::array<float, 6> head;  // config, mapping.xy
  };
  const Case cases[] = {
      {0, {200, 100, 2, 0, 4, 4}},
      {1, {50, 25, 0, 0, 1, 1}},
      {2, {50, 25, 1, 0, 1, 1}},
      {3, {50, 25, 3, 0, 0.25f, 0.25f}},
  };
  for (const auto& c : cases) {
    auto f = read(taps_uniform(p, c.pass));
    const float count = float(gaussian_taps(12, 4).size());
    EXPECT_EQ((std::array<float, 6>{f[0], f[1], f[2], 0, f[4], f[5]}), c.head) << c.pass;
    EXPECT_EQ(f[3], count) << c.pass;
  }
  auto full = read(taps_uniform(blur_plan(2, 40, 30), 1));
  EXPECT_EQ(full[0], 40);
  EXPECT_EQ(full[2], 1);
  EXPECT_EQ(full[8 + 1], gaussian_taps(2, 1)[0].weight);
}

}  // namespace
}  // namespace quon::render::layers
