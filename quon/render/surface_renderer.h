// The native-surface renderer as the compositor sees it: one prepared draw per surface of the
// frame with its 16-byte projection uniform, pipelines per target format (and one for additive
// layer targets), and the checks made when a draw is recorded. Importing and sampling the
// frames themselves belongs to the media stage, which does not exist yet.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/render/renderer.h"

namespace quon::render::surface {

class SurfaceRenderer {
 public:
  struct Prepared {
    uint32_t position = 0;   // the instance index before which it is drawn
    gpu::Buffer projection;  // "surface projection": width, height, origin x, origin y
    bool done = false;
  };

  static SurfaceRenderer create(const gpu::Device& device, gpu::TextureFormat format,
                                const gpu::Queue& queue);

  // Makes sure a target format has its pipeline; "rgba16float" with `additive` is the one for
  // dissolve layer targets.
  void pipeline(const gpu::Device& device, gpu::TextureFormat format, bool additive = false);
  bool has_pipeline(gpu::TextureFormat format, bool additive = false) const;

  // One prepared draw per surface, in stream order, each with its projection uniform.
  void prepare(const gpu::Device& device, const gpu::Queue& queue,
               std::span<const render::SurfaceDraw> draws, uint32_t width, uint32_t height);

  // Marks draw `index` as recorded into a pass drawing `format`; a format without a pipeline
  // stops with "SurfaceRenderer::add_format first", a missing additive one with "prepared
  // dissolve surface".
  void draw(gpu::RenderPassEncoder& pass, size_t index, gpu::TextureFormat format, bool additive);

  std::vector<Prepared>& draws() { return draws_; }
  const std::vector<Prepared>& draws() const { return draws_; }
  bool not_srgb = false;

 private:
  std::vector<gpu::TextureFormat> formats_;
  bool additive_ = false;
  std::vector<Prepared> draws_;
  std::vector<gpu::Buffer> spare_;  // projection buffers kept from earlier frames
};

}  // namespace quon::render::surface
