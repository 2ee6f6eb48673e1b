// One scene drawn through the built-in backend and through the own Metal backend: textured and
// flat quads from two vertex buffers, an indexed draw, blending, a scissor and a viewport. Both
// must give the same pixels, and those pixels are the committed golden.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "os/softgpu/shader.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/testing/png.h"

namespace quon::gpu::metal {
namespace {

namespace sg = os::softgpu;
using testing::Image;

const char* const kSceneWgsl = R"(
struct Globals {
  viewport: vec2<f32>,
  pad: vec2<f32>,
};
@group(0) @binding(0) var<uniform> g: Globals;
@group(1) @binding(0) var picture: texture_2d<f32>;
@group(1) @binding(1) var smooth: sampler;

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat) color: vec4<f32>,
};

@vertex
fn vs(@location(0) corner: vec4<f32>, @location(1) place: vec4<f32>,
      @location(2) color: vec4<f32>) -> VsOut {
  let p = place.xy + corner.xy * place.zw;
  var out: VsOut;
  out.position = vec4(p.x / g.viewport.x * 2.0 - 1.0, 1.0 - p.y / g.viewport.y * 2.0, 0.0, 1.0);
  out.uv = corner.zw;
  out.color = color;
  return out;
}

@fragment
fn fs_textured(in: VsOut) -> @location(0) vec4<f32> {
  return textureSampleLevel(picture, smooth, in.uv, 0.0) * in.color;
}

@fragment
fn fs_flat(in: VsOut) -> @location(0) vec4<f32> {
  return in.color;
}
)";

struct Globals {
  float viewport[2];
  float pad[2];
};

void scene_vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  Globals g = b.uniform<Globals>(0, 0);
  sg::Vec4 corner = in.f(0), place = in.f(1), color = in.f(2);
  float px = place.x + corner.x * place.z, py = place.y + corner.y * place.w;
  out.position = {px / g.viewport[0] * 2 - 1, 1 - py / g.viewport[1] * 2, 0, 1};
  out.varyings[0] = corner.z;
  out.varyings[1] = corner.w;
  for (int c = 0; c < 4; ++c)
    out.varyings[2 + c] = color[c];
}

bool scene_fs_textured(const sg::Bindings& b, const sg::FragmentInput& in,
                       sg::FragmentOutput& out) {
  sg::Vec4 t = sg::sample(b.texture(1, 0), b.sampler(1, 1), {in.varyings[0], in.varyings[1]});
  const float* c = in.varyings + 2;
  out.color[0] = {t.x * c[0], t.y * c[1], t.z * c[2], t.w * c[3]};
  return true;
}

bool scene_fs_flat(const sg::Bindings&, const sg::FragmentInput& in, sg::FragmentOutput& out) {
  const float* c = in.varyings + 2;
  out.color[0] = {c[0], c[1], c[2], c[3]};
  return true;
}

void register_scene() {
  sg::register_entry(kSceneWgsl, "vs", sg::VertexEntry{scene_vs, 6, 0x3c});
  sg::register_entry(kSceneWgsl, "fs_textured", sg::FragmentEntry{scene_fs_textured});
  sg::register_entry(kSceneWgsl, "fs_flat", sg::FragmentEntry{scene_fs_flat});
}

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr TextureFormat kFormat = TextureFormat::Rgba8UnormSrgb;

Buffer make_buffer(const Device& device, const Queue& queue, BufferUsage usage,
                   std::span<const std::byte> bytes) {
  auto b =
      device.create_buffer({"scene", (bytes.size() + 3) / 4 * 4, usage | BufferUsage::CopyDst});
  EXPECT_TRUE(b) << b.error().message();
  queue.write_buffer(*b, 0, bytes);
  return *b;
}

