#include "quon/gpu/layout_entry.h"

#include <string>

namespace quon::gpu {

BindGroupLayoutEntry layout_entry(const wgsl::Binding& b, ShaderStage visibility) {
  BindGroupLayoutEntry e;
  e.binding = b.binding;
  e.visibility = visibility;
  switch (b.kind) {
    case wgsl::BindingKind::Uniform:
      e.type = BufferBindingLayout{BufferBindingType::Uniform};
      break;
    case wgsl::BindingKind::Storage:
      e.type = BufferBindingLayout{BufferBindingType::Storage};
      break;
    case wgsl::BindingKind::ReadOnlyStorage:
      e.type = BufferBindingLayout{BufferBindingType::ReadOnlyStorage};
      break;
    case wgsl::BindingKind::Texture: {
      // The sample type follows the texel type; float is the default.
      TextureBindingLayout t;
      if (b.type.find("<u32>") != std::string::npos) t.sample_type = TextureSampleType::Uint;
      if (b.type.find("<i32>") != std::string::npos) t.sample_type = TextureSampleType::Sint;
      e.type = t;
      break;
    }
    case wgsl::BindingKind::DepthTexture:
      e.type = TextureBindingLayout{TextureSampleType::Depth};
      break;
    case wgsl::BindingKind::StorageTexture:
      e.type = StorageTextureBindingLayout{};
      break;
    case wgsl::BindingKind::Sampler:
      e.type = SamplerBindingLayout{};
      break;
    case wgsl::BindingKind::ComparisonSampler:
      e.type = SamplerBindingLayout{SamplerBindingType::Comparison};
      break;
  }
  return e;
}

}  // namespace quon::gpu
