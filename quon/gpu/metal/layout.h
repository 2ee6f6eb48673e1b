// The binding model: bind group layouts, pipeline layouts that give every (group, binding)
// its Metal argument index per stage (buffers, textures and samplers counted apart), and bind
// groups that record their resources by index relative to the group.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "os/softgpu/sampler.h"
#include "quon/gpu/backend.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {

enum class StageIndex : uint8_t { Vertex, Fragment, Compute };
inline constexpr std::array<StageIndex, 3> kStages{StageIndex::Vertex, StageIndex::Fragment,
                                                   StageIndex::Compute};
ShaderStage stage_bit(StageIndex stage);

struct MetalBindGroupLayout : backend::BindGroupLayout {
  static inline const backend::TypeId kType{"BindGroupLayout"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;
  std::vector<BindGroupLayoutEntry> entries;  // by binding number
};

enum class Space : uint8_t { Buffer, Texture, Sampler };
Space space_of(const BindGroupLayoutEntry& entry);

struct Target {
  Space space = Space::Buffer;
  uint8_t index = 0;
  bool writable = false;
  friend bool operator==(const Target&, const Target&) = default;
};

// What one stage of a pipeline layout binds where: the translator's resource map.
struct StageResources {
  std::map<std::pair<uint32_t, uint32_t>, Target> targets;
  std::optional<uint8_t> immediates;
  std::optional<uint8_t> sizes;
};

struct GroupBases {
  std::array<std::array<uint8_t, 3>, 3> base{};  // [stage][space]
};

struct MetalPipelineLayout : backend::PipelineLayout {
  static inline const backend::TypeId kType{"PipelineLayout"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;
  std::vector<std::shared_ptr<MetalBindGroupLayout>> groups;
  std::vector<GroupBases> bases;
  std::array<StageResources, 3> stages;
  uint32_t immediate_size = 0;
  const StageResources& stage(StageIndex s) const { return stages[static_cast<size_t>(s)]; }
};

std::shared_ptr<MetalBindGroupLayout> make_bind_group_layout(
    std::vector<BindGroupLayoutEntry> entries);
std::shared_ptr<MetalPipelineLayout> make_pipeline_layout(
    std::vector<std::shared_ptr<MetalBindGroupLayout>> groups, uint32_t immediate_size);

struct BoundBuffer {
  uint8_t index = 0;
  std::shared_ptr<MetalBuffer> buffer;
  uint64_t offset = 0;
  bool dynamic = false;
  uint32_t dynamic_position = 0;
};

struct StageBindings {
  std::vector<BoundBuffer> buffers;
  std::vector<std::pair<uint8_t, std::shared_ptr<os::metal::Texture>>> textures;
  std::vector<std::pair<uint8_t, os::softgpu::SamplerState>> samplers;
};

struct MetalBindGroup : backend::BindGroup, std::enable_shared_from_this<MetalBindGroup> {
  static inline const backend::TypeId kType{"BindGroup"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;
  ~MetalBindGroup() override;

  std::array<StageBindings, 3> stages;
  std::vector<std::pair<uint32_t, uint32_t>> storage_sizes;  // (binding, bytes)
  std::vector<std::shared_ptr<const void>> owners;
  uint32_t dynamic_count = 0;
  std::shared_ptr<Shared> shared;
  const StageBindings& stage(StageIndex s) const { return stages[static_cast<size_t>(s)]; }
};

std::shared_ptr<MetalBindGroup> make_bind_group(const std::shared_ptr<Shared>& shared,
                                                const BindGroupDescriptor& desc);

}  // namespace quon::gpu::metal
