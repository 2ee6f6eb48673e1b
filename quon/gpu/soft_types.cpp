// The translation tables from the interface's values to the soft GPU's, one switch per type.
#include "quon/gpu/soft_types.h"

#include <string>
#include <string_view>

#include "base/fatal.h"

namespace quon::gpu {
namespace sg = os::softgpu;
namespace {

[[noreturn]] void unknown(std::string_view what) {
  base::fatal("quon: no soft GPU value for this " + std::string(what));
}

}  // namespace

sg::Format to_soft(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return sg::Format::R8Unorm;
    case TextureFormat::R8Snorm:
      return sg::Format::R8Snorm;
    case TextureFormat::Rg8Unorm:
      return sg::Format::Rg8Unorm;
    case TextureFormat::Rgba8Unorm:
      return sg::Format::Rgba8Unorm;
    case TextureFormat::Rgba8UnormSrgb:
      return sg::Format::Rgba8UnormSrgb;
    case TextureFormat::Rgba8Snorm:
      return sg::Format::Rgba8Snorm;
    case TextureFormat::Rgba8Uint:
      return sg::Format::Rgba8Uint;
    case TextureFormat::Bgra8Unorm:
      return sg::Format::Bgra8Unorm;
    case TextureFormat::Bgra8UnormSrgb:
      return sg::Format::Bgra8UnormSrgb;
    case TextureFormat::Rgb10a2Unorm:
      return sg::Format::Rgb10a2Unorm;
    case TextureFormat::R16Float:
      return sg::Format::R16Float;
    case TextureFormat::Rg16Float:
      return sg::Format::Rg16Float;
    case TextureFormat::Rgba16Float:
      return sg::Format::Rgba16Float;
    case TextureFormat::R32Float:
      return sg::Format::R32Float;
    case TextureFormat::Rg32Float:
      return sg::Format::Rg32Float;
    case TextureFormat::Rgba32Float:
      return sg::Format::Rgba32Float;
    case TextureFormat::R32Uint:
      return sg::Format::R32Uint;
    case TextureFormat::Rgba32Uint:
      return sg::Format::Rgba32Uint;
    case TextureFormat::Depth16Unorm:
      return sg::Format::Depth16Unorm;
    case TextureFormat::Depth32Float:
      return sg::Format::Depth32Float;
    case TextureFormat::Stencil8:
      return sg::Format::Stencil8;
    case TextureFormat::Depth24Plus:
      return sg::Format::Depth24Plus;
    case TextureFormat::Depth24PlusStencil8:
      return sg::Format::Depth24PlusStencil8;
    case TextureFormat::Depth32FloatStencil8:
      return sg::Format::Depth32FloatStencil8;
  }
  unknown("texture format");
}

sg::VertexFormat to_soft(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return sg::VertexFormat::Float32;
    case VertexFormat::Float32x2:
      return sg::VertexFormat::Float32x2;
    case VertexFormat::Float32x3:
      return sg::VertexFormat::Float32x3;
    case VertexFormat::Float32x4:
      return sg::VertexFormat::Float32x4;
    case VertexFormat::Uint32:
      return sg::VertexFormat::Uint32;
    case VertexFormat::Uint32x2:
      return sg::VertexFormat::Uint32x2;
    case VertexFormat::Uint32x3:
      return sg::VertexFormat::Uint32x3;
    case VertexFormat::Uint32x4:
      return sg::VertexFormat::Uint32x4;
    case VertexFormat::Sint32:
      return sg::VertexFormat::Sint32;
    case VertexFormat::Sint32x4:
      return sg::VertexFormat::Sint32x4;
    case VertexFormat::Unorm8x4:
      return sg::VertexFormat::Unorm8x4;
    case VertexFormat::Float16x2:
      return sg::VertexFormat::Float16x2;
    case VertexFormat::Float16x4:
      return sg::VertexFormat::Float16x4;
  }
  unknown("vertex format");
}

sg::StepMode to_soft(VertexStepMode mode) {
  switch (mode) {
    case VertexStepMode::Vertex:
      return sg::StepMode::Vertex;
    case VertexStepMode::Instance:
      return sg::StepMode::Instance;
  }
  unknown("vertex step mode");
}

