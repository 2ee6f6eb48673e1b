// Render and compute passes: state changes are recorded and applied in one flush before each
// draw or dispatch, only what changed since the last one. Buffers resolve through their store
// at that moment, and again whenever any buffer was renamed since the pass last looked.
#include <bit>

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/metal/encode.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/pipeline.h"
#include "quon/gpu/metal/query.h"
#include "quon/gpu/soft_types.h"

namespace quon::gpu::metal {
namespace {

constexpr uint32_t kGroupSlots = 8;

struct GroupSlot {
  std::shared_ptr<MetalBindGroup> group;
  std::vector<uint32_t> offsets;
};

std::shared_ptr<MetalBindGroup> group_of(const backend::BindGroup& g) {
  return const_cast<MetalBindGroup&>(backend::as<MetalBindGroup>(g, "a Metal bind group"))
      .shared_from_this();
}

// The bookkeeping both passes share: the encoder's recording, their keep list and the
// bound groups with their dirty bits.
struct PassState {
  std::shared_ptr<MetalEncoder> rec;
  KeepList keep;
  std::array<GroupSlot, kGroupSlots> groups;
  uint32_t dirty = 0;
  bool sizes_dirty = false;
  std::vector<std::byte> immediates;
  bool immediates_dirty = false;
  uint64_t swaps = renames();
  bool ended = false;

  uint32_t occupied() const {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kGroupSlots; ++i)
      if (groups[i].group) mask |= 1u << i;
    return mask;
  }

  void set_bind_group(uint32_t index, const backend::BindGroup& g,
                      std::span<const uint32_t> offsets) {
    if (index >= kGroupSlots) refuse(fmt::format("bind group {}", index));
    auto group = group_of(g);
    GroupSlot& slot = groups[index];
    if (slot.group == group &&
        std::equal(slot.offsets.begin(), slot.offsets.end(), offsets.begin(), offsets.end()))
      return;
    keep.push_back(group);
    slot.group = std::move(group);
    slot.offsets.assign(offsets.begin(), offsets.end());
    dirty |= 1u << index;
  }

  void set_immediates(uint32_t offset, std::span<const std::byte> data) {
    if (immediates.size() < offset + data.size()) immediates.resize(offset + data.size());
    std::copy(data.begin(), data.end(), immediates.begin() + offset);
    immediates_dirty = true;
  }

  // A new pipeline: every group again when the layout changed, the size tables always.
  void pipeline_changed(const MetalPipelineLayout* before, const MetalPipelineLayout& after) {
    if (before != &after) {
      dirty = occupied();
      immediates.assign(after.immediate_size, std::byte{0});
      immediates_dirty = true;
    }
    sizes_dirty = true;
  }

  bool swapped() {
    uint64_t now = renames();
    if (now == swaps) return false;
    swaps = now;
    dirty = occupied();
    return true;
  }

  std::shared_ptr<BufferRaw> resolve(MetalBuffer& buffer) {
    auto raw = buffer.current();
    keep.push_back(raw);
    return raw;
  }

  // Applies the dirty groups of one stage through `bind`.
  template <typename BindBuffer, typename BindTexture, typename BindSampler>
  void apply_groups(const MetalPipelineLayout& layout, const std::vector<StageIndex>& stages,
                    BindBuffer&& bind_buffer, BindTexture&& bind_texture,
                    BindSampler&& bind_sampler) {
    while (dirty != 0) {
      uint32_t i = static_cast<uint32_t>(std::countr_zero(dirty));
      dirty &= dirty - 1;
      if (i >= layout.groups.size() || !groups[i].group) continue;
      const MetalBindGroup& group = *groups[i].group;
      for (StageIndex stage : stages) {
        auto s = static_cast<size_t>(stage);
        const auto& base = layout.bases[i].base[s];
        const StageBindings& b = group.stage(stage);
        for (const BoundBuffer& bound : b.buffers) {
          uint64_t dynamic = bound.dynamic ? groups[i].offsets.at(bound.dynamic_position) : 0;
          auto raw = resolve(*bound.buffer);
          bind_buffer(stage, *raw->buffer, bound.offset + dynamic,
                      (base[static_cast<size_t>(Space::Buffer)] + bound.index) % 256);
        }
        for (const auto& [index, texture] : b.textures)
          bind_texture(stage, *texture, (base[static_cast<size_t>(Space::Texture)] + index) % 256);
        for (const auto& [index, sampler] : b.samplers)
          bind_sampler(stage, sampler, (base[static_cast<size_t>(Space::Sampler)] + index) % 256);
      }
      sizes_dirty = true;
    }
  }

