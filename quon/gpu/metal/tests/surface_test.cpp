// Surfaces over a Metal layer: configuration, occlusion, acquisition and presentation.
#include <gtest/gtest.h>

#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/shared.h"

namespace quon::gpu::metal {
namespace {

namespace qc = os::quartzcore;

struct Window : qc::LayerDelegate {
  std::optional<uint32_t> state = qc::kWindowOcclusionStateVisible;
  std::optional<uint32_t> window_occlusion_state() const override { return state; }
};

struct Surfaces : ::testing::Test {
  std::shared_ptr<os::metal::Device> metal =
      os::metal::Device::create({}, std::make_shared<os::softgpu::Device>(1));
  std::vector<std::shared_ptr<os::metal::Device>> saved = os::metal::copy_all_devices();
  std::shared_ptr<qc::MetalLayer> layer = qc::MetalLayer::create();
  std::shared_ptr<qc::Layer> view = std::make_shared<qc::Layer>();
  std::shared_ptr<Window> window = std::make_shared<Window>();
  Adapter adapter;
  Device device;
  Queue queue;
  Surface surface;

  void SetUp() override {
    os::metal::set_system_devices({metal});
    adapter = *create_instance().request_adapter();
    std::tie(device, queue) = *adapter.request_device();
    layer->superlayer = view;
    view->delegate = window;
    surface = create_surface(layer);
  }
  void TearDown() override { os::metal::set_system_devices(saved); }

