// Straight-alpha window output: the frame is drawn premultiplied into an intermediate texture
// and one full-screen pass divides colour by alpha into the surface.
#pragma once

#include <cstdint>
#include <expected>

#include "quon/gpu/gpu.h"

namespace quon::render::surface_alpha {

extern const char* const kStraightAlphaWgsl;

class AlphaSurface {
 public:
  static std::expected<AlphaSurface, gpu::Error> create(const gpu::Device& device,
                                                        gpu::TextureFormat format, uint32_t width,
                                                        uint32_t height);
  // Records the conversion pass into the surface texture's view.
  void draw(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface) const;
  // Replaces the intermediate texture when the size (each side at least 1) changes.
  std::expected<void, gpu::Error> resize(const gpu::Device& device, uint32_t width,
                                         uint32_t height);

  // What the renderer draws into instead of the surface.
  const gpu::TextureView& view() const { return view_; }
  const gpu::Texture& texture() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  std::expected<void, gpu::Error> make_target(const gpu::Device& device, uint32_t width,
                                              uint32_t height);

  gpu::RenderPipeline pipeline_;
  gpu::BindGroupLayout layout_;
  gpu::Texture texture_;
  gpu::TextureView view_;
  gpu::BindGroup group_;
  uint32_t width_ = 0, height_ = 0;
  gpu::TextureFormat format_{};
};

}  // namespace quon::render::surface_alpha
