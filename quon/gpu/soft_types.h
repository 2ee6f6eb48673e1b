// The interface's values in the soft GPU's terms. The built-in backend translates with these
// where it creates its objects and records its commands; the own Metal backend uses them
// where os/metal takes the soft GPU's values (vertex formats, blending, culling, samplers).
#pragma once

#include "os/softgpu/render.h"
#include "os/softgpu/sampler.h"
#include "quon/gpu/gpu.h"

namespace quon::gpu {

os::softgpu::Format to_soft(TextureFormat format);
os::softgpu::VertexFormat to_soft(VertexFormat format);
os::softgpu::StepMode to_soft(VertexStepMode mode);
os::softgpu::BlendFactor to_soft(BlendFactor factor);
os::softgpu::BlendOp to_soft(BlendOperation operation);
os::softgpu::BlendComponent to_soft(const BlendComponent& component);
os::softgpu::BlendState to_soft(const BlendState& state);
os::softgpu::Topology to_soft(PrimitiveTopology topology);
os::softgpu::CullMode to_soft(CullMode mode);
os::softgpu::FrontFace to_soft(FrontFace face);
os::softgpu::IndexFormat to_soft(IndexFormat format);
os::softgpu::AddressMode to_soft(AddressMode mode);
os::softgpu::Filter to_soft(FilterMode mode);
os::softgpu::LoadOp to_soft(LoadOp op);
os::softgpu::StoreOp to_soft(StoreOp op);
os::softgpu::SamplerState to_soft(const SamplerDescriptor& desc);

inline os::softgpu::Extent3d to_soft(Extent3d e) {
  return {e.width, e.height, e.depth_or_layers};
}
inline os::softgpu::Origin3d to_soft(Origin3d o) {
  return {o.x, o.y, o.z};
}
inline os::softgpu::Vec4 to_soft(Color c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace quon::gpu
