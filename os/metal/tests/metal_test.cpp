// Command buffers with status, shared events, blits and failure injection on the soft GPU.
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "os/metal/metal.h"

namespace os::metal {
namespace {

struct Gpu {
  std::shared_ptr<softgpu::Device> soft = std::make_shared<softgpu::Device>(1);
  std::shared_ptr<Device> device = Device::create({}, soft);
  std::shared_ptr<CommandQueue> queue = device->new_command_queue();
  std::shared_ptr<SharedEvent> event = device->new_shared_event();

  std::shared_ptr<Buffer> buffer(std::vector<uint8_t> bytes) {
    return device->new_buffer_with_bytes(std::as_bytes(std::span(bytes)));
  }
};

std::vector<uint8_t> bytes_of(Buffer& b) {
  std::vector<uint8_t> out(b.length());
  std::memcpy(out.data(), b.contents(), out.size());
  return out;
}

TEST(CommandBuffer, MovesFromNotEnqueuedThroughScheduledToCompletedAndSignals) {
  Gpu g;
  g.soft->set_stepped(true);
  auto src = g.buffer({1, 2, 3, 4});
  auto dst = g.device->new_buffer(4);
  auto cb = g.queue->command_buffer_with_unretained_references();
  EXPECT_FALSE(cb->retained_references());
  EXPECT_EQ(cb->status(), CommandBufferStatus::NotEnqueued);
  auto* blit = cb->blit_command_encoder();
  blit->copy_buffer_to_buffer(*src, 1, *dst, 0, 3);
  blit->end_encoding();
  cb->encode_signal_event(g.event, 1);
  int handled = 0;
  cb->add_completed_handler([&](CommandBuffer& done) {
    EXPECT_EQ(done.status(), CommandBufferStatus::Completed);
    ++handled;
  });
  cb->commit();
  cb->wait_until_scheduled();
  EXPECT_EQ(cb->status(), CommandBufferStatus::Scheduled);
  EXPECT_EQ(g.event->signaled_value(), 0u);
  EXPECT_FALSE(g.event->wait_until_signaled_value(1, 0)) << "the timeline is held";
  EXPECT_EQ(bytes_of(*dst), (std::vector<uint8_t>{0, 0, 0, 0}));

  g.soft->step_all();
  EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
  EXPECT_FALSE(cb->error());
  EXPECT_EQ(g.event->signaled_value(), 1u);
  EXPECT_TRUE(g.event->wait_until_signaled_value(1, 0));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(bytes_of(*dst), (std::vector<uint8_t>{2, 3, 4, 0}));
}

struct CountingDrawable : Drawable {
  int presents = 0;
  void present() override { ++presents; }
};

TEST(CommandBuffer, InjectedFaultEndsInErrorStillSignalsAndShowsNoDrawable) {
  Gpu g;
  auto dst = g.device->new_buffer(4);
  auto drawable = std::make_shared<CountingDrawable>();
  g.device->fail_next(Step::Execution);
  auto cb = g.queue->command_buffer();
  auto* blit = cb->blit_command_encoder();
  blit->fill_buffer_zero(*dst, 0, 4);
  blit->end_encoding();
  cb->encode_signal_event(g.event, 7);
  cb->present_drawable(drawable);
  std::optional<CommandBufferStatus> seen;
  cb->add_completed_handler([&](CommandBuffer& done) { seen = done.status(); });
  cb->commit();
  cb->wait_until_completed();
  EXPECT_EQ(seen, CommandBufferStatus::Error);
  ASSERT_TRUE(cb->error());
  EXPECT_NE(cb->error()->find("faulted"), std::string::npos);
  EXPECT_EQ(g.event->signaled_value(), 7u);
  EXPECT_EQ(drawable->presents, 0);

  // The fault was for one command buffer only.
  auto next = g.queue->command_buffer();
  next->present_drawable(drawable);
  next->commit();
  EXPECT_EQ(next->status(), CommandBufferStatus::Completed);
  EXPECT_EQ(drawable->presents, 1);
}

TEST(CommandBuffer, OutOfBoundsCopyFailsTheCommandBuffer) {
  Gpu g;
  auto src = g.buffer({1, 2});
  auto dst = g.device->new_buffer(2);
  auto cb = g.queue->command_buffer();
  auto* blit = cb->blit_command_encoder();
  blit->copy_buffer_to_buffer(*src, 0, *dst, 1, 2);
  blit->end_encoding();
  cb->commit();
  EXPECT_EQ(cb->status(), CommandBufferStatus::Error);
  EXPECT_EQ(bytes_of(*dst), (std::vector<uint8_t>{0, 0}));
}

TEST(Device, EachInjectedCreationFailureAnswersNothingOnce) {
  Gpu g;
  struct Case {
    Step step;
    std::function<bool()> made;
  };
  std::vector<Case> cases = {
      {Step::CommandQueue, [&] { return g.device->new_command_queue() != nullptr; }},
      {Step::SharedEvent, [&] { return g.device->new_shared_event() != nullptr; }},
      {Step::Buffer, [&] { return g.device->new_buffer(16) != nullptr; }},
      {Step::Texture, [&] { return g.device->new_texture({}) != nullptr; }},
      {Step::CommandBuffer, [&] { return g.queue->command_buffer() != nullptr; }},
      {Step::BlitEncoder,
       [&] { return g.queue->command_buffer()->blit_command_encoder() != nullptr; }},
  };
  for (auto& c : cases) {
    g.device->fail_next(c.step);
    EXPECT_FALSE(c.made()) << static_cast<int>(c.step);
    EXPECT_TRUE(c.made()) << static_cast<int>(c.step);
  }
}

TEST(Texture, BlitsRoundTripThroughALayerOfAnArrayTexture) {
  Gpu g;
  TextureDescriptor desc;
  desc.type = TextureType::Type2DArray;
  desc.pixel_format = PixelFormat::Rgba8Unorm;
  desc.width = 2;
  desc.height = 2;
  desc.array_length = 3;
  auto texture = g.device->new_texture(desc);
  ASSERT_TRUE(texture);
  std::vector<uint8_t> pixels(16);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i + 1);
  auto src = g.buffer(pixels);
  auto back = g.device->new_buffer(16);
  auto cb = g.queue->command_buffer();
  auto* blit = cb->blit_command_encoder();
  blit->copy_buffer_to_texture(*src, 0, 8, 0, {2, 2, 1}, *texture, 2, 0, {});
  blit->copy_texture_to_buffer(*texture, 2, 0, {}, {2, 2, 1}, *back, 0, 8, 0);
  blit->end_encoding();
  cb->commit();
  ASSERT_EQ(cb->status(), CommandBufferStatus::Completed) << cb->error().value_or("");
  EXPECT_EQ(bytes_of(*back), pixels);
  EXPECT_EQ(texture->raw()->texel(0, 0, 0, 0)[0], std::byte{0}) << "layer 0 untouched";
}

TEST(Texture, ViewsNarrowLevelsAndLayersAndRefuseRangesPastTheTexture) {
  Gpu g;
  TextureDescriptor desc;
  desc.type = TextureType::Type2DArray;
  desc.width = desc.height = 8;
  desc.mipmap_level_count = 3;
  desc.array_length = 4;
  auto texture = g.device->new_texture(desc);
  auto view = g.device->new_texture_view(texture, PixelFormat::Rgba8UnormSrgb, TextureType::Type2D,
                                         {1, 1}, {2, 1});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->view().base_mip_level, 1u);
  EXPECT_EQ(view->view().base_layer, 2u);
  EXPECT_EQ(view->view().format, softgpu::Format::Rgba8UnormSrgb);
  EXPECT_EQ(view->raw(), texture->raw());
  EXPECT_FALSE(g.device->new_texture_view(texture, PixelFormat::Rgba8Unorm, TextureType::Type2D,
                                          {2, 2}, {0, 1}));
  EXPECT_FALSE(g.device->new_texture_view(texture, PixelFormat::Rgba8Unorm, TextureType::Type2D,
                                          {0, 1}, {3, 2}));
}

