// The separable Gaussian of blurred layers: its shader, its five pipelines (axis passes plain
// and additive, the area prefilter plain and additive, the upsample) and its sampler.
#pragma once

#include <array>
#include <expected>
#include <string>

#include "quon/gpu/gpu.h"

namespace quon::render::layer_blur {

extern const char* const kGaussianWgsl;

// Registers the soft GPU ports of "vs" and "fs"; idempotent.
void register_ports();

// Pipeline indices: (MODE, ADDITIVE) = 0: (0, false), 1: (0, true), 2: (2, false),
// 3: (2, true), 4: (3, false).
struct Gaussian {
  gpu::ShaderModule module;
  gpu::BindGroupLayout inputs;
  gpu::PipelineLayout layout;
  std::array<gpu::RenderPipeline, 5> pipelines;
  gpu::Sampler sampler;

  static std::expected<Gaussian, gpu::Error> create(const gpu::Device& device);
  // The "gaussian input" bind group of one pass: its source and its taps uniform.
  std::expected<gpu::BindGroup, gpu::Error> input(const gpu::Device& device,
                                                  const gpu::TextureView& source,
                                                  const gpu::Buffer& taps, std::string label) const;
};

}  // namespace quon::render::layer_blur