  // The bound sizes of the storage buffers a stage function reads, in its order.
  std::vector<uint32_t> sizes_for(const std::vector<SizeBinding>& bindings) const {
    std::vector<uint32_t> out;
    for (const auto& [g, binding] : bindings) {
      uint32_t size = 0;
      if (g < kGroupSlots && groups[g].group)
        for (const auto& [b, bytes] : groups[g].group->storage_sizes)
          if (b == binding) size = bytes;
      out.push_back(size);
    }
    return out;
  }

  // Moves the pass's keep list into the recording and gives the emptied list back.
  void finish_into_rec() {
    std::lock_guard lock(rec->mutex);
    for (auto& k : keep)
      rec->keep.push_back(std::move(k));
    keep.clear();
    std::lock_guard state(rec->shared->mutex);
    if (rec->shared->state.spare_lists.size() < kKeepListPool)
      rec->shared->state.spare_lists.push_back(std::move(keep));
  }
};

std::span<const std::byte> as_bytes(const std::vector<uint32_t>& words) {
  return std::as_bytes(std::span(words));
}

struct IndexBinding {
  MetalBuffer* buffer;
  std::shared_ptr<BufferRaw> raw;
  uint64_t offset;
  os::metal::IndexType type;
  uint64_t stride;
};

struct VertexBinding {
  MetalBuffer* buffer;
  uint32_t slot;
  uint64_t offset;
};

struct MetalPass : backend::RenderPass {
  static inline const backend::TypeId kType{"MetalPass"};
  const backend::TypeId& type() const override { return kType; }

  PassState s;
  std::unique_ptr<os::metal::RenderCommandEncoder> raw;
  std::shared_ptr<MetalRenderPipeline> pipeline;
  std::optional<IndexBinding> index;
  std::vector<VertexBinding> vertex;
  // Buffers bound for vertex and index reads stay alive with the pass.
  std::vector<std::shared_ptr<MetalBuffer>> bound;

  ~MetalPass() override { end(); }

  void end() override {
    if (s.ended) return;
    s.ended = true;
    raw->end_encoding();
    s.finish_into_rec();
  }

  void set_pipeline(const backend::RenderPipeline& p) override {
    auto next = const_cast<MetalRenderPipeline&>(
                    backend::as<MetalRenderPipeline>(p, "a Metal render pipeline"))
                    .shared_from_this();
    if (next == pipeline) return;
    raw->set_render_pipeline_state(next->raw);
    raw->set_cull_mode(next->cull);
    raw->set_front_facing_winding(next->winding);
    s.pipeline_changed(pipeline ? pipeline->layout.get() : nullptr, *next->layout);
    s.keep.push_back(next);
    pipeline = std::move(next);
  }

  void set_bind_group(uint32_t i, const backend::BindGroup& g,
                      std::span<const uint32_t> offsets) override {
    s.set_bind_group(i, g, offsets);
  }

  void set_index_buffer(const backend::Buffer& b, IndexFormat format, uint64_t offset,
                        std::optional<uint64_t>) override {
    MetalBuffer& buffer = buffer_of(b);
    bound.push_back(buffer.shared_from_this());
    bool wide = format == IndexFormat::Uint32;
    index = IndexBinding{&buffer, s.resolve(buffer), offset,
                         wide ? os::metal::IndexType::UInt32 : os::metal::IndexType::UInt16,
                         wide ? 4u : 2u};
  }

  void set_vertex_buffer(uint32_t slot, const backend::Buffer& b, uint64_t offset,
                         std::optional<uint64_t>) override {
    MetalBuffer& buffer = buffer_of(b);
    bound.push_back(buffer.shared_from_this());
    auto r = s.resolve(buffer);
    raw->set_vertex_buffer(*r->buffer, offset, vertex_buffer_index(slot));
    std::erase_if(vertex, [&](const VertexBinding& v) { return v.slot == slot; });
    vertex.push_back({&buffer, slot, offset});
  }

  void set_immediates(uint32_t offset, std::span<const std::byte> data) override {
    s.set_immediates(offset, data);
  }
  void set_blend_constant(Color c) override { raw->set_blend_color(to_soft(c)); }
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override {
    raw->set_scissor_rect({x, y, w, h});
  }
  void set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) override {
    raw->set_viewport({x, y, w, h, min_depth, max_depth});
  }
  // No depth or stencil attachment can be bound, so the reference has nothing to act on.
  void set_stencil_reference(uint32_t) override {}

