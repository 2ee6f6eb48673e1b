// The surface shader as the surface renderer runs it: colour conversion against the numpy
// oracle and ffmpeg, BGRA's premultiplied texels, orientation and mirroring, area filtering in
// linear light, and the draw's rounded corners and clip.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "quon/render/tests/surface_frames.h"

namespace quon::render::testing {
namespace {

using media::PixelFormatKind;

struct Linear : ::testing::Test {
  RenderContext t;
  surface::SurfaceRenderer r =
      surface::SurfaceRenderer::create(t.device, gpu::TextureFormat::Rgba32Float);
};

// NV12 planes of w by h texels of random bytes from `seed`, with the range ends among them.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> random_nv12(uint32_t w, uint32_t h,
                                                                  uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> luma(w * h), chroma(w * h / 2);
  for (auto& v : luma)
    v = uint8_t(random());
  for (auto& v : chroma)
    v = uint8_t(random());
  const uint8_t ends[] = {0, 16, 128, 235, 240, 255};
  for (size_t i = 0; i < std::size(ends); ++i) {
    luma[i] = ends[i];
    chroma[i] = ends[std::size(ends) - 1 - i];
  }
  return {std::move(luma), std::move(chroma)};
}

TEST_F(Linear, Nv12ConvertsToLinearLightAsTheOracleDoes) {
  if (!have_yuv_oracle()) GTEST_SKIP() << "python3 with numpy is the oracle";
  struct Case {
    const char* name;
    PixelFormatKind layout;
    bool bt709_matrix, bt709_transfer;
    const char* oracle;
  };
  const Case cases[] = {
      {"BT.601 video range, sRGB transfer", PixelFormatKind::Nv12Video, false, false,
       "601 video srgb"},
      {"BT.709 video range, BT.709 transfer", PixelFormatKind::Nv12Video, true, true,
       "709 video bt709"},
      {"BT.601 full range, BT.709 transfer", PixelFormatKind::Nv12Full, false, true,
       "601 full bt709"},
      {"BT.709 full range, sRGB transfer", PixelFormatKind::Nv12Full, true, false, "709 full srgb"},
  };
  // 16 by 8 texels of random bytes, with the range ends among them.
  const uint32_t w = 16, h = 8;
  auto [luma, chroma] = random_nv12(w, h, 7);
  std::vector<std::array<uint8_t, 3>> samples;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t c = (y / 2) * w + (x / 2) * 2;
      samples.push_back({luma[y * w + x], chroma[c], chroma[c + 1]});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto surface =
        surface_with(nv12_frame(w, h, luma, chroma, c.layout, c.bt709_matrix, c.bt709_transfer));
    const SurfaceDraw draws[] = {draw_of(surface, {0, 0, float(w), float(h)})};
    const auto got = draw_linear(t, r, draws, w, h);
    const auto want = yuv_oracle(c.oracle, samples);
    ASSERT_EQ(want.size(), got.size());
    // The oracle's matrices are rounded to six decimals and the shader runs in f32: about
    // 1e-6 before the transfer, whose slope stays under 2.5, so 2e-5 bounds the difference.
    for (size_t i = 0; i < got.size(); ++i) {
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(got[i][k], want[i][k], 2e-5) << "texel " << i << " channel " << k;
      ASSERT_EQ(got[i][3], 1.0f);
    }
  }
}

// ffmpeg's own conversion as a second oracle nobody here wrote: the drawn linear light, encoded
// again with the sRGB transfer (IEC 61966-2-1), against ffmpeg's R'G'B' of the same frame.
TEST_F(Linear, Nv12MatchesFfmpegsConversion) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is the oracle";
  const uint32_t w = 32, h = 16;
  auto [luma, chroma] = random_nv12(w, h, 11);
  const auto encode = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  for (const bool bt709 : {false, true})
    for (const bool full : {false, true}) {
      SCOPED_TRACE(
          fmt::format("{} {} range", bt709 ? "BT.709" : "BT.601", full ? "full" : "video"));
      const auto want = ffmpeg_nv12_rgb(w, h, luma, chroma, bt709, full);
      ASSERT_EQ(want.size(), size_t{w} * h) << "ffmpeg failed";
      const auto layout = full ? PixelFormatKind::Nv12Full : PixelFormatKind::Nv12Video;
      const auto surface = surface_with(nv12_frame(w, h, luma, chroma, layout, bt709, false));
      const SurfaceDraw draws[] = {draw_of(surface, {0, 0, float(w), float(h)})};
      const auto got = draw_linear(t, r, draws, w, h);
      ASSERT_EQ(got.size(), want.size());
      // swscale's fixed-point path stays within 1/255 of the published matrices (checked
      // against them with numpy on random frames: at most 0.9985/255); the shader is within
      // 1e-5 of them after encoding, so 1/255 + 1e-4 bounds the difference.
      for (size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(encode(got[i][k]), want[i][k], 1.0 / 255 + 1e-4)
              << "texel " << i << " channel " << k;
    }
}

