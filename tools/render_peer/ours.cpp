#include "tools/render_peer/ours.h"

#include <cstring>

#include "quon/gpu/builtin.h"

namespace render_peer {

namespace gpu = quon::gpu;

Ours::Ours(unsigned threads, uint32_t width, uint32_t height, bool srgb)
    : width_(width),
      height_(height),
      format_(srgb ? gpu::TextureFormat::Bgra8UnormSrgb : gpu::TextureFormat::Bgra8Unorm),
      instance_(gpu::builtin::create_instance({threads})) {
  auto adapter = instance_.request_adapter();
  if (!adapter) {
    error_ = "no soft GPU adapter";
    return;
  }
  auto pair = adapter->request_device();
  if (!pair) {
    error_ = "no soft GPU device";
    return;
  }
  device_ = pair->first;
  queue_ = pair->second;
  auto renderer = quon::render::Renderer::create(device_, format_);
  if (!renderer) {
    error_ = renderer.error().message();
    return;
  }
  renderer_.emplace(std::move(*renderer));
  auto target = quon::render::Offscreen::with_format(device_, width, height, format_);
  if (!target) {
    error_ = target.error().message();
    return;
  }
  target_.emplace(std::move(*target));
}

void Ours::draw(std::span<const quon::render::Instance> records, quon::text::Atlas& atlas,
                quon::media::ImagePages* images, const float clear[4]) {
  if (fresh_) {
    atlas.invalidate();
    if (images)
      for (auto& page : images->pages)
        page.mark_all_dirty();
  }
  fresh_ = false;
  if (images) renderer_->upload_images(device_, queue_, *images);
  renderer_->prepare(device_, queue_, atlas, records, width_, height_);
  auto encoder = device_.create_command_encoder({"frame"});
  (void)renderer_->draw(*encoder, target_->view, format_,
                        gpu::Color{clear[0], clear[1], clear[2], clear[3]});
  gpu::CommandBuffer buffers[] = {*encoder->finish()};
  (void)queue_.submit(buffers);
  device_.poll(true);
}

std::vector<uint8_t> Ours::read_bgra() {
  auto encoder = device_.create_command_encoder({"read back"});
  target_->copy_to(*encoder, target_->readback);
  gpu::CommandBuffer buffers[] = {*encoder->finish()};
  (void)queue_.submit(buffers);
  const gpu::Buffer& readback = target_->readback;
  readback.map_async(gpu::MapMode::Read, 0, readback.size(),
                     [](gpu::MapStatus, const std::string&) {});
  device_.poll(true);
  auto bytes = readback.mapped_range(0, readback.size());
  const size_t row = size_t{width_} * 4;
  std::vector<uint8_t> out(row * height_);
  for (uint32_t y = 0; y < height_; ++y)
    std::memcpy(out.data() + y * row, bytes.data() + size_t{y} * target_->padded_pitch, row);
  readback.unmap();
  return out;
}

}  // namespace render_peer