  void flush() {
    if (s.swapped()) {
      for (const VertexBinding& v : vertex) {
        auto r = s.resolve(*v.buffer);
        raw->set_vertex_buffer(*r->buffer, v.offset, vertex_buffer_index(v.slot));
      }
      if (index) index->raw = s.resolve(*index->buffer);
    }
    if (!pipeline) return;
    const MetalPipelineLayout& layout = *pipeline->layout;
    s.apply_groups(
        layout, {StageIndex::Vertex, StageIndex::Fragment},
        [&](StageIndex stage, const os::metal::Buffer& b, uint64_t offset, uint32_t at) {
          if (stage == StageIndex::Vertex)
            raw->set_vertex_buffer(b, offset, at);
          else
            raw->set_fragment_buffer(b, offset, at);
        },
        [&](StageIndex stage, const os::metal::Texture& t, uint32_t at) {
          if (stage == StageIndex::Vertex)
            raw->set_vertex_texture(t, at);
          else
            raw->set_fragment_texture(t, at);
        },
        [&](StageIndex stage, const os::softgpu::SamplerState& sampler, uint32_t at) {
          if (stage == StageIndex::Vertex)
            raw->set_vertex_sampler_state(sampler, at);
          else
            raw->set_fragment_sampler_state(sampler, at);
        });
    if (s.sizes_dirty) {
      s.sizes_dirty = false;
      const auto& vs = layout.stage(StageIndex::Vertex);
      if (vs.sizes && !pipeline->vertex.sizes.empty())
        raw->set_vertex_bytes(as_bytes(s.sizes_for(pipeline->vertex.sizes)), *vs.sizes);
      const auto& fs = layout.stage(StageIndex::Fragment);
      if (fs.sizes && pipeline->fragment && !pipeline->fragment->sizes.empty())
        raw->set_fragment_bytes(as_bytes(s.sizes_for(pipeline->fragment->sizes)), *fs.sizes);
    }
    if (s.immediates_dirty) {
      s.immediates_dirty = false;
      if (!s.immediates.empty()) {
        if (auto at = layout.stage(StageIndex::Vertex).immediates)
          raw->set_vertex_bytes(s.immediates, *at);
        if (auto at = layout.stage(StageIndex::Fragment).immediates)
          raw->set_fragment_bytes(s.immediates, *at);
      }
    }
  }

  void draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
            uint32_t first_instance) override {
    if (vertex_count == 0 || instance_count == 0) return;
    flush();
    if (!pipeline) return;
    raw->draw_primitives(pipeline->primitive, first_vertex, vertex_count, instance_count,
                         first_instance);
  }

  void draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                    int32_t base_vertex, uint32_t first_instance) override {
    if (index_count == 0 || instance_count == 0) return;
    flush();
    if (!pipeline || !index) return;
    raw->draw_indexed_primitives(pipeline->primitive, index_count, index->type, *index->raw->buffer,
                                 index->offset + first_index * index->stride, instance_count,
                                 base_vertex, first_instance);
  }

  void draw_indirect(const backend::Buffer&, uint64_t) override { refuse("indirect draws"); }
  void draw_indexed_indirect(const backend::Buffer&, uint64_t) override {
    refuse("indirect draws");
  }
  void write_timestamp(const backend::QuerySet&, uint32_t) override { refuse("timestamps"); }
  void begin_occlusion_query(uint32_t) override { refuse("occlusion queries"); }
  void end_occlusion_query() override { refuse("occlusion queries"); }
};

struct MetalComputePass : backend::ComputePass {
  static inline const backend::TypeId kType{"MetalComputePass"};
  const backend::TypeId& type() const override { return kType; }

  PassState s;
  std::unique_ptr<os::metal::ComputeCommandEncoder> raw;
  std::shared_ptr<MetalComputePipeline> pipeline;

  ~MetalComputePass() override { end(); }

  void end() override {
    if (s.ended) return;
    s.ended = true;
    raw->end_encoding();
    s.finish_into_rec();
  }

  void set_pipeline(const backend::ComputePipeline& p) override {
    auto next = const_cast<MetalComputePipeline&>(
                    backend::as<MetalComputePipeline>(p, "a Metal compute pipeline"))
                    .shared_from_this();
    if (next == pipeline) return;
    s.pipeline_changed(pipeline ? pipeline->layout.get() : nullptr, *next->layout);
    raw->set_compute_pipeline_state(next->raw);
    s.keep.push_back(next);
    pipeline = std::move(next);
  }

  void set_bind_group(uint32_t i, const backend::BindGroup& g,
                      std::span<const uint32_t> offsets) override {
    s.set_bind_group(i, g, offsets);
  }
  void set_immediates(uint32_t offset, std::span<const std::byte> data) override {
    s.set_immediates(offset, data);
  }

