// Plain values of the GPU interface: usages, descriptors' enums, limits, errors. Formats and
// fixed-function states are the soft GPU's own, since every backend here executes on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "os/softgpu/render.h"

namespace quon::gpu {

using TextureFormat = os::softgpu::Format;
using VertexFormat = os::softgpu::VertexFormat;
using VertexStepMode = os::softgpu::StepMode;
using BlendFactor = os::softgpu::BlendFactor;
using BlendOperation = os::softgpu::BlendOp;
using BlendComponent = os::softgpu::BlendComponent;
using BlendState = os::softgpu::BlendState;
using PrimitiveTopology = os::softgpu::Topology;
using CullMode = os::softgpu::CullMode;
using FrontFace = os::softgpu::FrontFace;
using IndexFormat = os::softgpu::IndexFormat;
using AddressMode = os::softgpu::AddressMode;
using FilterMode = os::softgpu::Filter;
using LoadOp = os::softgpu::LoadOp;
using StoreOp = os::softgpu::StoreOp;
using Extent3d = os::softgpu::Extent3d;
using Origin3d = os::softgpu::Origin3d;
using Color = os::softgpu::Vec4;

// A failure of a GPU call; message() is what the caller shows or logs.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_{};
};

template <typename E>
constexpr E operator|(E a, E b) requires std::is_enum_v<E> && requires {
  E::kFlags;
}
{ return static_cast<E>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b)); }
template <typename E>
constexpr bool has(E set, E bit) requires std::is_enum_v<E> && requires {
  E::kFlags;
}
{ return (static_cast<uint32_t>(set) & static_cast<uint32_t>(bit)) != 0; }

enum class BufferUsage : uint32_t {
  None = 0,
  MapRead = 1,
  MapWrite = 2,
  CopySrc = 4,
  CopyDst = 8,
  Index = 16,
  Vertex = 32,
  Uniform = 64,
  Storage = 128,
  Indirect = 256,
  QueryResolve = 512,
  kFlags = 0,
};

enum class TextureUsage : uint32_t {
  None = 0,
  CopySrc = 1,
  CopyDst = 2,
  TextureBinding = 4,
  StorageBinding = 8,
  RenderAttachment = 16,
  kFlags = 0,
};

enum class ShaderStage : uint32_t {
  None = 0,
  Vertex = 1,
  Fragment = 2,
  Compute = 4,
  kFlags = 0,
};

enum class MapMode : uint8_t { Read, Write };
enum class MapState : uint8_t { Unmapped, Pending, Mapped };
// How a map request ended.
enum class MapStatus : uint8_t { Success, DeviceLost, Aborted, Error };

enum class Features : uint32_t {
  None = 0,
  TimestampQuery = 1,
  Immediates = 2,
  kFlags = 0,
};

// The WebGPU limits the Parts read; 0 where a backend has none.
struct Limits {
  uint32_t max_texture_dimension_2d = 16384;
  uint32_t max_texture_array_layers = 256;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 1000;
  uint32_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 1073741824;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_inter_stage_shader_variables = 16;
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_color_attachments = 8;
  uint32_t max_compute_workgroup_storage_size = 16384;
  uint32_t max_compute_invocations_per_workgroup = 256;
  uint32_t max_compute_workgroups_per_dimension = 65535;
  uint32_t max_texture_dimension_1d = 16384;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_bind_groups_plus_vertex_buffers = 24;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_storage_textures_per_shader_stage = 4;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint32_t max_color_attachment_bytes_per_sample = 32;
  uint32_t max_compute_workgroup_size_x = 256;
  uint32_t max_compute_workgroup_size_y = 256;
  uint32_t max_compute_workgroup_size_z = 64;
  uint32_t max_immediate_size = 4096;
  uint32_t max_non_sampler_bindings = 1000000;
  // Buffers and acceleration structures together, per shader stage.
  uint32_t max_buffers_per_shader_stage = 28;
};

enum class DeviceType : uint8_t { IntegratedGpu, DiscreteGpu, Cpu, Other };
enum class BackendKind : uint8_t { Soft, Metal };

struct AdapterInfo {
  std::string name{};
  std::string driver{};
  DeviceType device_type = DeviceType::Cpu;
  BackendKind backend = BackendKind::Soft;
  std::string bus{};
};

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };

inline constexpr uint32_t kCopyBytesPerRowAlignment = 256;
inline constexpr uint64_t kCopyBufferAlignment = 4;
inline constexpr uint64_t kMapAlignment = 8;

}  // namespace quon::gpu
