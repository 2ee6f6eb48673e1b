// Pictures through the built-in backend, compared pixel for pixel with committed goldens.
#include <cstring>

#include "quon/gpu/tests/fixture.h"

namespace quon::gpu::testing {
namespace {

constexpr TextureUsage kTarget = TextureUsage::RenderAttachment | TextureUsage::CopySrc;

Image draw_triangle(GpuContext& t) {
  Texture target = t.texture(128, 128, TextureFormat::Rgba8UnormSrgb, kTarget);
  ShaderModule m = t.module(kTriangleWgsl);
  RenderPipelineDescriptor d;
  d.label = "triangle";
  d.vertex = {m, "vs"};
  d.fragment = FragmentState{m, "fs", {}, {{TextureFormat::Rgba8UnormSrgb}}};
  auto pipeline = t.device.create_render_pipeline(d);
  EXPECT_TRUE(pipeline) << pipeline.error().message();
  auto encoder = t.device.create_command_encoder({"frame"});
  {
    auto pass = encoder->begin_render_pass(
        {"frame",
         {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.02f, 0.02f, 0.03f, 1}}}});
    pass.set_pipeline(*pipeline);
    pass.draw(3);
  }
  auto cb = encoder->finish();
  EXPECT_TRUE(cb) << cb.error().message();
  CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(t.queue.submit(buffers));
  return t.read_back(target);
}

std::vector<Quad> some_quads(uint32_t width, uint32_t height, int count) {
  std::vector<Quad> quads;
  uint32_t seed = 3;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < count; ++i) {
    float w = 8 + next() % 90 + (next() % 100) / 100.0f;
    float h = 8 + next() % 70 + (next() % 100) / 100.0f;
    float x = float(next() % width) - w / 3 + (next() % 100) / 100.0f;
    float y = float(next() % height) - h / 3 + (next() % 100) / 100.0f;
    float a = 0.3f + (next() % 70) / 100.0f;
    quads.push_back({x, y, w, h, a * (next() % 256) / 255.0f, a * (next() % 256) / 255.0f,
                     a * (next() % 256) / 255.0f, a});
  }
  return quads;
}

Image draw_quads(GpuContext& t, uint32_t width, uint32_t height, const std::vector<Quad>& quads) {
  const TextureFormat format = TextureFormat::Bgra8UnormSrgb;
  Texture target = t.texture(width, height, format, kTarget);
  ShaderModule m = t.module(kQuadsWgsl, "quads");
  RenderPipelineDescriptor d;
  d.label = "quads";
  d.vertex = {m,
              "vs",
              {},
              {{32,
                VertexStepMode::Instance,
                {{VertexFormat::Float32x4, 0, 0}, {VertexFormat::Float32x4, 16, 1}}}}};
  d.primitive.topology = PrimitiveTopology::TriangleStrip;
  d.fragment = FragmentState{m, "fs", {}, {{format, kPremultipliedOver}}};
  auto pipeline = t.device.create_render_pipeline(d);
  EXPECT_TRUE(pipeline) << pipeline.error().message();

  Buffer instances = t.buffer(quads.size() * sizeof(Quad),
                              BufferUsage::Vertex | BufferUsage::CopyDst, "instances");
  t.queue.write_buffer(instances, 0, std::as_bytes(std::span(quads)));
  float globals[4] = {float(width), float(height), 6, 0};
  Buffer uniforms = t.buffer(16, BufferUsage::Uniform | BufferUsage::CopyDst, "globals");
  t.queue.write_buffer(uniforms, 0, std::as_bytes(std::span(globals)));
  auto layout = pipeline->get_bind_group_layout(0);
  EXPECT_TRUE(layout) << layout.error().message();
  auto group = t.device.create_bind_group({"globals", *layout, {{0, BufferBinding{uniforms}}}});
  EXPECT_TRUE(group) << group.error().message();

  auto encoder = t.device.create_command_encoder({"frame"});
  {
    auto pass = encoder->begin_render_pass(
        {"frame",
         {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.9f, 0.9f, 0.92f, 1}}}});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    pass.set_vertex_buffer(0, instances);
    pass.draw(4, static_cast<uint32_t>(quads.size()));
  }
  auto cb = encoder->finish();
  EXPECT_TRUE(cb) << cb.error().message();
  CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(t.queue.submit(buffers));
  return t.read_back(target);
}

struct Golden : GpuTest {};

TEST_F(Golden, Triangle) {
  expect_golden(draw_triangle(*this), "triangle");
}

TEST_F(Golden, InstancedQuads) {
  expect_golden(draw_quads(*this, 256, 160, some_quads(256, 160, 60)), "instanced_quads");
}

TEST(ThreadCount, OneAndEightRasterizerThreadsDrawTheSamePixels) {
  GpuContext one(1);
  GpuContext eight(8);
  auto quads = some_quads(700, 500, 600);
  Image a = draw_quads(one, 700, 500, quads);
  Image b = draw_quads(eight, 700, 500, quads);
  EXPECT_TRUE(a.rgba == b.rgba);
}

}  // namespace
}  // namespace quon::gpu::testing
