// The backdrop blur's GPU side: the dual-filter pyramid (13-tap downsample, 9-tap tent
// upsample), the composite that draws the blurred backdrop inside a record's rounded
// rectangle, their layouts, sampler, stand-in texture and the "backdrop blur levels" uniform.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/gpu/gpu.h"

namespace quon::render::backdrop_blur {

extern const char* const kPyramidWgsl;
extern const char* const kCompositeWgsl;
extern const char* const kCompositeWgslTail;
// kClipWgsl, then kCompositeWgsl, the paint record's declaration and kCompositeWgslTail: the
// composite module's text.
const std::string& composite_source();
void register_ports();

inline constexpr uint32_t kMips = 7;

struct Pyramid {
  gpu::BindGroupLayout level_layout;
  gpu::BindGroupLayout result_layout;
  gpu::ShaderModule module;
  gpu::PipelineLayout layout;
  gpu::RenderPipeline down, up;
  gpu::ShaderModule composite_module;
  gpu::PipelineLayout composite_layout;
  gpu::Sampler sampler;
  gpu::Texture stand_in;
  gpu::TextureView stand_in_view;
  gpu::Buffer levels;
  std::vector<std::pair<gpu::TextureFormat, gpu::RenderPipeline>> composites;
  std::vector<std::pair<gpu::TextureFormat, gpu::BindGroup>> sources;

  // The pyramid textures at the current size and their per-level views and bind groups.
  std::array<uint32_t, 2> size{0, 0};
  gpu::Texture down_texture, up_texture;
  std::array<gpu::TextureView, kMips> down_views, up_views;
  std::array<gpu::BindGroup, kMips> down_groups;    // level k reads down level k - 1
  std::array<gpu::BindGroup, kMips> up_groups;      // level k reads the coarser level
  std::array<gpu::BindGroup, kMips> top_up_groups;  // the chain's first pass at level k
  gpu::BindGroup result;

  static std::expected<Pyramid, gpu::Error> create(const gpu::Device& device,
                                                   const gpu::BindGroupLayout& uber_layout);
  const gpu::RenderPipeline& composite_pipeline(const gpu::Device& device,
                                                gpu::TextureFormat format);
  // Makes or replaces the source bind group of a format's effect backdrop.
  void source_group(const gpu::Device& device, gpu::TextureFormat format,
                    const gpu::TextureView& backdrop);
  const gpu::BindGroup* source(gpu::TextureFormat format) const;
  // New pyramid textures, views and bind groups of this size.
  void resize(const gpu::Device& device, std::array<uint32_t, 2> size);
};

}  // namespace quon::render::backdrop_blur
