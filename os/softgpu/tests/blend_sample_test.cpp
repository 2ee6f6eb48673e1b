// Blending, sampling and copies.
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "os/softgpu/render.h"

namespace os::softgpu {
namespace {

TEST(Blend, Table) {
  const Vec4 src{0.5f, 0.25f, 0, 0.5f}, dst{0.2f, 0.4f, 1, 0.8f}, k{0.5f, 0.5f, 0.5f, 0.5f};
  const BlendState replace{};
  const BlendState straight{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOp::Add},
                            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOp::Add}};
  const BlendState minmax{{BlendFactor::One, BlendFactor::One, BlendOp::Min},
                          {BlendFactor::One, BlendFactor::One, BlendOp::Max}};
  const BlendState subtract{{BlendFactor::One, BlendFactor::One, BlendOp::ReverseSubtract},
                            {BlendFactor::Constant, BlendFactor::Zero, BlendOp::Add}};
  struct Case {
    const char* name;
    BlendState state;
    Vec4 expected;
  } cases[] = {
      {"replace", replace, src},
      {"premultiplied over", kPremultipliedOver, {0.5f + 0.1f, 0.25f + 0.2f, 0.5f, 0.5f + 0.4f}},
      {"additive", kAdditive, {0.7f, 0.65f, 1, 1.3f}},
      {"straight alpha", straight, {0.25f + 0.1f, 0.125f + 0.2f, 0.5f, 0.9f}},
      {"min and max", minmax, {0.2f, 0.25f, 0, 0.8f}},
      {"reverse subtract, constant", subtract, {0.2f - 0.5f, 0.4f - 0.25f, 1, 0.25f}},
  };
  for (const auto& c : cases) {
    Vec4 got = blend(c.state, src, dst, k);
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.name << " channel " << i;
  }
}

// A 4x2 texture of distinct red values 0, 10, ..., 70 (as floats).
std::shared_ptr<Texture> ramp() {
  auto t = std::make_shared<Texture>(Format::R32Float, Extent3d{4, 2, 1}, 1);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x)
      t->store(0, x, y, 0, {float(10 * (y * 4 + x)), 0, 0, 1});
  }
  return t;
}

TEST(Sampling, LinearAtTexelCentresGivesTheTexel) {
  View v{ramp(), Format::R32Float};
  SamplerState s{AddressMode::ClampToEdge, AddressMode::ClampToEdge, Filter::Linear,
                 Filter::Linear};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(sample(v, s, {(x + 0.5f) / 4, (y + 0.5f) / 2}).x, float(10 * (y * 4 + x)));
    }
  }
}

TEST(Sampling, EdgesFollowTheAddressMode) {
  View v{ramp(), Format::R32Float};
  struct Case {
    AddressMode mode;
    Filter filter;
    Vec2 uv;
    float expected;
  } cases[] = {
      // Halfway between the centres of texels 0 and 1 of the top row.
      {AddressMode::ClampToEdge, Filter::Linear, {0.25f, 0.25f}, 5},
      // On the left edge: clamping repeats texel 0; repeating blends with texel 3.
      {AddressMode::ClampToEdge, Filter::Linear, {0.0f, 0.25f}, 0},
      {AddressMode::Repeat, Filter::Linear, {0.0f, 0.25f}, 15},
      {AddressMode::MirrorRepeat, Filter::Linear, {0.0f, 0.25f}, 0},
      // Outside: clamp holds the edge, repeat wraps around.
      {AddressMode::ClampToEdge, Filter::Nearest, {1.3f, 0.25f}, 30},
      {AddressMode::Repeat, Filter::Nearest, {1.3f, 0.25f}, 10},
      {AddressMode::Repeat, Filter::Nearest, {-0.1f, 0.25f}, 30},
      {AddressMode::MirrorRepeat, Filter::Nearest, {1.1f, 0.25f}, 30},
      {AddressMode::ClampToEdge, Filter::Nearest, {0.49f, 0.75f}, 50},
  };
  for (const auto& c : cases) {
    SamplerState s{c.mode, AddressMode::ClampToEdge, c.filter, c.filter};
    EXPECT_FLOAT_EQ(sample(v, s, c.uv).x, c.expected)
        << int(c.mode) << " " << int(c.filter) << " " << c.uv.x;
  }
}

