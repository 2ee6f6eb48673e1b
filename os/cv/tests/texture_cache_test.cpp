// The Metal texture cache: plane textures holding the buffer's rows, the checks of format,
// size and plane, and the injected creation failure.
#include <gtest/gtest.h>

#include <cstring>

#include "os/cv/sim.h"
#include "os/cv/texture_cache.h"

namespace os::cv {
namespace {

struct TextureCacheTest : ::testing::Test {
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
  std::shared_ptr<metal::Device> device = metal::Device::create();
};

TEST_F(TextureCacheTest, PlanesBecomeTexturesOfTheirRows) {
  std::shared_ptr<MetalTextureCache> cache;
  ASSERT_EQ(metal_texture_cache_create(*device, cache), kSuccess);
  auto buffer = create_pixel_buffer(6, 4, kPixelFormat420YpCbCr8BiPlanarFullRange);
  for (size_t i = 0; i < buffer->planes[0].bytes.size(); ++i)
    buffer->planes[0].bytes[i] = uint8_t(i);
  for (size_t i = 0; i < buffer->planes[1].bytes.size(); ++i)
    buffer->planes[1].bytes[i] = uint8_t(100 + i);
  std::shared_ptr<MetalTexture> luma, chroma;
  ASSERT_EQ(metal_texture_cache_create_texture(*cache, buffer, metal::PixelFormat::R8Unorm, 6, 4, 0,
                                               luma),
            kSuccess);
  ASSERT_EQ(metal_texture_cache_create_texture(*cache, buffer, metal::PixelFormat::Rg8Unorm, 3, 2,
                                               1, chroma),
            kSuccess);
  const auto y = metal_texture_get_texture(*luma);
  EXPECT_EQ(y->width(), 6u);
  EXPECT_EQ(std::memcmp(y->raw()->texel(0, 0, 0, 0), buffer->planes[0].bytes.data(), 24), 0);
  const auto c = metal_texture_get_texture(*chroma);
  EXPECT_EQ(c->pixel_format(), metal::PixelFormat::Rg8Unorm);
  EXPECT_EQ(std::memcmp(c->raw()->texel(0, 0, 0, 0), buffer->planes[1].bytes.data(), 12), 0);
  EXPECT_EQ(chroma->buffer, buffer) << "the texture keeps its buffer";
}

TEST_F(TextureCacheTest, MismatchedRequestsAreRefused) {
  std::shared_ptr<MetalTextureCache> cache;
  ASSERT_EQ(metal_texture_cache_create(*device, cache), kSuccess);
  auto nv12 = create_pixel_buffer(4, 4, kPixelFormat420YpCbCr8BiPlanarVideoRange);
  auto bgra = create_pixel_buffer(4, 4, kPixelFormat32BGRA);
  struct Case {
    const char* name;
    PixelBufferRef buffer;
    metal::PixelFormat format;
    uint32_t width, height;
    size_t plane;
    Return want;
  };
  const Case cases[] = {
      {"packed BGRA", bgra, metal::PixelFormat::Bgra8Unorm, 4, 4, 0, kSuccess},
      {"chroma at luma size", nv12, metal::PixelFormat::Rg8Unorm, 4, 4, 1, kInvalidArgument},
      {"a third plane", nv12, metal::PixelFormat::R8Unorm, 2, 2, 2, kInvalidArgument},
      {"a packed buffer's plane 1", bgra, metal::PixelFormat::Bgra8Unorm, 4, 4, 1,
       kInvalidArgument},
      {"a packed buffer as one channel", bgra, metal::PixelFormat::R8Unorm, 4, 4, 0,
       kInvalidPixelFormat},
      {"a format the cache cannot make", nv12, metal::PixelFormat::Rgba16Float, 4, 4, 0,
       kInvalidPixelFormat},
      {"no buffer", nullptr, metal::PixelFormat::R8Unorm, 4, 4, 0, kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<MetalTexture> out;
    EXPECT_EQ(metal_texture_cache_create_texture(*cache, c.buffer, c.format, c.width, c.height,
                                                 c.plane, out),
              c.want);
    EXPECT_EQ(out != nullptr, c.want == kSuccess);
  }
}

TEST_F(TextureCacheTest, AnInjectedFailureIsReturnedOnce) {
  sim::fail_texture_cache(kAllocationFailed);
  std::shared_ptr<MetalTextureCache> cache;
  EXPECT_EQ(metal_texture_cache_create(*device, cache), kAllocationFailed);
  EXPECT_FALSE(cache);
  EXPECT_EQ(metal_texture_cache_create(*device, cache), kSuccess);
  EXPECT_TRUE(cache);
}

}  // namespace
}  // namespace os::cv
