// Plain values of the GPU interface: formats, fixed-function states, usages, limits, errors.
// They are the interface's own; each backend translates them where it creates its objects.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace quon::gpu {

enum class TextureFormat : uint8_t {
  R8Unorm,
  R8Snorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba8Snorm,
  Rgba8Uint,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  R16Float,
  Rg16Float,
  Rgba16Float,
  R32Float,
  Rg32Float,
  Rgba32Float,
  R32Uint,
  Rgba32Uint,
  Depth16Unorm,
  Depth32Float,
  Stencil8,
  // Formats whose texels have no byte layout the program can see: never copied or written.
  Depth24Plus,
  Depth24PlusStencil8,
  Depth32FloatStencil8,
};

enum class VertexFormat : uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Sint32,
  Sint32x4,
  Unorm8x4,
  Float16x2,
  Float16x4,
};

enum class VertexStepMode : uint8_t { Vertex, Instance };

enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
  Constant,
  OneMinusConstant,
};

enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
};

// Premultiplied source over destination, and plain addition.
inline constexpr BlendState kPremultipliedOver{
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
inline constexpr BlendState kAdditive{{BlendFactor::One, BlendFactor::One, BlendOperation::Add},
                                      {BlendFactor::One, BlendFactor::One, BlendOperation::Add}};

// The channels a colour target writes: bit 0 red, 1 green, 2 blue, 3 alpha.
inline constexpr uint8_t kColorWriteAll = 0xf;

enum class PrimitiveTopology : uint8_t { TriangleList, TriangleStrip };
enum class CullMode : uint8_t { None, Front, Back };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class IndexFormat : uint8_t { Uint16, Uint32 };

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

struct Extent3d {
  uint32_t width = 1, height = 1, depth_or_layers = 1;
};

struct Origin3d {
  uint32_t x = 0, y = 0, z = 0;
};

// Linear colour, as clear values and blend constants take it.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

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
