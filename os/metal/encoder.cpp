// Render and compute encoders over the soft GPU's passes.
#include "os/metal/encoder.h"

#include "base/fatal.h"

namespace os::metal {
namespace {

softgpu::BufferBinding bytes_binding(std::span<const std::byte> bytes) {
  auto raw = std::make_shared<softgpu::Buffer>(bytes.size());
  if (!bytes.empty()) std::memcpy(raw->bytes().data(), bytes.data(), bytes.size());
  return {raw, 0, bytes.size()};
}

// A sample at a pass boundary, recorded around the pass as the GPU would take it.
void sample(CommandBuffer& buffer, const std::optional<SampleBufferAttachment>& at, bool start) {
  if (!at || !at->sample_buffer) return;
  uint64_t index = start ? at->start : at->end;
  if (index == kCounterDontSample || index >= at->sample_buffer->sample_count()) return;
  buffer.encode(softgpu::WriteTimestamp{at->sample_buffer->raw(), static_cast<uint32_t>(index)});
}

softgpu::BufferBinding whole(const Buffer& buffer, uint64_t offset) {
  if (offset > buffer.length()) base::fatal("os::metal: a buffer offset past its end");
  return {buffer.raw(), offset, buffer.length() - offset};
}

}  // namespace

void bind_arguments(const Function& function, const StageArguments& a,
                    softgpu::Bindings& bindings) {
  for (const auto& c : function.source().constants)
    bindings.constants.push_back(c);
  for (const Argument& arg : function.source().arguments) {
    switch (arg.kind) {
      case ArgumentKind::Buffer:
        if (auto it = a.buffers.find(arg.index); it != a.buffers.end())
          bindings.set(arg.group, arg.binding, it->second);
        else if (auto b = a.bytes.find(arg.index); b != a.bytes.end())
          bindings.set(arg.group, arg.binding, bytes_binding(b->second));
        break;
      case ArgumentKind::Texture:
        if (auto it = a.textures.find(arg.index); it != a.textures.end())
          bindings.set(arg.group, arg.binding, it->second);
        break;
      case ArgumentKind::Sampler:
        if (auto it = a.samplers.find(arg.index); it != a.samplers.end())
          bindings.set(arg.group, arg.binding, it->second);
        break;
      case ArgumentKind::Immediates:
        if (auto it = a.bytes.find(arg.index); it != a.bytes.end())
          bindings.immediates = it->second;
        break;
    }
  }
}

// Render encoders.

std::unique_ptr<RenderCommandEncoder> RenderCommandEncoder::begin(
    std::shared_ptr<CommandBuffer> buffer, const RenderPassDescriptor& desc) {
  if (!buffer) return nullptr;
  std::unique_ptr<RenderCommandEncoder> e(new RenderCommandEncoder());
  e->buffer_ = std::move(buffer);
  e->samples_ = desc.sample_buffer;
  sample(*e->buffer_, e->samples_, true);
  for (const auto& a : desc.color_attachments) {
    if (!a.texture) base::fatal("os::metal: a colour attachment without a texture");
    softgpu::ColorAttachment c;
    c.view = a.texture->view();
    c.view.mip_level_count = 1;
    c.view.layer_count = 1;
    c.load = a.load_action == LoadAction::Load ? softgpu::LoadOp::Load : softgpu::LoadOp::Clear;
    c.store =
        a.store_action == StoreAction::Store ? softgpu::StoreOp::Store : softgpu::StoreOp::Discard;
    c.clear = a.load_action == LoadAction::Clear ? a.clear_color : softgpu::Vec4{};
    e->pass_.attachments.push_back(c);
  }
  if (!e->pass_.attachments.empty()) {
    auto size = e->pass_.attachments[0].view.size();
    e->viewport_ = {0, 0, static_cast<float>(size.width), static_cast<float>(size.height), 0, 1};
    e->scissor_ = {0, 0, size.width, size.height};
  }
  return e;
}

void RenderCommandEncoder::set_render_pipeline_state(std::shared_ptr<RenderPipelineState> state) {
  pipeline_ = std::move(state);
}
void RenderCommandEncoder::set_vertex_buffer(const Buffer& b, uint64_t offset, uint32_t index) {
  vertex_.bytes.erase(index);
  vertex_.buffers[index] = whole(b, offset);
}
void RenderCommandEncoder::set_fragment_buffer(const Buffer& b, uint64_t offset, uint32_t index) {
  fragment_.bytes.erase(index);
  fragment_.buffers[index] = whole(b, offset);
}
void RenderCommandEncoder::set_vertex_bytes(std::span<const std::byte> bytes, uint32_t index) {
  vertex_.buffers.erase(index);
  vertex_.bytes[index].assign(bytes.begin(), bytes.end());
}
void RenderCommandEncoder::set_fragment_bytes(std::span<const std::byte> bytes, uint32_t index) {
  fragment_.buffers.erase(index);
  fragment_.bytes[index].assign(bytes.begin(), bytes.end());
}
void RenderCommandEncoder::set_vertex_texture(const Texture& t, uint32_t index) {
  vertex_.textures[index] = t.view();
}
void RenderCommandEncoder::set_fragment_texture(const Texture& t, uint32_t index) {
  fragment_.textures[index] = t.view();
}
void RenderCommandEncoder::set_vertex_sampler_state(softgpu::SamplerState s, uint32_t index) {
  vertex_.samplers[index] = s;
}
void RenderCommandEncoder::set_fragment_sampler_state(softgpu::SamplerState s, uint32_t index) {
  fragment_.samplers[index] = s;
}
void RenderCommandEncoder::set_viewport(softgpu::Viewport v) {
  viewport_ = v;
}
void RenderCommandEncoder::set_scissor_rect(softgpu::Rect r) {
  scissor_ = r;
}
void RenderCommandEncoder::set_blend_color(softgpu::Vec4 c) {
  blend_ = c;
}
void RenderCommandEncoder::set_cull_mode(softgpu::CullMode m) {
  cull_ = m;
}
void RenderCommandEncoder::set_front_facing_winding(softgpu::FrontFace w) {
  winding_ = w;
}

std::shared_ptr<softgpu::DrawState> RenderCommandEncoder::state_for_draw(
    softgpu::Topology topology) {
  if (!pipeline_) base::fatal("os::metal: a draw without a render pipeline state");
  auto pipeline = std::make_shared<softgpu::RenderPipelineState>(pipeline_->soft());
  pipeline->topology = topology;
  pipeline->cull = cull_;
  pipeline->front_face = winding_;
  auto state = std::make_shared<softgpu::DrawState>();
  state->pipeline = std::move(pipeline);
  bind_arguments(*pipeline_->vertex(), vertex_, state->bindings);
  if (pipeline_->fragment()) bind_arguments(*pipeline_->fragment(), fragment_, state->bindings);
  for (uint32_t index : pipeline_->vertex_buffer_indices()) {
    if (auto it = vertex_.buffers.find(index); it != vertex_.buffers.end())
      state->vertex_buffers.push_back(it->second);
    else if (auto b = vertex_.bytes.find(index); b != vertex_.bytes.end())
      state->vertex_buffers.push_back(bytes_binding(b->second));
    else
      base::fatal("os::metal: a draw without the vertex buffer its pipeline reads");
  }
  state->scissor = scissor_;
  state->viewport = viewport_;
  state->blend_constant = blend_;
  return state;
}

namespace {

softgpu::Topology topology_of(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Triangle:
      return softgpu::Topology::TriangleList;
    case PrimitiveType::TriangleStrip:
      return softgpu::Topology::TriangleStrip;
    default:
      base::fatal("os::metal: the soft GPU draws only triangles");
  }
}

}  // namespace