sg::BlendFactor to_soft(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return sg::BlendFactor::Zero;
    case BlendFactor::One:
      return sg::BlendFactor::One;
    case BlendFactor::Src:
      return sg::BlendFactor::Src;
    case BlendFactor::OneMinusSrc:
      return sg::BlendFactor::OneMinusSrc;
    case BlendFactor::SrcAlpha:
      return sg::BlendFactor::SrcAlpha;
    case BlendFactor::OneMinusSrcAlpha:
      return sg::BlendFactor::OneMinusSrcAlpha;
    case BlendFactor::Dst:
      return sg::BlendFactor::Dst;
    case BlendFactor::OneMinusDst:
      return sg::BlendFactor::OneMinusDst;
    case BlendFactor::DstAlpha:
      return sg::BlendFactor::DstAlpha;
    case BlendFactor::OneMinusDstAlpha:
      return sg::BlendFactor::OneMinusDstAlpha;
    case BlendFactor::SrcAlphaSaturated:
      return sg::BlendFactor::SrcAlphaSaturated;
    case BlendFactor::Constant:
      return sg::BlendFactor::Constant;
    case BlendFactor::OneMinusConstant:
      return sg::BlendFactor::OneMinusConstant;
  }
  unknown("blend factor");
}

sg::BlendOp to_soft(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::Add:
      return sg::BlendOp::Add;
    case BlendOperation::Subtract:
      return sg::BlendOp::Subtract;
    case BlendOperation::ReverseSubtract:
      return sg::BlendOp::ReverseSubtract;
    case BlendOperation::Min:
      return sg::BlendOp::Min;
    case BlendOperation::Max:
      return sg::BlendOp::Max;
  }
  unknown("blend operation");
}

sg::BlendComponent to_soft(const BlendComponent& component) {
  return {to_soft(component.src_factor), to_soft(component.dst_factor),
          to_soft(component.operation)};
}

sg::BlendState to_soft(const BlendState& state) {
  return {to_soft(state.color), to_soft(state.alpha)};
}

sg::Topology to_soft(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::TriangleList:
      return sg::Topology::TriangleList;
    case PrimitiveTopology::TriangleStrip:
      return sg::Topology::TriangleStrip;
  }
  unknown("primitive topology");
}

sg::CullMode to_soft(CullMode mode) {
  switch (mode) {
    case CullMode::None:
      return sg::CullMode::None;
    case CullMode::Front:
      return sg::CullMode::Front;
    case CullMode::Back:
      return sg::CullMode::Back;
  }
  unknown("cull mode");
}

sg::FrontFace to_soft(FrontFace face) {
  switch (face) {
    case FrontFace::Ccw:
      return sg::FrontFace::Ccw;
    case FrontFace::Cw:
      return sg::FrontFace::Cw;
  }
  unknown("front face");
}

sg::IndexFormat to_soft(IndexFormat format) {
  switch (format) {
    case IndexFormat::Uint16:
      return sg::IndexFormat::Uint16;
    case IndexFormat::Uint32:
      return sg::IndexFormat::Uint32;
  }
  unknown("index format");
}

sg::AddressMode to_soft(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return sg::AddressMode::ClampToEdge;
    case AddressMode::Repeat:
      return sg::AddressMode::Repeat;
    case AddressMode::MirrorRepeat:
      return sg::AddressMode::MirrorRepeat;
  }
  unknown("address mode");
}

sg::Filter to_soft(FilterMode mode) {
  switch (mode) {
    case FilterMode::Nearest:
      return sg::Filter::Nearest;
    case FilterMode::Linear:
      return sg::Filter::Linear;
  }
  unknown("filter mode");
}

sg::LoadOp to_soft(LoadOp op) {
  switch (op) {
    case LoadOp::Clear:
      return sg::LoadOp::Clear;
    case LoadOp::Load:
      return sg::LoadOp::Load;
  }
  unknown("load operation");
}

sg::StoreOp to_soft(StoreOp op) {
  switch (op) {
    case StoreOp::Store:
      return sg::StoreOp::Store;
    case StoreOp::Discard:
      return sg::StoreOp::Discard;
  }
  unknown("store operation");
}

sg::SamplerState to_soft(const SamplerDescriptor& desc) {
  return {to_soft(desc.address_mode_u),
          to_soft(desc.address_mode_v),
          to_soft(desc.mag_filter),
          to_soft(desc.min_filter),
          to_soft(desc.mipmap_filter),
          desc.lod_min_clamp,
          desc.lod_max_clamp};
}

}  // namespace quon::gpu
