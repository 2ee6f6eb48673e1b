// Recording an overlay frame: a post-multiplied surface off the own Metal backend gets the
// straight-alpha stage, and a frame through it stores colour divided by alpha where the plain
// path stores it premultiplied.
#include "quon/window/overlay/frame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/gpu/testing/golden.h"
#include "quon/render/device_choice.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_alpha.h"
#include "quon/window/options.h"
#include "quon/window/present.h"
#include "quon/window/testing/host_record.h"
#include "quon/window/tests/paint_box.h"

namespace quon::window::overlay {
namespace {

using Instance = display::Instance;

TEST(AlphaStage, OnlyPostMultipliedOutputOffTheOwnMetalBackendGetsIt) {
  using gpu::BackendKind;
  using gpu::CompositeAlphaMode;
  const struct {
    CompositeAlphaMode mode;
    BackendKind backend;
    bool wanted;
  } cases[] = {
      {CompositeAlphaMode::PostMultiplied, BackendKind::Soft, true},
      {CompositeAlphaMode::PostMultiplied, BackendKind::Metal, false},
      {CompositeAlphaMode::PreMultiplied, BackendKind::Soft, false},
      {CompositeAlphaMode::Opaque, BackendKind::Soft, false},
      {CompositeAlphaMode::Inherit, BackendKind::Soft, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wants_alpha_stage(c.mode, c.backend), c.wanted)
        << alpha_mode_name(c.mode) << " on " << render::backend_name(c.backend);
}

// A translucent pill with an opaque bar on a transparent surface.
class PillRuntime final : public testing::HostRecord {
 public:
  text::Atlas atlas;
  media::ImagePages pictures;
  void turn(std::optional<double>) override {}
  text::Atlas& glyphs() override { return atlas; }
  media::ImagePages& images() override { return pictures; }
};

using test_frames::box;

constexpr uint32_t kWidth = 96, kHeight = 32;
constexpr auto kFormat = gpu::TextureFormat::Rgba8Unorm;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = render::Gpu::try_for(render::generic_instance(), nullptr, 0, 0, true);
    ASSERT_TRUE(made) << made.error();
    gpu_.emplace(std::move(*made));
    auto r = render::Renderer::create(gpu_->device, kFormat);
    ASSERT_TRUE(r) << r.error().message();
    renderer_.emplace(std::move(*r));
    rt_.window_state.transparent = true;
    // Paint-list colours are premultiplied: this is (0.2, 0.4, 0.8) at half alpha.
    rt_.paint = {box(0, 0, kWidth, kHeight, {0.1f, 0.2f, 0.4f, 0.5f}, kHeight / 2.0f),
                 box(40, 8, 16, 16, {1, 0.6f, 0.1f, 1}, 3)};
  }

  // Draws the runtime's frame into an offscreen target, through the stage when asked, and
  // reads it back as RGBA8.
  gpu::testing::Image render(bool straight) {
    auto target = render::Offscreen::with_format(gpu_->device, kWidth, kHeight, kFormat);
    EXPECT_TRUE(target) << target.error().message();
    std::optional<render::surface_alpha::AlphaSurface> alpha;
    if (straight) {
      auto a = render::surface_alpha::AlphaSurface::create(gpu_->device, kFormat, kWidth, kHeight);
      EXPECT_TRUE(a) << a.error().message();
      alpha.emplace(std::move(*a));
    }
    auto encoder = gpu_->device.create_command_encoder({"frame"});
    EXPECT_TRUE(encoder);
    const PresentFrame frame{.device = gpu_->device,
                             .queue = gpu_->queue,
                             .renderer = *renderer_,
                             .view = target->view,
                             .format = kFormat,
                             .width = kWidth,
                             .height = kHeight,
                             .glyphs = rt_.glyphs(),
                             .images = rt_.images(),
                             .paint = rt_.paint_list(),
                             .clear = rt_.clear_color(),
                             .alpha = alpha ? &*alpha : nullptr};
    EXPECT_TRUE(encode(frame, *encoder));
    target->copy_to(*encoder, target->readback);
    auto commands = encoder->finish();
    EXPECT_TRUE(commands);
    const gpu::CommandBuffer buffers[] = {std::move(*commands)};
    EXPECT_TRUE(gpu_->queue.submit(buffers));
    gpu::MapStatus status = gpu::MapStatus::Error;
    target->readback.map_async(gpu::MapMode::Read, 0, target->readback.size(),
                               [&](gpu::MapStatus s, const std::string&) { status = s; });
    (void)gpu_->device.poll(true);
    EXPECT_EQ(status, gpu::MapStatus::Success);
    auto bytes = target->readback.mapped_range(0, target->readback.size());
    gpu::testing::Image image{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t i = 0; i < kWidth * 4; ++i)
        image.rgba[size_t{y} * kWidth * 4 + i] =
            std::to_integer<uint8_t>(bytes[size_t{y} * target->padded_pitch + i]);
    target->readback.unmap();
    return image;
  }

  static std::array<int, 4> at(const gpu::testing::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.rgba.data() + (size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  std::optional<render::Gpu> gpu_;
  std::optional<render::Renderer> renderer_;
  PillRuntime rt_;
};

TEST_F(FrameTest, TheAlphaStageStoresColourDividedByAlpha) {
  const auto plain = render(false);
  const auto straight = render(true);
  // Inside the pill, away from its edge and the bar: half-transparent blue.
  const auto p = at(plain, 20, 16), s = at(straight, 20, 16);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_NEAR(s[3], 128, 1);
  for (int c = 0; c < 3; ++c) {
    const double straight_colour = std::array{0.2, 0.4, 0.8}[c];
    EXPECT_NEAR(p[c], std::lround(255 * 0.5 * straight_colour), 2) << "channel " << c;
    EXPECT_NEAR(s[c], std::lround(255 * straight_colour), 2) << "channel " << c;
  }
  // The opaque bar is the same either way; outside the pill nothing is drawn.
  EXPECT_EQ(at(plain, 48, 16), at(straight, 48, 16));
  EXPECT_EQ(at(straight, 0, 0)[3], 0);
  gpu::testing::expect_golden(
      straight, std::string(VORLANE_SOURCE_DIR) + "/quon/window/overlay/tests/goldens",
      "straight_alpha");
}

}  // namespace
}  // namespace quon::window::overlay
