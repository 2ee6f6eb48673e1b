// The interface's values on the soft GPU: each translates to the soft value that does what
// WebGPU defines for it.
#include "quon/gpu/soft_types.h"

#include <memory>

#include <gmock/gmock.h>

#include "quon/gpu/format.h"
#include "quon/gpu/tests/fixture.h"

namespace quon::gpu::testing {
namespace {

namespace sg = os::softgpu;

std::vector<float> channels(sg::Vec4 v) {
  return {v.x, v.y, v.z, v.w};
}

TEST(SoftTypes, EveryTextureFormatIsTheSoftFormatOfTheSameNameAndLayout) {
  const auto last = static_cast<int>(TextureFormat::Depth32FloatStencil8);
  for (int i = 0; i <= last; ++i) {
    const auto format = static_cast<TextureFormat>(i);
    const sg::Format soft = to_soft(format);
    SCOPED_TRACE(format_name(format));
    EXPECT_EQ(sg::format_name(soft), format_name(format));
    EXPECT_EQ(sg::texel_bytes(soft), bytes_per_texel(format));
    EXPECT_EQ(sg::is_srgb(soft), is_srgb(format));
    EXPECT_EQ(sg::is_depth_or_stencil(soft), is_depth_or_stencil(format));
    EXPECT_EQ(sg::is_filterable(soft), is_blendable(format));
  }
}

TEST(SoftTypes, VertexFormatsHaveTheirWebGpuSizes) {
  const std::pair<VertexFormat, uint32_t> cases[] = {
      {VertexFormat::Float32, 4},    {VertexFormat::Float32x2, 8}, {VertexFormat::Float32x3, 12},
      {VertexFormat::Float32x4, 16}, {VertexFormat::Uint32, 4},    {VertexFormat::Uint32x2, 8},
      {VertexFormat::Uint32x3, 12},  {VertexFormat::Uint32x4, 16}, {VertexFormat::Sint32, 4},
      {VertexFormat::Sint32x4, 16},  {VertexFormat::Unorm8x4, 4},  {VertexFormat::Float16x2, 4},
      {VertexFormat::Float16x4, 8},
  };
  for (const auto& [format, bytes] : cases)
    EXPECT_EQ(sg::vertex_format_bytes(to_soft(format)), bytes) << static_cast<int>(format);
}

// Dyadic values, so that every product below is exact.
constexpr sg::Vec4 kSrc{0.5f, 0.25f, 1, 0.875f};
constexpr sg::Vec4 kDst{0.25f, 0.5f, 0, 0.375f};
constexpr Color kConstant{0.125f, 0.75f, 0.5f, 0.625f};

TEST(SoftTypes, BlendFactorsScaleTheSourceAsWebGpuDefinesThem) {
  struct Case {
    BlendFactor factor;
    std::vector<float> scaled;  // the source times the factor
  };
  const Case cases[] = {
      {BlendFactor::Zero, {0, 0, 0, 0}},
      {BlendFactor::One, {0.5f, 0.25f, 1, 0.875f}},
      {BlendFactor::Src, {0.25f, 0.0625f, 1, 0.765625f}},
      {BlendFactor::OneMinusSrc, {0.25f, 0.1875f, 0, 0.109375f}},
      {BlendFactor::SrcAlpha, {0.4375f, 0.21875f, 0.875f, 0.765625f}},
      {BlendFactor::OneMinusSrcAlpha, {0.0625f, 0.03125f, 0.125f, 0.109375f}},
      {BlendFactor::Dst, {0.125f, 0.125f, 0, 0.328125f}},
      {BlendFactor::OneMinusDst, {0.375f, 0.125f, 1, 0.546875f}},
      {BlendFactor::DstAlpha, {0.1875f, 0.09375f, 0.375f, 0.328125f}},
      {BlendFactor::OneMinusDstAlpha, {0.3125f, 0.15625f, 0.625f, 0.546875f}},
      // min(source alpha, 1 - destination alpha) for colour, 1 for alpha.
      {BlendFactor::SrcAlphaSaturated, {0.3125f, 0.15625f, 0.625f, 0.875f}},
      {BlendFactor::Constant, {0.0625f, 0.1875f, 0.5f, 0.546875f}},
      {BlendFactor::OneMinusConstant, {0.4375f, 0.0625f, 0.5f, 0.328125f}},
  };
  for (const Case& c : cases) {
    const BlendComponent scale{c.factor, BlendFactor::Zero, BlendOperation::Add};
    const sg::Vec4 out =
        sg::blend(to_soft(BlendState{scale, scale}), kSrc, kDst, to_soft(kConstant));
    EXPECT_EQ(channels(out), c.scaled) << static_cast<int>(c.factor);
  }
}

TEST(SoftTypes, BlendOperationsCombineAsWebGpuDefinesThem) {
  struct Case {
    BlendOperation operation;
    std::vector<float> combined;
  };
  const Case cases[] = {
      {BlendOperation::Add, {0.75f, 0.75f, 1, 1.25f}},
      {BlendOperation::Subtract, {0.25f, -0.25f, 1, 0.5f}},
      {BlendOperation::ReverseSubtract, {-0.25f, 0.25f, -1, -0.5f}},
      {BlendOperation::Min, {0.25f, 0.25f, 0, 0.375f}},
      {BlendOperation::Max, {0.5f, 0.5f, 1, 0.875f}},
  };
  for (const Case& c : cases) {
    const BlendComponent both{BlendFactor::One, BlendFactor::One, c.operation};
    const sg::Vec4 out = sg::blend(to_soft(BlendState{both, both}), kSrc, kDst, {});
    EXPECT_EQ(channels(out), c.combined) << static_cast<int>(c.operation);
  }
  EXPECT_EQ(channels(sg::blend(to_soft(kPremultipliedOver), kSrc, kDst, {})),
            (std::vector<float>{0.53125f, 0.3125f, 1, 0.921875f}));
  EXPECT_EQ(channels(sg::blend(to_soft(kAdditive), kSrc, kDst, {})),
            (std::vector<float>{0.75f, 0.75f, 1, 1.25f}));
}

TEST(SoftTypes, SamplersAddressAndFilterAsAsked) {
  // Four texels in a row whose red channel is their index.
  auto texture = std::make_shared<sg::Texture>(sg::Format::R32Float, sg::Extent3d{4, 1, 1}, 1);
  for (uint32_t x = 0; x < 4; ++x)
    texture->store(0, x, 0, 0, {float(x), 0, 0, 1});
  const sg::View view{texture, sg::Format::R32Float};
  struct Case {
    AddressMode address;
    FilterMode filter;
    float u;
    float red;
  };
  const Case cases[] = {
      // 1.375 is 1.5 texels past the right edge.
      {AddressMode::ClampToEdge, FilterMode::Nearest, 1.375f, 3},
      {AddressMode::Repeat, FilterMode::Nearest, 1.375f, 1},
      {AddressMode::MirrorRepeat, FilterMode::Nearest, 1.375f, 2},
      // Halfway between the centres of texels 1 and 2.
      {AddressMode::ClampToEdge, FilterMode::Nearest, 0.5f, 2},
      {AddressMode::ClampToEdge, FilterMode::Linear, 0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    SamplerDescriptor desc;
    desc.address_mode_u = c.address;
    desc.mag_filter = c.filter;
    EXPECT_EQ(sg::sample(view, to_soft(desc), {c.u, 0.5f}).x, c.red)
        << static_cast<int>(c.address) << " " << static_cast<int>(c.filter) << " at " << c.u;
  }
}

struct Culling : GpuTest {};

TEST_F(Culling, TheTriangleIsCulledOnlyWhenItsFaceIsTheCulledOne) {
  // The test triangle's corners run counter-clockwise in normalised device coordinates.
  struct Case {
    CullMode cull;
    FrontFace front;
    bool drawn;
  };
  const Case cases[] = {
      {CullMode::None, FrontFace::Ccw, true},   {CullMode::Back, FrontFace::Ccw, true},
      {CullMode::Front, FrontFace::Ccw, false}, {CullMode::Back, FrontFace::Cw, false},
      {CullMode::Front, FrontFace::Cw, true},
  };
  ShaderModule m = module(kTriangleWgsl);
  for (const Case& c : cases) {
    RenderPipelineDescriptor d;
    d.vertex = {m, "vs"};
    d.primitive = {PrimitiveTopology::TriangleList, c.front, c.cull};
    d.fragment = FragmentState{m, "fs", {}, {{TextureFormat::Rgba8Unorm}}};
    auto pipeline = device.create_render_pipeline(d);
    ASSERT_TRUE(pipeline) << pipeline.error().message();
    Texture target = texture(16, 16, TextureFormat::Rgba8Unorm,
                             TextureUsage::RenderAttachment | TextureUsage::CopySrc);
    auto encoder = device.create_command_encoder();
    {
      auto pass = encoder->begin_render_pass(
          {"cull", {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {}}}});
      pass.set_pipeline(*pipeline);
      pass.draw(3);
    }
    CommandBuffer buffers[] = {*encoder->finish()};
    ASSERT_TRUE(queue.submit(buffers));
    const Image image = read_back(target);
    const size_t centre = (8 * 16 + 8) * 4;
    EXPECT_EQ(image.rgba[centre + 3] != 0, c.drawn)
        << static_cast<int>(c.cull) << " " << static_cast<int>(c.front);
  }
}

}  // namespace
}  // namespace quon::gpu::testing
