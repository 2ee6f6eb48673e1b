// The shadow mask passes against an oracle written with numpy and scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "os/softgpu/resources.h"
#include "quon/gpu/builtin.h"
#include "quon/render/offscreen.h"
#include "quon/window/desktop/composite.h"
#include "quon/window/desktop/shaders.h"
#include "quon/window/desktop/tests/fake_window.h"

namespace quon::window::desktop {
namespace {

bool have_oracle() {
  return std::filesystem::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import numpy, scipy' >/dev/null 2>&1") == 0;
}

std::vector<std::vector<float>> oracle(uint32_t w, uint32_t h, uint32_t margin, float sigma) {
  const std::string cmd =
      fmt::format("/usr/bin/python3 {}/quon/window/desktop/tests/shadow_oracle.py {} {} {} {}",
                  VORLANE_SOURCE_DIR, w, h, margin, sigma);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> py(popen(cmd.c_str(), "r"), pclose);
  std::vector<std::vector<float>> rows;
  if (!py) return rows;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, py.get())) > 0)
    text.append(buf, n);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream values(line);
    rows.emplace_back();
    float v;
    while (values >> v)
      rows.back().push_back(v);
  }
  return rows;
}

TEST(ShadowMask, MatchesABoxAveragedAndGaussianBlurredCoverage) {
  if (!have_oracle()) GTEST_SKIP() << "python3 with numpy and scipy is the oracle";
  struct Case {
    float scale;
    bool key;
  } cases[] = {{1, true}, {1, false}, {0.25f, false}};  // sigma 3.5, 1.5 and 0.375 (taken as 0.5)
  for (const auto& c : cases) {
    auto adapter = gpu::builtin::create_instance({2}).request_adapter();
    ASSERT_TRUE(adapter);
    auto [device, queue] = *adapter->request_device();
    const auto dir = std::filesystem::path(::testing::TempDir());
    std::vector<uint8_t> black(4 * 4 * 4, 0);
    ASSERT_TRUE(render::write_png(dir / "shadow_backdrop.png", 4, 4, black));
    auto compositor = Compositor::create(device, queue, 64, 64, dir / "shadow_backdrop.png");
    ASSERT_TRUE(compositor) << compositor.error();
    testing::FakeWindow w{"w", {10, 8, 148, 92}};
    w.fill_ = {1, 1, 1, 1};
    compositor->begin_frame();
    ASSERT_TRUE(compositor->prepare(w, 0, {{0, 0}, c.scale, 0, 0, c.key}));
    auto output =
        render::Offscreen::with_format(device, 64, 64, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(output);
    auto encoder = device.create_command_encoder();
    compositor->encode(*encoder, *output);
    auto cb = encoder->finish();
    ASSERT_TRUE(cb);
    gpu::CommandBuffer buffers[] = {*cb};
    ASSERT_TRUE(queue.submit(buffers));
    device.poll(true);

    const WindowTarget& t = *compositor->target(0);
    const MaskGeometry g = mask_geometry(c.scale, t.width, t.height);
    const float sigma = (c.key ? kKeyShadow : kPlainShadow).spread * c.scale * 0.25f;
    const auto want = oracle(t.width, t.height, g.margin, sigma);
    ASSERT_EQ(want.size(), t.mask_height) << c.scale;
    const os::softgpu::Texture* mask = gpu::builtin::soft_texture(t.a.texture);
    float worst = 0, peak = 0;
    for (uint32_t y = 0; y < t.mask_height; ++y) {
      ASSERT_EQ(want[y].size(), t.mask_width);
      for (uint32_t x = 0; x < t.mask_width; ++x) {
        const float got = mask->load(0, x, y).x;
        worst = std::max(worst, std::abs(got - want[y][x]));
        peak = std::max(peak, got);
      }
    }
    EXPECT_LT(worst, 2e-3f) << "scale " << c.scale << " key " << c.key;
    EXPECT_GT(peak, 0.5f);
  }
}

TEST(Rounded, LimitsTheRadiusToHalfTheShorterSide) {
  W w;
  w.size = {100, 40};
  w.radius = 50;
  struct Case {
    float x, y, distance;
  } cases[] = {
      {50, 20, -20},                                              // centre of the stadium
      {20, 20, -20},                                              // centre of the left end cap
      {0.5f, 20, -0.5f},                                          // the left end's apex
      {20 - 20 / std::sqrt(2.0f), 20 - 20 / std::sqrt(2.0f), 0},  // on the cap's arc
      {0, 0, 20 * std::sqrt(2.0f) - 20},                          // the corner lies outside
  };
  for (const auto& c : cases)
    EXPECT_NEAR(shader::rounded(w, c.x, c.y), c.distance, 1e-4f) << c.x << "," << c.y;
  w.radius = 0;
  // Square corners: the outer pixels' centres lie half a pixel inside, full coverage.
  EXPECT_FLOAT_EQ(shader::rounded(w, 0.5f, 0.5f), -0.5f);
  EXPECT_FLOAT_EQ(shader::rounded(w, 99.5f, 39.5f), -0.5f);
}

}  // namespace
}  // namespace quon::window::desktop