void RenderCommandEncoder::draw_primitives(PrimitiveType type, uint32_t vertex_start,
                                           uint32_t vertex_count, uint32_t instance_count,
                                           uint32_t base_instance) {
  softgpu::Draw d;
  d.state = state_for_draw(topology_of(type));
  d.count = vertex_count;
  d.first = vertex_start;
  d.instance_count = instance_count;
  d.first_instance = base_instance;
  pass_.draws.push_back(std::move(d));
}

void RenderCommandEncoder::draw_indexed_primitives(PrimitiveType type, uint32_t index_count,
                                                   IndexType index_type, const Buffer& index_buffer,
                                                   uint64_t index_offset, uint32_t instance_count,
                                                   int32_t base_vertex, uint32_t base_instance) {
  auto state = state_for_draw(topology_of(type));
  state->index_buffer = whole(index_buffer, 0);
  state->index_format =
      index_type == IndexType::UInt16 ? softgpu::IndexFormat::Uint16 : softgpu::IndexFormat::Uint32;
  softgpu::Draw d;
  d.state = std::move(state);
  d.indexed = true;
  d.count = index_count;
  d.first = static_cast<uint32_t>(index_offset / (index_type == IndexType::UInt16 ? 2 : 4));
  d.instance_count = instance_count;
  d.base_vertex = base_vertex;
  d.first_instance = base_instance;
  pass_.draws.push_back(std::move(d));
}

