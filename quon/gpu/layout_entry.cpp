#include "quon/gpu/layout_entry.h"

#include <string>
#include <string_view>

#include "quon/gpu/format.h"

namespace quon::gpu {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// Format and access of "texture_storage_2d<r32float, read>"; a name the interface lacks keeps
// the default format.
StorageTextureBindingLayout storage_texture(std::string_view type) {
  StorageTextureBindingLayout t;
  const size_t open = type.find('<'), comma = type.find(',', open), close = type.rfind('>');
  if (open == std::string_view::npos || comma == std::string_view::npos ||
      close == std::string_view::npos || close < comma) {
    return t;
  }
  if (auto format = format_named(trimmed(type.substr(open + 1, comma - open - 1))))
    t.format = *format;
  const std::string_view access = trimmed(type.substr(comma + 1, close - comma - 1));
  if (access == "read") t.access = StorageTextureAccess::ReadOnly;
  if (access == "read_write") t.access = StorageTextureAccess::ReadWrite;
  return t;
}

}  // namespace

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
      e.type = storage_texture(b.type);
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
