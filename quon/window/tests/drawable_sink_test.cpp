// The sink a window's built-in surface presents into: the drawable's texels reach the window as
// RGBA rows, whatever the drawable's channel order and width.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/render/testing/fixture.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/win.h"

namespace quon::window {
namespace drawable_sink_test {

struct DrawableSink : ::testing::Test {
  void SetUp() override {
    os::sim::reset();
    auto loop = os::window::EventLoop::create({});
    ASSERT_TRUE(loop);
    window = window::testing::make_window(*loop);
    ASSERT_TRUE(window);
  }
  void TearDown() override { os::sim::reset(); }

  std::shared_ptr<os::window::Window> window;
  render::testing::RenderContext context{gpu::TextureFormat::Rgba8Unorm, 1};
  gpu::Device& device = context.device;
  gpu::Queue& queue = context.queue;
};

TEST_F(DrawableSink, TexelsReachTheWindowAsRgbaRows) {
  // Widths below, at and past the eight texels the fast path takes at once.
  for (const uint32_t width : {1u, 7u, 8u, 13u, 40u}) {
    for (const gpu::TextureFormat format :
         {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Bgra8UnormSrgb,
          gpu::TextureFormat::Rgba8Unorm}) {
      constexpr uint32_t kHeight = 3;
      auto texture =
          device.create_texture({"drawable",
                                 {width, kHeight, 1},
                                 1,
                                 1,
                                 format,
                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopyDst});
      ASSERT_TRUE(texture);
      // Texel (x, y) holds channels (x, y, 100 + x, 200 + y) in the format's own order.
      const bool bgra = format != gpu::TextureFormat::Rgba8Unorm;
      std::vector<std::byte> texels;
      std::vector<uint8_t> want;
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t r = uint8_t(x), g = uint8_t(y), b = uint8_t(100 + x), a = uint8_t(200 + y);
          for (const uint8_t c : bgra ? std::array{b, g, r, a} : std::array{r, g, b, a})
            texels.push_back(std::byte{c});
          want.insert(want.end(), {r, g, b, a});
        }
      queue.write_texture({*texture}, texels, {0, width * 4, kHeight}, {width, kHeight, 1});
      (void)device.poll(true);
      drawable_sink(window)(*texture, std::nullopt);
      const auto shown = os::window::sim::window(window->id());
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->frame_size.width, width);
      EXPECT_EQ(shown->frame, want) << "width " << width << ", format " << int(format);
    }
  }
}

// A present that names what changed writes only those pixels, over the frame the window kept;
// a frame of another size, or with nothing kept, is written whole.
TEST_F(DrawableSink, APresentOfWhatChangedWritesOnlyThoseTexels) {
  static constexpr uint32_t kWidth = 20, kHeight = 6;
  // A drawable whose every byte is `value`.
  const auto drawable = [&](uint32_t width, uint8_t value) {
    auto texture =
        device.create_texture({"drawable",
                               {width, kHeight, 1},
                               1,
                               1,
                               gpu::TextureFormat::Bgra8Unorm,
                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopyDst});
    EXPECT_TRUE(texture);
    const std::vector<std::byte> texels(size_t{width} * kHeight * 4, std::byte{value});
    queue.write_texture({*texture}, texels, {0, width * 4, kHeight}, {width, kHeight, 1});
    (void)device.poll(true);
    return *texture;
  };
  const auto shown = [&] { return os::window::sim::window(window->id())->frame; };
  // `frame` with the box (x, y, width, height) of a width-texel frame set to `value`.
  const auto paint = [](std::vector<uint8_t> frame, uint32_t width, std::array<uint32_t, 4> box,
                        uint8_t value) {
    for (uint32_t y = box[1]; y < std::min(box[1] + box[3], kHeight); ++y)
      for (uint32_t x = box[0]; x < std::min(box[0] + box[2], width); ++x)
        std::fill_n(frame.begin() + (size_t{y} * width + x) * 4, 4, value);
    return frame;
  };
  const auto plain = [](uint32_t width, uint8_t value) {
    return std::vector<uint8_t>(size_t{width} * kHeight * 4, value);
  };
  const quon::window::DrawableSink sink = drawable_sink(window);
  sink(drawable(kWidth, 10), std::array<uint32_t, 4>{2, 1, 3, 2});
  EXPECT_EQ(shown(), plain(kWidth, 10)) << "nothing kept: written whole";
  // Across the eight texels the fast path takes at once, then a box reaching past the edges.
  auto want = paint(plain(kWidth, 10), kWidth, {1, 2, 11, 3}, 20);
  sink(drawable(kWidth, 20), std::array<uint32_t, 4>{1, 2, 11, 3});
  EXPECT_EQ(shown(), want);
  want = paint(want, kWidth, {15, 4, 40, 40}, 30);
  sink(drawable(kWidth, 30), std::array<uint32_t, 4>{15, 4, 40, 40});
  EXPECT_EQ(shown(), want);
  sink(drawable(kWidth, 40), std::nullopt);
  EXPECT_EQ(shown(), plain(kWidth, 40)) << "what changed is not known";
  sink(drawable(kWidth + 4, 50), std::array<uint32_t, 4>{0, 0, 1, 1});
  EXPECT_EQ(shown(), plain(kWidth + 4, 50)) << "a frame of another size";
}

}  // namespace drawable_sink_test
}  // namespace quon::window
