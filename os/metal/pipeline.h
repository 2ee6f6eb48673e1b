// Metal libraries, functions and pipeline states over the soft GPU. A library's source is the
// translated shader text; what runs is the ported entry point registered for the WGSL module
// it was translated from, and each function lists where its arguments sit in Metal's
// per-stage argument tables.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/metal/metal.h"

namespace os::metal {

enum class FunctionType : uint8_t { Vertex, Fragment, Kernel };
enum class ArgumentKind : uint8_t { Buffer, Texture, Sampler, Immediates };

// Metal argument `index` of its kind feeds the shader's (group, binding).
struct Argument {
  ArgumentKind kind = ArgumentKind::Buffer;
  uint32_t index = 0;
  uint32_t group = 0, binding = 0;
};

struct FunctionSource {
  std::string name;
  FunctionType type = FunctionType::Vertex;
  uint64_t module = 0;  // the WGSL module's identity
  std::string entry;
  std::vector<Argument> arguments;
  // Pipeline-overridable constants, fixed when the function was translated.
  std::vector<std::pair<std::string, double>> constants{};
};

struct LibrarySource {
  std::string text;
  std::vector<FunctionSource> functions;
};

class Function {
 public:
  const FunctionSource& source() const { return source_; }
  const softgpu::EntryPoint& port() const { return port_; }

 private:
  friend class Library;
  Function(FunctionSource source, softgpu::EntryPoint port)
      : source_(std::move(source)), port_(std::move(port)) {}
  FunctionSource source_;
  softgpu::EntryPoint port_;
};

class Library {
 public:
  // Compilation fails, naming the function, when a function has no ported entry point of
  // its type.
  static std::expected<std::shared_ptr<Library>, std::string> create(LibrarySource source);
  // Nothing when the library has no function of that name.
  std::shared_ptr<Function> new_function_with_name(const std::string& name) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::map<std::string, std::shared_ptr<Function>> functions_;
};

enum class VertexStepFunction : uint8_t { Constant, PerVertex, PerInstance };

struct VertexBufferLayoutDescriptor {
  uint64_t stride = 0;
  VertexStepFunction step_function = VertexStepFunction::PerVertex;
  uint32_t step_rate = 1;
};

struct VertexAttributeDescriptor {
  softgpu::VertexFormat format = softgpu::VertexFormat::Float32x4;
  uint64_t offset = 0;
  uint32_t buffer_index = 0;
};

struct VertexDescriptor {
  std::map<uint32_t, VertexBufferLayoutDescriptor> layouts;  // by buffer index
  std::map<uint32_t, VertexAttributeDescriptor> attributes;  // by shader location
};

// Metal's colour write bits: red 8, green 4, blue 2, alpha 1.
inline constexpr uint8_t kColorWriteMaskAll = 0xf;

struct ColorAttachmentDescriptor {
  PixelFormat pixel_format = PixelFormat::Invalid;
  std::optional<softgpu::BlendState> blending;
  uint8_t write_mask = kColorWriteMaskAll;
};

enum class PrimitiveTopologyClass : uint8_t { Point, Line, Triangle };

struct RenderPipelineDescriptor {
  std::shared_ptr<Function> vertex_function;
  std::shared_ptr<Function> fragment_function;
  std::array<ColorAttachmentDescriptor, 8> color_attachments{};
  std::optional<VertexDescriptor> vertex_descriptor;
  PrimitiveTopologyClass input_primitive_topology = PrimitiveTopologyClass::Triangle;
  uint32_t raster_sample_count = 1;
  bool alpha_to_coverage = false;
};

class RenderPipelineState {
 public:
  const std::shared_ptr<Function>& vertex() const { return vertex_; }
  const std::shared_ptr<Function>& fragment() const { return fragment_; }
  // The soft GPU's pipeline; topology, culling and winding are set per draw.
  const softgpu::RenderPipelineState& soft() const { return soft_; }
  // The Metal buffer index each soft vertex buffer slot reads.
  const std::vector<uint32_t>& vertex_buffer_indices() const { return vertex_indices_; }

 private:
  friend class Device;
  friend std::expected<std::shared_ptr<RenderPipelineState>, std::string> new_render_pipeline_state(
      Device& device, const RenderPipelineDescriptor& desc);
  std::shared_ptr<Function> vertex_, fragment_;
  softgpu::RenderPipelineState soft_;
  std::vector<uint32_t> vertex_indices_;
};

class ComputePipelineState {
 public:
  const std::shared_ptr<Function>& function() const { return function_; }
  std::array<uint32_t, 3> threads_per_threadgroup() const;

 private:
  friend std::expected<std::shared_ptr<ComputePipelineState>, std::string>
  new_compute_pipeline_state(Device& device, const std::shared_ptr<Function>& function);
  std::shared_ptr<Function> function_;
};

// The error text is what Metal's localizedDescription would say.
std::expected<std::shared_ptr<RenderPipelineState>, std::string> new_render_pipeline_state(
    Device& device, const RenderPipelineDescriptor& desc);
std::expected<std::shared_ptr<ComputePipelineState>, std::string> new_compute_pipeline_state(
    Device& device, const std::shared_ptr<Function>& function);

}  // namespace os::metal