TEST_F(Linear, BgraTexelsArePremultipliedSrgb) {
  // Opaque white, opaque sRGB mid grey, and white at half coverage premultiplied.
  const auto surface = surface_with(bgra_frame(3, 1,
                                               {255, 255, 255, 255,  //
                                                128, 128, 128, 255,  //
                                                128, 128, 128, 128}));
  const SurfaceDraw draws[] = {draw_of(surface, {0, 0, 3, 1})};
  const auto got = draw_linear(t, r, draws, 3, 1);
  EXPECT_FLOAT_EQ(got[0][0], 1.0f);
  // sRGB 128/255 is 0.2158605 in linear light (IEC 61966-2-1).
  EXPECT_NEAR(got[1][1], 0.2158605f, 1e-6);
  // 128/128 unpremultiplied is white: linear 1 at coverage 128/255.
  EXPECT_NEAR(got[2][2], 128.0f / 255.0f, 1e-6);
  EXPECT_NEAR(got[2][3], 128.0f / 255.0f, 1e-6);
}

TEST_F(Linear, VideoRangeEndsAreBlackAndWhite) {
  const auto surface =
      surface_with(nv12_frame(4, 2, {16, 16, 235, 235, 16, 16, 235, 235}, {128, 128, 128, 128},
                              PixelFormatKind::Nv12Video, true, true));
  const SurfaceDraw draws[] = {draw_of(surface, {0, 0, 4, 2})};
  const auto got = draw_linear(t, r, draws, 4, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[0][k], 0.0f, 1e-6);
    EXPECT_NEAR(got[2][k], 1.0f, 1e-6);
  }
}

// Four distinct opaque texels A B / C D, each a single channel's level.
media::SurfaceFrame quad() {
  return bgra_frame(2, 2,
                    {0, 0, 255, 255, 0, 255, 0, 255,  //
                     255, 0, 0, 255, 255, 255, 255, 255});
}
enum Texel { A, B, C, D };
Texel texel_of(const std::array<float, 4>& v) {
  if (v[0] > 0.9f && v[1] > 0.9f) return D;
  if (v[0] > 0.9f) return A;
  if (v[1] > 0.9f) return B;
  return C;
}

TEST_F(Linear, OrientationAndMirroringPlaceTheBufferInTheBox) {
  struct Case {
    const char* name;
    std::array<int8_t, 4> orientation;
    bool mirrored;
    std::array<Texel, 4> shown;  // top left, top right, bottom left, bottom right
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 1}, false, {A, B, C, D}},
      {"mirrored", {1, 0, 0, 1}, true, {B, A, D, C}},
      {"quarter turn: the buffer's left column is the top row", {0, 1, -1, 0}, false, {C, A, D, B}},
      {"half turn", {-1, 0, 0, -1}, false, {D, C, B, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::SurfaceFrame f = quad();
    f.orientation = c.orientation;
    const auto surface = surface_with(std::move(f));
    surface->set_mirrored(c.mirrored);
    const SurfaceDraw draws[] = {draw_of(surface, {0, 0, 2, 2})};
    const auto got = draw_linear(t, r, draws, 2, 2);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(texel_of(got[i]), c.shown[i]) << "pixel " << i;
  }
}

TEST_F(Linear, AShrunkFrameIsAveragedInLinearLight) {
  // A black and white checker of 16 by 16 texels into 4 by 4 pixels: 4 by 4 taps per pixel,
  // each on a texel centre, so every pixel is the linear mean 0.5 (an average of the encoded
  // values would give sRGB 0.5, linear 0.214).
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      bytes.insert(bytes.end(), {v, v, v, 255});
    }
  const auto surface = surface_with(bgra_frame(16, 16, bytes));
  const SurfaceDraw draws[] = {draw_of(surface, {0, 0, 4, 4}, false)};
  const auto got = draw_linear(t, r, draws, 4, 4);
  for (const auto& v : got) {
    EXPECT_NEAR(v[0], 0.5f, 1e-6);
    EXPECT_EQ(v[3], 1.0f);
  }
}

TEST_F(Linear, CornersClipAndOpacityCutTheFrame) {
  const auto surface = surface_with(bgra_frame(20, 20, std::vector<uint8_t>(20 * 20 * 4, 255)));
  SurfaceDraw d = draw_of(surface, {0, 0, 20, 20});
  d.radii = {10, 0, 0, 0};         // top-left only
  d.clip = {-100, -100, 15, 100};  // hard right edge at x = 15
  d.opacity = 0.5f;
  const SurfaceDraw draws[] = {d};
  const auto got = draw_linear(t, r, draws, 20, 20);
  auto at = [&](int x, int y) { return got[size_t(y) * 20 + size_t(x)][3]; };
  EXPECT_EQ(at(0, 0), 0.0f) << "outside the rounded corner";
  EXPECT_EQ(at(0, 19), 0.5f) << "square bottom-left corner";
  EXPECT_EQ(at(10, 10), 0.5f);
  EXPECT_EQ(at(14, 10), 0.5f) << "half a pixel inside the clip";
  EXPECT_EQ(at(15, 10), 0.0f) << "beyond the clip";
}

}  // namespace
}  // namespace quon::render::testing