  void configure(PresentMode mode = PresentMode::Fifo,
                 CompositeAlphaMode alpha = CompositeAlphaMode::Opaque) {
    ASSERT_TRUE(surface.configure({.device = device,
                                   .format = TextureFormat::Bgra8Unorm,
                                   .width = 6,
                                   .height = 4,
                                   .present_mode = mode,
                                   .alpha_mode = alpha}));
  }
};

TEST_F(Surfaces, CapabilitiesAreTheSameFourFormatsForEveryAdapter) {
  auto caps = surface.capabilities(adapter);
  EXPECT_EQ(caps.formats, (std::vector{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb,
                                       TextureFormat::Rgba16Float, TextureFormat::Rgb10a2Unorm}));
  EXPECT_EQ(caps.present_modes, (std::vector{PresentMode::Fifo, PresentMode::Immediate}));
}

TEST_F(Surfaces, ConfigureSetsTheLayerUp) {
  layer->opaque = true;
  configure(PresentMode::Immediate, CompositeAlphaMode::Inherit);
  EXPECT_EQ(layer->device, metal);
  EXPECT_EQ(layer->pixel_format, os::metal::PixelFormat::Bgra8Unorm);
  EXPECT_TRUE(layer->framebuffer_only);
  EXPECT_TRUE(layer->opaque) << "an alpha mode other than opaque or post-multiplied leaves it";
  EXPECT_FALSE(layer->display_sync_enabled);
  EXPECT_FALSE(layer->allows_next_drawable_timeout);
  EXPECT_EQ(layer->drawable_size.width, 6);
  configure(PresentMode::Fifo, CompositeAlphaMode::PostMultiplied);
  EXPECT_FALSE(layer->opaque);
  EXPECT_TRUE(layer->display_sync_enabled);
}

TEST_F(Surfaces, AnOccludedWindowGetsNoTextureWithoutAskingForADrawable) {
  configure();
  window->state = 0;
  layer->fail_next_drawable();
  auto hidden = surface.get_current_texture();
  EXPECT_FALSE(hidden->texture);
  EXPECT_EQ(hidden->status, SurfaceStatus::Occluded);
  window->state = qc::kWindowOcclusionStateVisible;
  EXPECT_FALSE(surface.get_current_texture()->texture) << "the failure was still pending";
  EXPECT_TRUE(surface.get_current_texture()->texture);
  view->delegate = std::make_shared<Window>();
  static_cast<Window&>(*view->delegate).state.reset();
  EXPECT_TRUE(surface.get_current_texture()->texture) << "a delegate without a window is visible";
}

TEST_F(Surfaces, PresentShowsTheDrawableBehindASignalledCommandBuffer) {
  configure();
  auto frame = *surface.get_current_texture();
  ASSERT_EQ(frame.status, SurfaceStatus::Good);
  EXPECT_EQ(frame.texture.format(), TextureFormat::Bgra8Unorm);
  EXPECT_EQ(frame.texture.width(), 6u);
  surface.present();
  EXPECT_EQ(layer->presented_count(), 1u);
  ASSERT_TRUE(layer->contents());
  EXPECT_EQ(shared_of(device)->event->signaled_value(), 1u);
  surface.present();
  EXPECT_EQ(layer->presented_count(), 1u) << "nothing acquired: nothing presented";
}

TEST_F(Surfaces, AFrameDrawnIntoTheDrawableIsCommittedByItsPresentAndNotBefore) {
  configure();
  auto frame = *surface.get_current_texture();
  auto encoder = *device.create_command_encoder();
  {
    auto pass = encoder.begin_render_pass(
        {"frame",
         {{*frame.texture.create_view(), {}, LoadOp::Clear, StoreOp::Store, {1, 0, 0, 1}}}});
  }
  CommandBuffer buffers[] = {*encoder.finish()};
  uint64_t value = *queue.submit(buffers);
  auto event = shared_of(device)->event;
  EXPECT_LT(event->signaled_value(), value) << "held back for the present";
  EXPECT_FALSE(device.poll()) << "work pending";
  surface.present();
  EXPECT_EQ(event->signaled_value(), value) << "no second command buffer was needed";
  EXPECT_EQ(layer->presented_count(), 1u);

  // A discarded frame's work still runs, without a present.
  auto next = *surface.get_current_texture();
  auto again = *device.create_command_encoder();
  { auto pass = again.begin_render_pass({"frame", {{*next.texture.create_view()}}}); }
  CommandBuffer more[] = {*again.finish()};
  uint64_t later = *queue.submit(more);
  surface.discard();
  EXPECT_EQ(event->signaled_value(), later);
  EXPECT_EQ(layer->presented_count(), 1u);
}

TEST_F(Surfaces, TransactionalPresentsLandAtTheTransactionsCommit) {
  configure();
  layer->presents_with_transaction = true;
  qc::transaction::begin();
  auto frame = *surface.get_current_texture();
  surface.present();
  EXPECT_EQ(layer->presented_count(), 0u);
  qc::transaction::commit();
  EXPECT_EQ(layer->presented_count(), 1u);
}

TEST_F(Surfaces, AnUnconfiguredSurfaceWrapsBgra8AndPresentsDirectly) {
  layer->device = metal;
  layer->drawable_size = {2, 2};
  auto frame = *surface.get_current_texture();
  ASSERT_TRUE(frame.texture);
  EXPECT_EQ(frame.texture.format(), TextureFormat::Bgra8Unorm);
  surface.present();
  EXPECT_EQ(layer->presented_count(), 1u);
}

TEST_F(Surfaces, FrameLatencyChoosesTwoOrThreeDrawables) {
  struct Case {
    uint32_t latency, drawables;
  };
  for (Case c : {Case{0, 2}, Case{1, 2}, Case{2, 3}, Case{5, 3}}) {
    ASSERT_TRUE(surface.configure({.device = device, .desired_maximum_frame_latency = c.latency}));
    EXPECT_EQ(layer->maximum_drawable_count, c.drawables) << "latency " << c.latency;
  }
}

TEST_F(Surfaces, ADiscardedTextureIsNeverPresented) {
  configure();
  auto frame = *surface.get_current_texture();
  ASSERT_TRUE(frame.texture);
  surface.discard();
  surface.present();
  EXPECT_EQ(layer->presented_count(), 0u);
}

TEST_F(Surfaces, TheInstanceMakesASurfaceFromATargetsLayer) {
  SurfaceTarget target;
  target.layer = layer;
  auto made = create_instance().create_surface(target);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->configure({.device = device, .width = 2, .height = 2}));
  EXPECT_EQ(layer->device, metal);
}

using SurfacesDeath = Surfaces;

TEST_F(SurfacesDeath, ColourSpacesOtherThanSrgbStop) {
  EXPECT_DEATH(surface.configure({.device = device, .color_space = SurfaceColorSpace::DisplayP3}),
               "^QUON_GPU_BACKEND=metal: surface color space DisplayP3\n");
  EXPECT_TRUE(surface.configure({.device = device, .color_space = SurfaceColorSpace::Srgb}));
}

TEST_F(SurfacesDeath, ForeignDevicesAndMissingLayersStop) {
  auto builtin = *Instance::builtin().request_adapter();
  auto [soft_device, soft_queue] = *builtin.request_device();
  EXPECT_DEATH(surface.configure({.device = soft_device}), "^a Metal device\n");
  EXPECT_DEATH(create_surface(nullptr), "^a CALayer\n");
  EXPECT_DEATH(create_surface(std::make_shared<qc::Layer>()), "^a CALayer\n");
}

}  // namespace
}  // namespace quon::gpu::metal