TEST(Sampling, LinearFiltersSrgbTexelsAfterDecoding) {
  auto t = std::make_shared<Texture>(Format::Rgba8UnormSrgb, Extent3d{2, 1, 1}, 1);
  t->store(0, 0, 0, 0, {0, 0, 0, 1});
  t->store(0, 1, 0, 0, {1, 1, 1, 1});
  SamplerState s{AddressMode::ClampToEdge, AddressMode::ClampToEdge, Filter::Linear,
                 Filter::Linear};
  EXPECT_FLOAT_EQ(sample({t, Format::Rgba8UnormSrgb}, s, {0.5f, 0.5f}).x, 0.5f);
  // Read through the linear twin the same texels average their codes.
  EXPECT_FLOAT_EQ(sample({t, Format::Rgba8Unorm}, s, {0.5f, 0.5f}).x, 0.5f);
  t->store(0, 1, 0, 0, {0.5f, 0.5f, 0.5f, 1});
  EXPECT_NEAR(sample({t, Format::Rgba8UnormSrgb}, s, {0.5f, 0.5f}).x, 0.25f, 0.002f);
}

TEST(Copies, BufferToTextureWithOddRowPitchAndBack) {
  // 3x2 texels of rgba8 (12-byte rows) from a buffer with 13-byte rows after a 5-byte offset.
  std::vector<std::byte> src(5 + 13 * 2);
  std::iota(reinterpret_cast<uint8_t*>(src.data()),
            reinterpret_cast<uint8_t*>(src.data()) + src.size(), 0);
  Texture t(Format::Rgba8Unorm, {5, 4, 1}, 1);
  ASSERT_TRUE(copy_bytes_to_texture(src, {5, 13, 0}, t, {0, {1, 2, 0}}, {3, 2, 1}));
  for (uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(t.texel(0, 1, 2 + y, 0), src.data() + 5 + 13 * y, 12), 0) << y;
  }
  EXPECT_EQ(std::to_integer<int>(*t.texel(0, 0, 2, 0)), 0) << "left of the region untouched";

  std::vector<std::byte> back(7 + 17 * 2, std::byte{0xee});
  ASSERT_TRUE(copy_texture_to_bytes(t, {0, {1, 2, 0}}, back, {7, 17, 0}, {3, 2, 1}));
  for (uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(back.data() + 7 + 17 * y, src.data() + 5 + 13 * y, 12), 0) << y;
    EXPECT_EQ(back[7 + 17 * y + 12], std::byte{0xee}) << "row padding untouched";
  }
}

TEST(Copies, RefuseRegionsOutsideTheirResources) {
  Texture t(Format::Rgba16Float, {4, 4, 1}, 2);
  std::vector<std::byte> bytes(1024);
  EXPECT_FALSE(copy_bytes_to_texture(bytes, {0, 32, 0}, t, {0, {2, 0, 0}}, {3, 1, 1}));
  EXPECT_FALSE(copy_bytes_to_texture(bytes, {0, 16, 0}, t, {1, {0, 0, 0}}, {4, 1, 1}))
      << "level 1 is 2x2";
  EXPECT_FALSE(copy_bytes_to_texture(std::span(bytes).first(40), {0, 32, 0}, t, {0, {}}, {4, 2, 1}))
      << "the buffer ends inside the second row";
  EXPECT_TRUE(copy_bytes_to_texture(std::span(bytes).first(64), {0, 32, 0}, t, {0, {}}, {4, 2, 1}));
  Buffer a(16), b(16);
  EXPECT_FALSE(copy_buffer_to_buffer(a, 8, b, 0, 12));
  EXPECT_TRUE(copy_buffer_to_buffer(a, 4, b, 4, 12));
  Texture depth(Format::Depth24Plus, {4, 4, 1}, 1);
  auto r = copy_texture_to_bytes(depth, {}, bytes, {0, 256, 0}, {4, 4, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "depth24plus texels cannot be copied");
}

}  // namespace
}  // namespace os::softgpu
