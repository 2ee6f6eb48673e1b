// Render pipelines and render passes of the soft GPU, and the tiled rasterizer that runs them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/softgpu/pool.h"
#include "os/softgpu/shader.h"

namespace os::softgpu {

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
uint32_t vertex_format_bytes(VertexFormat format);

enum class StepMode : uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  uint64_t offset = 0;
  uint32_t location = 0;
};

struct VertexBufferLayout {
  uint64_t stride = 0;
  StepMode step = StepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

enum class Topology : uint8_t { TriangleList, TriangleStrip };
enum class CullMode : uint8_t { None, Front, Back };
enum class FrontFace : uint8_t { Ccw, Cw };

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
enum class BlendOp : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOp op = BlendOp::Add;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
};

// Premultiplied source over destination, and plain addition.
inline constexpr BlendState kPremultipliedOver{
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOp::Add},
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOp::Add}};
inline constexpr BlendState kAdditive{{BlendFactor::One, BlendFactor::One, BlendOp::Add},
                                      {BlendFactor::One, BlendFactor::One, BlendOp::Add}};

// Colour arrives and leaves linear; sRGB targets are decoded before and encoded after.
Vec4 blend(const BlendState& state, Vec4 src, Vec4 dst, Vec4 constant);

inline constexpr uint8_t kWriteAll = 0xf;

struct ColorTargetState {
  Format format = Format::Rgba8Unorm;
  std::optional<BlendState> blend{};
  uint8_t write_mask = kWriteAll;  // bit 0 red .. bit 3 alpha
};

struct RenderPipelineState {
  VertexEntry vertex{};
  std::optional<FragmentEntry> fragment{};
  std::vector<VertexBufferLayout> buffers{};
  Topology topology = Topology::TriangleList;
  CullMode cull = CullMode::None;
  FrontFace front_face = FrontFace::Ccw;
  std::vector<ColorTargetState> targets{};
};

enum class IndexFormat : uint8_t { Uint16, Uint32 };

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

// The state a draw was recorded with; draws of a pass share it until something changes.
struct DrawState {
  std::shared_ptr<const RenderPipelineState> pipeline{};
  Bindings bindings{};
  std::vector<BufferBinding> vertex_buffers{};
  std::optional<BufferBinding> index_buffer{};
  IndexFormat index_format = IndexFormat::Uint32;
  Rect scissor{};
  Viewport viewport{};
  Vec4 blend_constant{};
};

struct Draw {
  std::shared_ptr<const DrawState> state{};
  bool indexed = false;
  uint32_t count = 0;  // vertices, or indices when indexed
  uint32_t instance_count = 1;
  uint32_t first = 0;  // first vertex, or first index
  uint32_t first_instance = 0;
  int32_t base_vertex = 0;
  // Arguments read from this buffer when the pass runs, in WebGPU's indirect layout.
  std::optional<BufferBinding> indirect{};
};

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

struct ColorAttachment {
  View view{};
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  Vec4 clear{};
};

struct RenderPass {
  std::vector<ColorAttachment> attachments{};
  std::vector<Draw> draws{};
  // Every fragment interpolated, shaded and stored one at a time through the general
  // conversions, with no solid fills or hidden-surface removal: the same bytes as the fast
  // paths, more slowly.
  bool general_paths = false;
};

// Square tiles of this many pixels are the unit of work between threads.
inline constexpr uint32_t kTileSize = 64;

// Runs the pass: vertex work per draw, then every tile on one thread, its triangles in
// submission order. Pixels on a shared edge belong to exactly one triangle (top-left rule,
// sampled at pixel centres with 8 bits of sub-pixel precision). `alone`: every stage runs on
// the calling thread, the pool's workers left asleep.
void run_render_pass(const RenderPass& pass, WorkerPool& pool, bool alone = false);

}  // namespace os::softgpu
