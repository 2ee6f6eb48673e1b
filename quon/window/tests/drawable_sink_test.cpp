// The sink a window's built-in surface presents into: the drawable's texels reach the window as
// RGBA rows, whatever the drawable's channel order and width.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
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
      drawable_sink(window)(*texture);
      const auto shown = os::window::sim::window(window->id());
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->frame_size.width, width);
      EXPECT_EQ(shown->frame, want) << "width " << width << ", format " << int(format);
    }
  }
}

}  // namespace drawable_sink_test
}  // namespace quon::window