TEST(Texture, UnheldFormatsAndMultisamplingAnswerNothing) {
  Gpu g;
  TextureDescriptor desc;
  desc.pixel_format = PixelFormat::Rg11b10Float;
  EXPECT_FALSE(g.device->new_texture(desc));
  desc.pixel_format = PixelFormat::Bgra8Unorm;
  desc.sample_count = 4;
  EXPECT_FALSE(g.device->new_texture(desc));
}

TEST(SharedEvent, WaitEndsWhenAnotherThreadSignals) {
  SharedEvent event;
  std::thread t([&] { event.set_signaled_value(3); });
  EXPECT_TRUE(event.wait_until_signaled_value(3, 10'000));
  t.join();
  EXPECT_FALSE(event.wait_until_signaled_value(4, 0));
}

TEST(CommandBufferDeath, CommitTwiceStops) {
  Gpu g;
  auto cb = g.queue->command_buffer();
  cb->commit();
  EXPECT_DEATH(cb->commit(), "^os::metal: a command buffer committed twice\n");
}

TEST(SystemDevices, DefaultIsOneUnifiedDeviceAndTestsReplaceTheList) {
  auto defaults = copy_all_devices();
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_TRUE(defaults[0]->has_unified_memory());
  auto discrete = Device::create({.name = "Discrete", .has_unified_memory = false});
  set_system_devices({discrete, defaults[0]});
  auto now = copy_all_devices();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]->name(), "Discrete");
  set_system_devices(defaults);
}

}  // namespace
}  // namespace os::metal