void RenderCommandEncoder::end_encoding() {
  if (ended_) base::fatal("os::metal: endEncoding twice");
  ended_ = true;
  buffer_->encode(std::move(pass_));
  sample(*buffer_, samples_, false);
}

// Compute encoders.

std::unique_ptr<ComputeCommandEncoder> ComputeCommandEncoder::begin(
    std::shared_ptr<CommandBuffer> buffer, const ComputePassDescriptor& desc) {
  if (!buffer) return nullptr;
  std::unique_ptr<ComputeCommandEncoder> e(new ComputeCommandEncoder());
  e->buffer_ = std::move(buffer);
  e->samples_ = desc.sample_buffer;
  sample(*e->buffer_, e->samples_, true);
  return e;
}

void ComputeCommandEncoder::set_compute_pipeline_state(std::shared_ptr<ComputePipelineState> s) {
  pipeline_ = std::move(s);
}
void ComputeCommandEncoder::set_buffer(const Buffer& b, uint64_t offset, uint32_t index) {
  arguments_.bytes.erase(index);
  arguments_.buffers[index] = whole(b, offset);
}
void ComputeCommandEncoder::set_bytes(std::span<const std::byte> bytes, uint32_t index) {
  arguments_.buffers.erase(index);
  arguments_.bytes[index].assign(bytes.begin(), bytes.end());
}
void ComputeCommandEncoder::set_texture(const Texture& t, uint32_t index) {
  arguments_.textures[index] = t.view();
}
void ComputeCommandEncoder::set_sampler_state(softgpu::SamplerState s, uint32_t index) {
  arguments_.samplers[index] = s;
}

softgpu::Dispatch ComputeCommandEncoder::dispatch() {
  if (!pipeline_) base::fatal("os::metal: a dispatch without a compute pipeline state");
  softgpu::Dispatch d;
  d.entry = std::make_shared<softgpu::ComputeEntry>(
      std::get<softgpu::ComputeEntry>(pipeline_->function()->port()));
  bind_arguments(*pipeline_->function(), arguments_, d.bindings);
  return d;
}

void ComputeCommandEncoder::dispatch_threadgroups(std::array<uint32_t, 3> groups,
                                                  std::optional<std::array<uint32_t, 3>> threads) {
  softgpu::Dispatch d = dispatch();
  if (threads) {
    auto entry = std::make_shared<softgpu::ComputeEntry>(*d.entry);
    entry->workgroup_size = *threads;
    d.entry = std::move(entry);
  }
  d.workgroups = groups;
  pass_.dispatches.push_back(std::move(d));
}

void ComputeCommandEncoder::dispatch_threadgroups_indirect(const Buffer& buffer, uint64_t offset) {
  softgpu::Dispatch d = dispatch();
  d.indirect = softgpu::BufferBinding{buffer.raw(), offset, 12};
  pass_.dispatches.push_back(std::move(d));
}

void ComputeCommandEncoder::end_encoding() {
  if (ended_) base::fatal("os::metal: endEncoding twice");
  ended_ = true;
  buffer_->encode(std::move(pass_));
  sample(*buffer_, samples_, false);
}

}  // namespace os::metal
