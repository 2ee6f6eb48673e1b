// Slot assignment: each stage counts buffers, textures and samplers from 0 (buffers from 1
// when index 0 carries the immediate data), group after group in binding order.
#include "quon/gpu/metal/layout.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/metal/encode.h"

namespace quon::gpu::metal {

ShaderStage stage_bit(StageIndex stage) {
  switch (stage) {
    case StageIndex::Vertex:
      return ShaderStage::Vertex;
    case StageIndex::Fragment:
      return ShaderStage::Fragment;
    case StageIndex::Compute:
      return ShaderStage::Compute;
  }
  return ShaderStage::None;
}

Space space_of(const BindGroupLayoutEntry& entry) {
  if (std::holds_alternative<BufferBindingLayout>(entry.type)) return Space::Buffer;
  if (std::holds_alternative<SamplerBindingLayout>(entry.type)) return Space::Sampler;
  return Space::Texture;
}

namespace {

bool writable(const BindGroupLayoutEntry& entry) {
  if (const auto* b = std::get_if<BufferBindingLayout>(&entry.type))
    return b->type == BufferBindingType::Storage;
  if (const auto* t = std::get_if<StorageTextureBindingLayout>(&entry.type))
    return t->access != StorageTextureAccess::ReadOnly;
  return false;
}

// Entries the backend has no Metal binding for stop wherever they would take an index.
void refuse_unbound(const BindGroupLayoutEntry& entry) {
  if (std::holds_alternative<ExternalTextureBindingLayout>(entry.type) ||
      std::holds_alternative<AccelerationStructureBindingLayout>(entry.type)) {
    refuse(fmt::format("binding {}", describe(entry)));
  }
}

bool is_storage_buffer(const BindGroupLayoutEntry& entry) {
  const auto* b = std::get_if<BufferBindingLayout>(&entry.type);
  return b && b->type != BufferBindingType::Uniform;
}

}  // namespace

std::string MetalBindGroupLayout::debug() const {
  return fmt::format("BindGroupLayout {{ entries: {} }}", entries.size());
}

std::string MetalPipelineLayout::debug() const {
  return fmt::format("PipelineLayout {{ groups: {}, immediate_size: {} }}", groups.size(),
                     immediate_size);
}

std::string MetalBindGroup::debug() const {
  return fmt::format("BindGroup {{ storage_sizes: {}, dynamic_count: {} }}", storage_sizes.size(),
                     dynamic_count);
}

MetalBindGroup::~MetalBindGroup() {
  if (shared) --shared->bind_groups;
}

std::shared_ptr<MetalBindGroupLayout> make_bind_group_layout(
    std::vector<BindGroupLayoutEntry> entries) {
  auto layout = std::make_shared<MetalBindGroupLayout>();
  for (const BindGroupLayoutEntry& e : entries)
    if (e.count) refuse("binding arrays");
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.binding < b.binding; });
  layout->entries = std::move(entries);
  return layout;
}

std::shared_ptr<MetalPipelineLayout> make_pipeline_layout(
    std::vector<std::shared_ptr<MetalBindGroupLayout>> groups, uint32_t immediate_size) {
  auto layout = std::make_shared<MetalPipelineLayout>();
  for (auto& g : groups)
    if (!g) g = make_bind_group_layout({});
  layout->groups = std::move(groups);
  layout->immediate_size = immediate_size;
  // The counters are 8-bit: callers keep within the per-stage limits.
  std::array<std::array<uint8_t, 3>, 3> next{};
  if (immediate_size > 0) {
    for (auto stage : kStages) {
      next[static_cast<size_t>(stage)][static_cast<size_t>(Space::Buffer)] = 1;
      layout->stages[static_cast<size_t>(stage)].immediates = 0;
    }
  }
  std::array<bool, 3> has_storage{};
  for (size_t g = 0; g < layout->groups.size(); ++g) {
    layout->bases.push_back({next});
    for (const BindGroupLayoutEntry& e : layout->groups[g]->entries) {
      refuse_unbound(e);
      for (auto stage : kStages) {
        if (!has(e.visibility, stage_bit(stage))) continue;
        auto s = static_cast<size_t>(stage);
        Space space = space_of(e);
        uint8_t& counter = next[s][static_cast<size_t>(space)];
        layout->stages[s].targets[{static_cast<uint32_t>(g), e.binding}] =
            Target{space, counter, writable(e)};
        ++counter;
        if (is_storage_buffer(e)) has_storage[s] = true;
      }
    }
  }
  for (auto stage : kStages) {
    auto s = static_cast<size_t>(stage);
    if (has_storage[s]) layout->stages[s].sizes = next[s][static_cast<size_t>(Space::Buffer)];
  }
  return layout;
}

