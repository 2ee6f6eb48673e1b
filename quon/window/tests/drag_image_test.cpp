// Drag images: the element's pixels read back from a frame drawn again offscreen (rectangle,
// formats, un-premultiplied alpha, a PNG that pngcheck accepts with its sRGB chunk), and the
// image a drag shows, flattened onto the item's background in linear light. Decoded with
// stb_image, an independent reader.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/testing/program_run.h"
#include "base/testing/temp_dir.h"
#include "quon/render/testing/fixture.h"
#include "quon/window/drag_out.h"

namespace quon::window::drag_out {
namespace drag_image_test {
namespace {

using gpu::TextureFormat;

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Decoded decode(const std::vector<uint8_t>& png) {
  Decoded d;
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> p(
      stbi_load_from_memory(png.data(), int(png.size()), &d.width, &d.height, &channels, 4),
      stbi_image_free);
  if (p) d.rgba.assign(p.get(), p.get() + size_t(d.width) * size_t(d.height) * 4);
  return d;
}

// A frame of nothing but the clear colour, drawn again and read back over `rect`.
std::optional<element::DragImage> shot(TextureFormat format, std::array<float, 4> clear,
                                       std::array<float, 4> rect, float scale = 2,
                                       uint32_t size = 40) {
  render::testing::RenderContext cx(format);
  cx.renderer->prepare(cx.device, cx.queue, cx.atlas, {}, size, size);
  return snapshot(cx.device, cx.queue, *cx.renderer, size, size, format, clear, rect, scale);
}

TEST(DragSnapshot, ThePixelRectangleIsFlooredCeiledAndClampedToTheTarget) {
  struct Case {
    std::array<float, 4> rect;
    float scale;
    std::optional<std::array<int, 2>> pixels;
    std::array<float, 2> origin, size;
  } cases[] = {
      // 20.4 floors to 20, 21.2 ceils to 22: pixels 20 and 21 each way.
      {{10.2f, 10.2f, 0.4f, 0.4f}, 2, {{2, 2}}, {10, 10}, {1, 1}},
      {{-5, -5, 10, 10}, 2, {{10, 10}}, {0, 0}, {5, 5}},
      {{15, 18, 10, 10}, 2, {{10, 4}}, {15, 18}, {5, 2}},
      {{3, 4, 5, 6}, 1, {{5, 6}}, {3, 4}, {5, 6}},
      {{30, 5, 5, 5}, 2, std::nullopt, {}, {}},
      {{-9, 5, 4, 5}, 2, std::nullopt, {}, {}},
      {{5, 5, 0, 5}, 2, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    const auto image = shot(TextureFormat::Rgba8Unorm, {0, 0, 1, 1}, c.rect, c.scale);
    ASSERT_EQ(image.has_value(), c.pixels.has_value()) << c.rect[0] << "," << c.rect[1];
    if (!image) continue;
    const Decoded d = decode(image->bytes);
    EXPECT_EQ(d.width, (*c.pixels)[0]);
    EXPECT_EQ(d.height, (*c.pixels)[1]);
    EXPECT_EQ(image->placement, element::DragImage::Placement::Origin);
    EXPECT_EQ(image->origin, c.origin);
    EXPECT_EQ(image->size, c.size);
  }
  EXPECT_FALSE(shot(TextureFormat::Rgba16Float, {0, 0, 1, 1}, {0, 0, 5, 5}))
      << "no readback of other surface formats";
}

TEST(DragSnapshot, HalfCoveredPixelsReadBackUnpremultipliedAndBgraMatchesRgba) {
  // Clear colours on unorm targets land as the bytes round(255 v): (64, 0, 0, 128) stored
  // premultiplied reads back as (255 * 64 + 64) div 128 = 128.
  const auto half =
      shot(TextureFormat::Rgba8Unorm, {64 / 255.0f, 0, 0, 128 / 255.0f}, {1, 1, 2, 2});
  ASSERT_TRUE(half);
  const Decoded d = decode(half->bytes);
  ASSERT_EQ(d.rgba.size(), 16u * 4);
  EXPECT_EQ((std::vector<uint8_t>(d.rgba.begin(), d.rgba.begin() + 4)),
            (std::vector<uint8_t>{128, 0, 0, 128}));

  const std::array<float, 4> colour{0.2f, 0.4f, 0.6f, 1};
  for (const auto& [rgba, bgra] :
       {std::pair{TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm},
        std::pair{TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb}}) {
    const auto a = shot(rgba, colour, {2, 3, 4, 5});
    const auto b = shot(bgra, colour, {2, 3, 4, 5});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bytes, b->bytes);
    if (rgba == TextureFormat::Rgba8Unorm) {
      EXPECT_EQ(decode(a->bytes).rgba[0], 51) << "red first";
    }
  }
}

TEST(DragSnapshot, ThePngPassesPngcheckWithItsSrgbChunk) {
  const auto image = shot(TextureFormat::Bgra8Unorm, {0.5f, 0.25f, 0, 0.5f}, {4, 4, 8, 6});
  ASSERT_TRUE(image);
  base::testing::TempDir dir;
  const auto path = dir.path() / "drag.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image->bytes.data()),
             std::streamsize(image->bytes.size()));
  const base::testing::Ran ran =
      base::testing::run_program("pngcheck", {"-v", path.string()}, dir.path());
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("chunk sRGB"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("perceptual"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("16 x 12 image, 32-bit RGB+alpha"), std::string::npos) << ran.out;
}

TEST(DragSnapshot, UnpremultiplyLeavesClearAndOpaquePixelsAlone) {
  struct Case {
    std::array<uint8_t, 4> in, out;
  } cases[] = {
      {{64, 32, 0, 128}, {128, 64, 0, 128}},
      {{200, 128, 127, 128}, {255, 255, 253, 128}},  // (255 * 127 + 64) div 128 = 253
      {{1, 0, 1, 1}, {255, 0, 255, 1}},
      {{9, 8, 7, 0}, {9, 8, 7, 0}},
      {{9, 8, 7, 255}, {9, 8, 7, 255}},
      {{100, 50, 10, 254}, {100, 50, 10, 254}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 4> px = c.in;
    unpremultiply(px);
    EXPECT_EQ(px, c.out) << int(c.in[0]) << "/" << int(c.in[3]);
  }
}

TEST(DragPng, AByteCountThatDoesNotMatchTheSizeGivesNothing) {
  EXPECT_FALSE(encode_png(2, 2, std::vector<uint8_t>(15)));
  EXPECT_FALSE(encode_png(0, 2, {}));
  const auto png = encode_png(1, 2, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(png);
  EXPECT_EQ(decode(*png).rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

element::DragImage image_of(std::vector<uint8_t> rgba, uint32_t w, uint32_t h) {
  return {.bytes = *encode_png(w, h, rgba),
          .size = std::array{3.0f, 4.0f},
          .placement = element::DragImage::Placement::Frame};
}

TEST(DragImageChoice, TheItemsImageWinsAndABackgroundFlattensInLinearLight) {
  const element::DragImage clear = image_of(std::vector<uint8_t>(2 * 4, 0), 2, 1);
  const element::DragImage opaque = image_of({10, 200, 30, 255, 0, 128, 255, 255}, 2, 1);
  element::DragItem item;
  EXPECT_FALSE(drag_image(item, std::nullopt));
  EXPECT_EQ(drag_image(item, opaque), opaque) << "no background: the snapshot as it is";
  item.image = clear;
  EXPECT_EQ(drag_image(item, opaque), clear) << "the item's own image wins";

  // sRGB byte 128 is linear ((128/255 + 0.055) / 1.055)^2.4 = 0.21586 by the sRGB transfer
  // function (IEC 61966-2-1); 0 and 1 are 0 and 255.
  item.background = std::array{0.21586f, 0.0f, 1.0f};
  const auto flat = drag_image(item, std::nullopt);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->size, clear.size);
  EXPECT_EQ(flat->placement, clear.placement);
  EXPECT_EQ(decode(flat->bytes).rgba, (std::vector<uint8_t>{128, 0, 255, 255, 128, 0, 255, 255}));

  item.image = opaque;
  const Decoded kept = decode(drag_image(item, std::nullopt)->bytes);
  const Decoded want = decode(opaque.bytes);
  ASSERT_EQ(kept.rgba.size(), want.rgba.size());
  for (size_t i = 0; i < want.rgba.size(); ++i)
    EXPECT_NEAR(kept.rgba[i], want.rgba[i], 1) << "opaque pixels only round, at byte " << i;

  item.image.emplace().bytes = {1, 2, 3};
  EXPECT_EQ(drag_image(item, std::nullopt)->bytes, (std::vector<uint8_t>{1, 2, 3}))
      << "what cannot be decoded stays as it was";
}

}  // namespace
}  // namespace drag_image_test
}  // namespace quon::window::drag_out
