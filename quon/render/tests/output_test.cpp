// Offscreen targets, PNG files and the straight-alpha output pass.
#include <cstring>
#include <fstream>
#include <iterator>

#include "os/softgpu/format.h"
#include "quon/render/surface_alpha.h"
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

namespace fs = std::filesystem;

TEST(Offscreen, PitchIsTheWidthRoundedUpToTheCopyAlignment) {
  struct Case {
    uint32_t width, pitch;
  };
  for (Case c : {Case{1, 256}, Case{64, 256}, Case{65, 512}, Case{1920, 7680}, Case{1921, 7936}})
    EXPECT_EQ(Offscreen::pitch_for(c.width), c.pitch) << c.width;
}

TEST(Offscreen, MakesItsTextureAndReadbackBuffer) {
  RenderContext t;
  auto o = Offscreen::with_format(t.device, 65, 3, gpu::TextureFormat::Bgra8Unorm);
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->texture.descriptor().label, "offscreen");
  EXPECT_EQ(o->readback.label(), "readback");
  EXPECT_EQ(o->readback.size(), 512u * 3);
  EXPECT_EQ(o->padded_pitch, 512u);
}

struct Png : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("quon-render-png-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override { fs::remove_all(dir); }
  static std::vector<uint8_t> pixels(uint32_t w, uint32_t h) {
    std::vector<uint8_t> p(size_t{w} * h * 4);
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = uint8_t(i * 37 + i / 5);
    return p;
  }
  static std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Png, WritesIntoANewFolderAndReadsBackTheSamePixels) {
  fs::path path = dir / "a" / "b" / "frame.png";
  auto p = pixels(7, 5);
  ASSERT_TRUE(write_png(path, 7, 5, p));
  auto image = read_png(path.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 7u);
  EXPECT_EQ(image->height, 5u);
  EXPECT_EQ(image->rgba, p);
  // The sRGB chunk with the perceptual intent (0) comes before the image data.
  std::string file = bytes_of(path);
  auto srgb = file.find("sRGB");
  ASSERT_NE(srgb, std::string::npos);
  EXPECT_EQ(file[srgb + 4], '\0');
  EXPECT_LT(srgb, file.find("IDAT"));
  EXPECT_EQ(file.compare(1, 3, "PNG"), 0);
}

TEST_F(Png, ReplacesAnExistingFile) {
  fs::path path = dir / "frame.png";
  ASSERT_TRUE(write_png(path, 3, 3, pixels(3, 3)));
  ASSERT_TRUE(write_png(path, 2, 1, pixels(2, 1)));
  auto image = read_png(path.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
}

TEST_F(Png, AFailedEncodeLeavesTheOldFileWholeAndNoStrayFiles) {
  fs::path path = dir / "frame.png";
  ASSERT_TRUE(write_png(path, 3, 3, pixels(3, 3)));
  std::string before = bytes_of(path);
  auto short_buffer = write_png(path, 4, 4, pixels(3, 3));
  ASSERT_FALSE(short_buffer);
  EXPECT_TRUE(short_buffer.error().starts_with("PNG encoding failed")) << short_buffer.error();
  auto zero = write_png(path, 0, 0, {});
  ASSERT_FALSE(zero);
  EXPECT_TRUE(zero.error().starts_with("PNG encoding failed")) << zero.error();
  EXPECT_EQ(bytes_of(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Png, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "x";
  auto r = write_png(dir / "file" / "frame.png", 1, 1, pixels(1, 1));
  EXPECT_FALSE(r);
}

// Reads an rgba16float texture back as floats.
std::vector<float> read_half(RenderContext& t, const gpu::Texture& texture) {
  uint32_t w = texture.width(), h = texture.height();
  uint32_t pitch = (w * 8 + 255) / 256 * 256;
  auto out = t.device.create_buffer(
      {"read back", uint64_t{pitch} * h, gpu::BufferUsage::CopyDst | gpu::BufferUsage::MapRead});
  auto encoder = t.device.create_command_encoder();
  encoder->copy_texture_to_buffer({texture}, {*out, {0, pitch, h}}, {w, h, 1});
  gpu::CommandBuffer buffers[] = {*encoder->finish()};
  EXPECT_TRUE(t.queue.submit(buffers));
  out->map_async(gpu::MapMode::Read, 0, out->size(), [](gpu::MapStatus, const std::string&) {});
  t.device.poll(true);
  auto bytes = out->mapped_range(0, out->size());
  std::vector<float> v;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t i = 0; i < w * 4; ++i) {
      uint16_t half;
      std::memcpy(&half, bytes.data() + size_t{y} * pitch + i * 2, 2);
      v.push_back(os::softgpu::half_to_float(half));
    }
  }
  out->unmap();
  return v;
}

TEST(StraightAlpha, DividesColourByAlpha) {
  struct Case {
    gpu::Color premultiplied;
    std::array<float, 4> straight;
  };
  const Case cases[] = {
      {{0.25f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.7f, 0.3f, 0.1f, 0}, {0, 0, 0, 0}},
      {{0.2f, 0.1f, 0.05f, 1}, {0.2f, 0.1f, 0.05f, 1}},
  };
  RenderContext t;
  const auto format = gpu::TextureFormat::Rgba16Float;
  auto alpha = surface_alpha::AlphaSurface::create(t.device, format, 4, 2);
  ASSERT_TRUE(alpha) << alpha.error().message();
  auto surface =
      t.device.create_texture({"surface",
                               {4, 2, 1},
                               1,
                               1,
                               format,
                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  for (const Case& c : cases) {
    auto encoder = t.device.create_command_encoder();
    encoder
        ->begin_render_pass(
            {"frame",
             {{alpha->view(), {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, c.premultiplied}}})
        .end();
    alpha->draw(*encoder, *surface->create_view());
    gpu::CommandBuffer buffers[] = {*encoder->finish()};
    ASSERT_TRUE(t.queue.submit(buffers));
    auto v = read_half(t, *surface);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(v[4 * 5 + ch], c.straight[ch], 1e-3f) << c.premultiplied.r << " channel " << ch;
  }
}

TEST(StraightAlpha, ResizingKeepsAtLeastOneTexelAndKeepsAnUnchangedTarget) {
  RenderContext t;
  auto alpha = surface_alpha::AlphaSurface::create(t.device, gpu::TextureFormat::Bgra8Unorm, 0, 0);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->width(), 1u);
  EXPECT_EQ(alpha->height(), 1u);
  ASSERT_TRUE(alpha->resize(t.device, 30, 20));
  gpu::Texture before = alpha->texture();
  ASSERT_TRUE(alpha->resize(t.device, 30, 20));
  EXPECT_TRUE(alpha->texture() == before);
  ASSERT_TRUE(alpha->resize(t.device, 0, 0));
  EXPECT_EQ(alpha->texture().width(), 1u);
  EXPECT_EQ(alpha->texture().descriptor().label, "premultiplied composition");
}

}  // namespace
}  // namespace quon::render::testing
