#include "quon/render/surface_renderer.h"

#include <algorithm>

#include "base/fatal.h"

namespace quon::render::surface {

SurfaceRenderer SurfaceRenderer::create(const gpu::Device& device, gpu::TextureFormat format,
                                        const gpu::Queue&) {
  SurfaceRenderer r;
  r.pipeline(device, format);
  return r;
}

void SurfaceRenderer::pipeline(const gpu::Device&, gpu::TextureFormat format, bool additive) {
  if (additive) {
    additive_ = true;
    return;
  }
  if (!has_pipeline(format)) formats_.push_back(format);
}

bool SurfaceRenderer::has_pipeline(gpu::TextureFormat format, bool additive) const {
  if (additive) return additive_;
  return std::find(formats_.begin(), formats_.end(), format) != formats_.end();
}

void SurfaceRenderer::prepare(const gpu::Device& device, const gpu::Queue&,
                              std::span<const render::SurfaceDraw> draws, uint32_t, uint32_t) {
  for (auto& d : draws_)
    spare_.push_back(std::move(d.projection));
  draws_.clear();
  for (const auto& d : draws) {
    Prepared p;
    p.position = d.position;
    if (!spare_.empty()) {
      p.projection = std::move(spare_.back());
      spare_.pop_back();
    } else {
      auto b = device.create_buffer(
          {"surface projection", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      if (!b) base::fatal("quon: a surface projection could not be made: " + b.error().message());
      p.projection = *b;
    }
    draws_.push_back(std::move(p));
  }
}

void SurfaceRenderer::draw(gpu::RenderPassEncoder&, size_t index, gpu::TextureFormat format,
                           bool additive) {
  if (additive ? !additive_ : !has_pipeline(format))
    base::fatal(additive ? "prepared dissolve surface" : "SurfaceRenderer::add_format first");
  draws_.at(index).done = true;
}

}  // namespace quon::render::surface