  void dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) override {
    if (x == 0 || y == 0 || z == 0) return;
    s.swapped();
    if (!pipeline) return;
    const MetalPipelineLayout& layout = *pipeline->layout;
    s.apply_groups(
        layout, {StageIndex::Compute},
        [&](StageIndex, const os::metal::Buffer& b, uint64_t offset, uint32_t at) {
          raw->set_buffer(b, offset, at);
        },
        [&](StageIndex, const os::metal::Texture& t, uint32_t at) { raw->set_texture(t, at); },
        [&](StageIndex, const os::softgpu::SamplerState& sampler, uint32_t at) {
          raw->set_sampler_state(sampler, at);
        });
    const auto& cs = layout.stage(StageIndex::Compute);
    if (s.sizes_dirty) {
      s.sizes_dirty = false;
      if (cs.sizes && !pipeline->function.sizes.empty())
        raw->set_bytes(as_bytes(s.sizes_for(pipeline->function.sizes)), *cs.sizes);
    }
    if (s.immediates_dirty) {
      s.immediates_dirty = false;
      if (!s.immediates.empty() && cs.immediates) raw->set_bytes(s.immediates, *cs.immediates);
    }
    raw->dispatch_threadgroups({x, y, z}, pipeline->workgroup);
  }

  void dispatch_workgroups_indirect(const backend::Buffer&, uint64_t) override {
    refuse("indirect dispatches");
  }
  void write_timestamp(const backend::QuerySet&, uint32_t) override {
    refuse("timestamps inside passes");
  }
};

}  // namespace

std::unique_ptr<backend::RenderPass> MetalEncoder::begin_render_pass(
    const RenderPassDescriptor& desc) {
  if (desc.depth_stencil_attachment) refuse("depth and stencil");
  if (desc.color_attachments.size() > 4) refuse("more than four color attachments");
  auto pass = std::make_unique<MetalPass>();
  {
    std::lock_guard lock(shared->mutex);
    pass->s.keep = shared->take_keep_list();
  }
  os::metal::RenderPassDescriptor m;
  m.sample_buffer = sample_attachment(desc.timestamp_writes, pass->s.keep);
  bool draws_to_drawable = false;
  for (const RenderPassColorAttachment& a : desc.color_attachments) {
    if (a.resolve_target) refuse("multisample resolves");
    if (!a.view) base::fatal("a Metal texture view");
    const auto& view = backend::as<MetalView>(a.view.impl(), "a Metal texture view");
    os::metal::RenderPassColorAttachment c;
    c.texture = view.raw;
    c.load_action =
        a.load_op == LoadOp::Clear ? os::metal::LoadAction::Clear : os::metal::LoadAction::Load;
    c.clear_color = to_soft(a.clear_value);
    c.store_action = a.store_op == StoreOp::Store ? os::metal::StoreAction::Store
                                                  : os::metal::StoreAction::DontCare;
    m.color_attachments.push_back(std::move(c));
    pass->s.keep.push_back(a.view.shared());
    draws_to_drawable = draws_to_drawable || view.drawable;
  }
  std::lock_guard lock(mutex);
  close_blit();
  if (draws_to_drawable) drawable = true;
  command_buffer();
  pass->raw = os::metal::RenderCommandEncoder::begin(buffer, m);
  if (!pass->raw) base::fatal("a Metal render encoder");
  pass->s.rec = shared_from_this();
  return pass;
}

std::unique_ptr<backend::ComputePass> MetalEncoder::begin_compute_pass(
    const ComputePassDescriptor& desc) {
  auto pass = std::make_unique<MetalComputePass>();
  {
    std::lock_guard lock(shared->mutex);
    pass->s.keep = shared->take_keep_list();
  }
  os::metal::ComputePassDescriptor m;
  m.sample_buffer = sample_attachment(desc.timestamp_writes, pass->s.keep);
  std::lock_guard lock(mutex);
  close_blit();
  command_buffer();
  pass->raw = os::metal::ComputeCommandEncoder::begin(buffer, m);
  if (!pass->raw) base::fatal("a Metal compute encoder");
  pass->s.rec = shared_from_this();
  return pass;
}

void MetalEncoder::resolve_query_set(const backend::QuerySet& set, uint32_t first, uint32_t count,
                                     const backend::Buffer& dst, uint64_t dst_offset) {
  if (count == 0) return;
  auto queries = query_set_of(set);
  MetalBuffer& destination = buffer_of(dst);
  destination.store->pinned = true;
  auto raw = destination.current();
  std::lock_guard lock(mutex);
  blit_encoder().resolve_counters(*queries->raw, first, count, *raw->buffer, dst_offset);
  keep.push_back(queries);
  keep.push_back(raw);
}

}  // namespace quon::gpu::metal