template <typename T>
std::span<const std::byte> raw_bytes(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

Image read_back(const Device& device, const Queue& queue, const Texture& texture) {
  uint32_t w = texture.width(), h = texture.height();
  uint32_t pitch = (w * 4 + 255) / 256 * 256;
  auto out = device.create_buffer(
      {"read back", uint64_t{pitch} * h, BufferUsage::CopyDst | BufferUsage::MapRead});
  auto encoder = device.create_command_encoder();
  encoder->copy_texture_to_buffer({texture}, {*out, {0, pitch, 0}}, {w, h, 1});
  CommandBuffer buffers[] = {*encoder->finish()};
  EXPECT_TRUE(queue.submit(buffers));
  MapStatus status = MapStatus::Error;
  out->map_async(MapMode::Read, 0, out->size(),
                 [&](MapStatus s, const std::string&) { status = s; });
  device.poll(true);
  EXPECT_EQ(status, MapStatus::Success);
  auto bytes = out->mapped_range(0, out->size());
  Image image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(image.rgba.data() + size_t{y} * w * 4, bytes.data() + size_t{y} * pitch, w * 4);
  out->unmap();
  return image;
}

// The scene, through nothing but the GPU interface.
Image draw_scene(const Device& device, const Queue& queue) {
  auto module = device.create_shader_module({"scene", kSceneWgsl});
  EXPECT_TRUE(module) << module.error().message();

  BindGroupLayoutEntry globals_entry{0, ShaderStage::Vertex, BufferBindingLayout{}};
  auto globals_layout = *device.create_bind_group_layout({"globals", {globals_entry}});
  auto picture_layout =
      *device.create_bind_group_layout({"picture",
                                        {{1, ShaderStage::Fragment, SamplerBindingLayout{}},
                                         {0, ShaderStage::Fragment, TextureBindingLayout{}}}});
  auto layout = *device.create_pipeline_layout({"scene", {globals_layout, picture_layout}});

  RenderPipelineDescriptor d;
  d.label = "textured";
  d.layout = layout;
  d.vertex = {*module,
              "vs",
              {},
              {{16, VertexStepMode::Vertex, {{VertexFormat::Float32x4, 0, 0}}},
               {32,
                VertexStepMode::Instance,
                {{VertexFormat::Float32x4, 0, 1}, {VertexFormat::Float32x4, 16, 2}}}}};
  d.primitive.topology = PrimitiveTopology::TriangleList;
  d.fragment = FragmentState{*module, "fs_textured", {}, {{kFormat, kPremultipliedOver}}};
  auto textured = device.create_render_pipeline(d);
  EXPECT_TRUE(textured) << textured.error().message();
  d.label = "flat";
  d.fragment = FragmentState{*module, "fs_flat", {}, {{kFormat, kPremultipliedOver, 0x7}}};
  auto flat = device.create_render_pipeline(d);
  EXPECT_TRUE(flat) << flat.error().message();

  // A 4 x 4 checker of warm and cool texels, sampled with linear filtering.
  std::vector<uint8_t> texels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool warm = (x + y) % 2 == 0;
      uint8_t px[4] = {uint8_t(warm ? 240 : 30), uint8_t(warm ? 140 : 90), uint8_t(warm ? 40 : 220),
                       255};
      texels.insert(texels.end(), px, px + 4);
    }
  auto picture = *device.create_texture({"checker",
                                         {4, 4, 1},
                                         1,
                                         1,
                                         TextureFormat::Rgba8UnormSrgb,
                                         TextureUsage::TextureBinding | TextureUsage::CopyDst});
  queue.write_texture({picture}, std::as_bytes(std::span(texels)), {0, 16, 4}, {4, 4, 1});
  auto sampler =
      *device.create_sampler({.mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear});

  std::vector<float> globals{float(kWidth), float(kHeight), 0, 0};
  Buffer uniforms = make_buffer(device, queue, BufferUsage::Uniform, raw_bytes(globals));
  auto globals_group =
      *device.create_bind_group({"globals", globals_layout, {{0, BufferBinding{uniforms}}}});
  auto picture_group = *device.create_bind_group(
      {"picture", picture_layout, {{0, *picture.create_view()}, {1, sampler}}});

  // Unit square corners with their texture coordinates, drawn as two indexed triangles.
  std::vector<float> corners{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
  std::vector<uint16_t> indices{0, 1, 2, 2, 1, 3};
  // Place (x, y, w, h) and premultiplied colour per instance.
  std::vector<float> instances{
      10, 10, 70,  60, 1.0f,  1.0f,  1.0f, 1.0f,   //
      60, 40, 80,  70, 0.5f,  0.5f,  0.5f, 0.5f,   //
      20, 75, 120, 35, 0.2f,  0.35f, 0.1f, 0.6f,   //
      95, 5,  55,  50, 0.05f, 0.3f,  0.4f, 0.45f,  //
  };
  Buffer corner_buffer = make_buffer(device, queue, BufferUsage::Vertex, raw_bytes(corners));
  Buffer index_buffer = make_buffer(device, queue, BufferUsage::Index, raw_bytes(indices));
  Buffer instance_buffer = make_buffer(device, queue, BufferUsage::Vertex, raw_bytes(instances));

  auto target = *device.create_texture({"target",
                                        {kWidth, kHeight, 1},
                                        1,
                                        1,
                                        kFormat,
                                        TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  auto encoder = device.create_command_encoder({"frame"});
  {
    auto pass = encoder->begin_render_pass(
        {"frame",
         {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.1f, 0.1f, 0.12f, 1}}}});
    pass.set_bind_group(1, picture_group);
    pass.set_bind_group(0, globals_group);
    pass.set_pipeline(*textured);
    pass.set_vertex_buffer(0, corner_buffer);
    pass.set_vertex_buffer(1, instance_buffer);
    pass.set_index_buffer(index_buffer, IndexFormat::Uint16);
    pass.draw_indexed(6, 2);
    // Same layout: the bound groups stay.
    pass.set_pipeline(*flat);
    pass.set_scissor_rect(30, 70, 90, 40);
    pass.draw_indexed(6, 1, 0, 0, 2);
    pass.set_scissor_rect(0, 0, kWidth, kHeight);
    // The last quad squeezed into the right half by the viewport, as a non-indexed strip of
    // the first triangle only.
    pass.set_viewport(80, 0, 80, 120, 0, 1);
    pass.draw(3, 1, 0, 3);
  }
  CommandBuffer buffers[] = {*encoder->finish()};
  EXPECT_TRUE(queue.submit(buffers));
  return read_back(device, queue, target);
}

void expect_golden(const Image& image, const std::string& name) {
  std::string path =
      std::string(VORLANE_SOURCE_DIR) + "/quon/gpu/metal/tests/goldens/" + name + ".png";
  const char* update = std::getenv("VORLANE_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(testing::write_png(path, image)) << path;
    return;
  }
  auto golden = testing::read_png(path);
  ASSERT_TRUE(golden) << "no golden " << path;
  EXPECT_EQ(golden->width, image.width);
  EXPECT_EQ(golden->height, image.height);
  EXPECT_TRUE(golden->rgba == image.rgba) << name << " differs from its golden";
}

TEST(Drawing, TheOwnBackendDrawsTheSamePixelsAsTheBuiltInOne) {
  register_scene();
  auto builtin_adapter = builtin::create_instance({2}).request_adapter();
  auto [builtin_device, builtin_queue] = *builtin_adapter->request_device();
  Image reference = draw_scene(builtin_device, builtin_queue);

  auto saved = os::metal::copy_all_devices();
  os::metal::set_system_devices(
      {os::metal::Device::create({}, std::make_shared<os::softgpu::Device>(2))});
  auto adapter = create_instance().request_adapter();
  auto [device, queue] = *adapter->request_device();
  Image own = draw_scene(device, queue);
  os::metal::set_system_devices(saved);

  EXPECT_TRUE(own.rgba == reference.rgba);
  expect_golden(own, "scene");
}

}  // namespace
}  // namespace quon::gpu::metal
