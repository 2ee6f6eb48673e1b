// The renderer test fixture.
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {

Instance record(float kind) {
  Instance r;
  r.params = {0, kind, 0, 1};
  r.clip = {-1000000, -1000000, 1000000, 1000000};
  return r;
}

RenderContext::RenderContext(gpu::TextureFormat format, unsigned threads)
    : RenderContext(gpu::builtin::create_instance({threads}), format) {}

RenderContext::RenderContext(gpu::Instance on, gpu::TextureFormat format,
                             const gpu::DeviceDescriptor& device_descriptor)
    : instance(std::move(on)), format(format) {
  auto adapter = instance.request_adapter();
  EXPECT_TRUE(adapter);
  auto pair = adapter->request_device(device_descriptor);
  EXPECT_TRUE(pair);
  device = pair->first;
  queue = pair->second;
  auto r = Renderer::create(device, format);
  EXPECT_TRUE(r) << r.error().message();
  renderer.emplace(std::move(*r));
}

Image RenderContext::read_back(const Offscreen& target) {
  auto encoder = device.create_command_encoder();
  target.copy_to(*encoder, target.readback);
  auto cb = encoder->finish();
  EXPECT_TRUE(cb) << cb.error().message();
  gpu::CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(queue.submit(buffers));
  gpu::MapStatus status = gpu::MapStatus::Error;
  target.readback.map_async(gpu::MapMode::Read, 0, target.readback.size(),
                            [&](gpu::MapStatus s, const std::string&) { status = s; });
  device.poll(true);
  EXPECT_EQ(status, gpu::MapStatus::Success);
  auto bytes = target.readback.mapped_range(0, target.readback.size());
  Image image{target.width, target.height,
              std::vector<uint8_t>(size_t{target.width} * target.height * 4)};
  bool bgra =
      format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
  for (uint32_t y = 0; y < target.height; ++y) {
    for (uint32_t x = 0; x < target.width; ++x) {
      const std::byte* p = bytes.data() + size_t{y} * target.padded_pitch + x * 4;
      uint8_t* q = image.rgba.data() + (size_t{y} * target.width + x) * 4;
      for (int c = 0; c < 4; ++c)
        q[c] = std::to_integer<uint8_t>(p[c]);
      if (bgra) std::swap(q[0], q[2]);
    }
  }
  target.readback.unmap();
  return image;
}

Image RenderContext::render(const std::vector<Instance>& instances, uint32_t width, uint32_t height,
                            gpu::Color clear, text::Atlas* glyphs, media::ImagePages* pages,
                            std::span<const SurfaceDraw> surfaces) {
  auto target = Offscreen::with_format(device, width, height, format);
  EXPECT_TRUE(target) << target.error().message();
  renderer->upload_images(device, queue, pages ? *pages : images);
  renderer->prepare_surfaces(device, queue, surfaces, width, height);
  renderer->prepare(device, queue, glyphs ? *glyphs : atlas, instances, width, height);
  auto encoder = device.create_command_encoder({"frame"});
  EXPECT_TRUE(renderer->draw(*encoder, target->view, format, clear));
  auto submitted = renderer->submit(queue, *encoder);
  EXPECT_TRUE(submitted) << submitted.error().message();
  return read_back(*target);
}

Image RenderContext::render_into_texture(const std::vector<Instance>& instances, uint32_t width,
                                         uint32_t height, gpu::Color clear) {
  auto target = Offscreen::with_format(device, width, height, format);
  EXPECT_TRUE(target);
  renderer->prepare(device, queue, atlas, instances, width, height);
  auto encoder = device.create_command_encoder({"frame"});
  EXPECT_TRUE(renderer->draw(*encoder, target->texture, clear));
  auto cb = encoder->finish();
  EXPECT_TRUE(cb) << cb.error().message();
  gpu::CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(queue.submit(buffers));
  return read_back(*target);
}

void expect_golden(const Image& image, const std::string& name) {
  gpu::testing::expect_golden(image, std::string(VORLANE_SOURCE_DIR) + "/quon/render/tests/goldens",
                              name);
}

}  // namespace quon::render::testing
