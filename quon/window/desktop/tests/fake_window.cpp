#include "quon/window/desktop/tests/fake_window.h"

#include <gtest/gtest.h>

namespace quon::window::desktop::testing {

void FakeWindow::render(const gpu::Device& device, const gpu::Queue& queue,
                        const WindowTarget& target, uint32_t width, uint32_t height, double,
                        double) {
  ++renders_;
  if (keep_frame_ && renderer_) return;
  if (!renderer_) {
    auto r = render::Renderer::create(device, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(r) << r.error().message();
    renderer_.emplace(std::move(*r));
    atlas_.emplace();
  }
  renderer_->prepare(device, queue, *atlas_, paint_, width, height);
  auto encoder = device.create_command_encoder({"frame"});
  ASSERT_TRUE(encoder);
  ASSERT_TRUE(renderer_->draw(*encoder, target.view, gpu::TextureFormat::Rgba8UnormSrgb, fill_));
  ASSERT_TRUE(renderer_->submit(queue, *encoder));
}

}  // namespace quon::window::desktop::testing