std::shared_ptr<MetalBindGroup> make_bind_group(const std::shared_ptr<Shared>& shared,
                                                const BindGroupDescriptor& desc) {
  if (!desc.layout) base::fatal("a Metal bind group layout");
  const auto& layout =
      backend::as<MetalBindGroupLayout>(desc.layout.impl(), "a Metal bind group layout");
  auto group = std::make_shared<MetalBindGroup>();
  group->shared = shared;
  ++shared->bind_groups;
  std::array<std::array<uint8_t, 3>, 3> next{};
  uint32_t dynamic_position = 0;
  for (const BindGroupLayoutEntry& le : layout.entries) {
    refuse_unbound(le);
    auto it = std::find_if(desc.entries.begin(), desc.entries.end(),
                           [&](const BindGroupEntry& e) { return e.binding == le.binding; });
    if (it == desc.entries.end()) base::fatal("a bind group entry for every layout entry");
    const auto* buffer_layout = std::get_if<BufferBindingLayout>(&le.type);
    uint32_t position = dynamic_position;
    std::shared_ptr<MetalBuffer> buffer;
    uint64_t offset = 0;
    if (buffer_layout) {
      const auto* binding = std::get_if<BufferBinding>(&it->resource);
      if (!binding) base::fatal("a buffer for a buffer binding");
      if (!binding->buffer) base::fatal("a Metal buffer");
      auto& b = const_cast<MetalBuffer&>(
          backend::as<MetalBuffer>(binding->buffer.impl(), "a Metal buffer"));
      buffer = b.shared_from_this();
      offset = binding->offset;
      if (buffer_layout->has_dynamic_offset) ++dynamic_position;
      if (buffer_layout->type == BufferBindingType::Storage) b.store->pinned = true;
      if (buffer_layout->type != BufferBindingType::Uniform) {
        uint64_t size = binding->size.value_or(b.desc.size - std::min(offset, b.desc.size));
        group->storage_sizes.emplace_back(
            le.binding, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
      }
    }
    for (auto stage : kStages) {
      if (!has(le.visibility, stage_bit(stage))) continue;
      auto s = static_cast<size_t>(stage);
      Space space = space_of(le);
      uint8_t index = next[s][static_cast<size_t>(space)]++;
      StageBindings& out = group->stages[s];
      switch (space) {
        case Space::Buffer:
          out.buffers.push_back(
              {index, buffer, offset, buffer_layout->has_dynamic_offset, position});
          break;
        case Space::Texture: {
          const auto* view = std::get_if<TextureView>(&it->resource);
          if (!view) base::fatal("a texture view for a texture binding");
          if (!*view) base::fatal("a Metal texture view");
          const auto& v = backend::as<MetalView>(view->impl(), "a Metal texture view");
          out.textures.emplace_back(index, v.raw);
          if (v.owner) group->owners.push_back(v.owner);
          break;
        }
        case Space::Sampler: {
          const auto* sampler = std::get_if<Sampler>(&it->resource);
          if (!sampler) base::fatal("a sampler for a sampler binding");
          if (!*sampler) base::fatal("a Metal sampler");
          out.samplers.emplace_back(
              index, backend::as<MetalSampler>(sampler->impl(), "a Metal sampler").state);
          break;
        }
      }
    }
  }
  group->dynamic_count = dynamic_position;
  return group;
}

}  // namespace quon::gpu::metal
