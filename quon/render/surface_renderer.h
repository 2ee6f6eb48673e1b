// The native-surface renderer: imports each surface's newest frame as GPU textures (uploaded
// CPU planes, or CoreVideo pixel buffers through a Metal texture cache), fills one uniform
// block per draw for the surface shader, draws the surfaces at their places in the frame's
// passes and reports each drawn surface's timings at submission and after the GPU finished.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/gpu/staging.h"
#include "quon/media/native_surface.h"
#include "quon/media/pixels.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_shader.h"

namespace os::cv {
struct MetalTextureCache;
}

namespace quon::render::surface {

namespace pipeline {

// One surface frame as GPU textures; for BGRA the one plane serves both bindings.
struct Imported {
  gpu::Texture plane0, plane1;
  std::shared_ptr<const media::SurfaceFrame> frame;
  std::vector<std::shared_ptr<const void>> retained;  // CoreVideo texture objects
};

// The query set "video frame timestamps" and the free pairs of it.
struct TimingPool {
  static constexpr uint32_t kQueries = 16;
  gpu::QuerySet queries;
  std::mutex lock;
  std::vector<uint32_t> free;  // first indices of free pairs
};

// A pair of the pool's queries; the last reference gives it back.
struct TimingSlot {
  std::shared_ptr<TimingPool> pool;
  uint32_t first = 0;
  TimingSlot(std::shared_ptr<TimingPool> p, uint32_t f) : pool(std::move(p)), first(f) {}
  TimingSlot(const TimingSlot&) = delete;
  TimingSlot& operator=(const TimingSlot&) = delete;
  ~TimingSlot();
};

struct Prepared {
  std::shared_ptr<media::NativeSurfaceState> surface;
  bool natural = false;
  media::PixelsAlign horizontal{}, vertical{};
  gpu::Buffer uniforms;  // "video node"
  gpu::BindGroup group;  // "video frame"
  std::shared_ptr<const Imported> imported;
  uint32_t tag = 0;
  uint32_t position = 0;  // the paint record before which the frame renderer draws it
  bool drawn = false;
};

}  // namespace pipeline

// The uniforms of one draw into a target of `width` by `height` pixels.
SurfaceUniforms uniforms_for(const SurfaceDraw& draw, const media::SurfaceFrame& frame,
                             bool mirrored, bool passthrough_transfer, uint32_t width,
                             uint32_t height);

class SurfaceRenderer {
 public:
  // SurfaceRenderer::new: the timing pool when the device has timestamp queries, the
  // completion thread, the bind group layout, the sampler and the main pipeline.
  static SurfaceRenderer create(const gpu::Device& device, gpu::TextureFormat format);
  SurfaceRenderer(SurfaceRenderer&&) noexcept;
  SurfaceRenderer& operator=(SurfaceRenderer&&) noexcept;
  ~SurfaceRenderer();

  // A normal pipeline for another target format.
  void add_format(const gpu::Device& device, gpu::TextureFormat format);
  // The additive pipeline for dissolve targets of `format`.
  void prepare_dissolve(const gpu::Device& device, gpu::TextureFormat format);
  bool has_pipeline(gpu::TextureFormat format, bool dissolve = false) const;

  // Imports the draws' frames and fills their uniforms; writes go through `belt` when given.
  void prepare(const gpu::Device& device, const gpu::Queue& queue,
               std::span<const SurfaceDraw> draws, uint32_t width, uint32_t height,
               gpu::Staging* belt = nullptr);
  // Records prepared draw `index` into a pass drawing `format`; a format without a pipeline
  // stops with "SurfaceRenderer::add_format first", a missing dissolve one with "prepared
  // dissolve surface".
  void draw(gpu::RenderPassEncoder& pass, size_t index, gpu::TextureFormat format, bool dissolve);
  // Finishes and submits the frame's encoder, reporting the drawn surfaces' timings; the
  // completion thread polls until the work is done.
  std::expected<uint64_t, gpu::Error> submit(const gpu::Queue& queue,
                                             const gpu::CommandEncoder& encoder);
  // The same for a submission run on another thread, whose own poll delivers the completions.
  Submission hand_over(const gpu::Queue& queue, const gpu::CommandEncoder& encoder);

  // The frame's timestamp pair (query set, first index), when it holds one.
  std::optional<std::pair<gpu::QuerySet, uint32_t>> timing_slot() const;
  void set_timestamps_written(bool on) { timestamps_written_ = on; }
  bool timestamps_written() const { return timestamps_written_; }

  std::vector<pipeline::Prepared>& draws() { return prepared_; }
  const std::vector<pipeline::Prepared>& draws() const { return prepared_; }
  size_t imports() const { return imports_.size(); }
  // Writes a prepared draw's viewport lane (width, height, origin x, origin y).
  void project(size_t index, const std::array<float, 4>& viewport, const gpu::Queue& queue,
               gpu::Staging* belt);

  bool passthrough_transfer = false;

 private:
  SurfaceRenderer() = default;
  gpu::RenderPipeline make_pipeline(const gpu::Device& device, gpu::TextureFormat format,
                                    bool dissolve) const;
  std::expected<std::shared_ptr<const pipeline::Imported>, std::string> import(
      const gpu::Device& device, const gpu::Queue& queue,
      const std::shared_ptr<const media::SurfaceFrame>& frame);

  struct Completion;
  gpu::Device device_;
  gpu::TextureFormat format_{};
  gpu::RenderPipeline main_;
  std::vector<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> extra_;
  std::optional<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> dissolve_;
  gpu::BindGroupLayout layout_;
  gpu::Sampler sampler_;
  std::unordered_map<const media::NativeSurfaceState*, std::shared_ptr<const pipeline::Imported>>
      imports_;
  std::vector<pipeline::Prepared> prepared_;
  std::shared_ptr<os::cv::MetalTextureCache> texture_cache_;
  std::shared_ptr<pipeline::TimingPool> timing_pool_;
  std::shared_ptr<pipeline::TimingSlot> slot_;
  bool timestamps_written_ = false;
  std::unique_ptr<Completion> completion_;
};

}  // namespace quon::render::surface
