// Per-fragment ports shaded eight fragments at a time: the same bits as one call per fragment.
// Compiled with the optimiser on (see CMakeLists.txt), as the ports of the system are, so that
// the loop around these ports is the vectorised one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/softgpu/device.h"

namespace os::softgpu {
namespace lanes_test {

constexpr uint32_t kWidth = 150, kHeight = 96;

uint32_t next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Rectangles whose rows start one pixel further on each and are as long as their number, so
// that runs of every length from 1 to a tile's width start at every offset in a tile row, and
// a triangle with slanted edges across the two tiles; x, y, then a flat colour per vertex.
std::vector<float> vertices() {
  std::vector<float> out;
  const auto vertex = [&](float x, float y, const float* c) {
    out.insert(out.end(), {x, y, c[0], c[1], c[2], c[3]});
  };
  uint32_t seed = 5;
  for (int n = 0; n < 8; ++n) {
    float c[4];
    for (float& k : c)
      k = float(next(seed) % 256) / 255.0f;
    for (int y = 0; y < 12; ++y) {
      const int row = n * 12 + y;
      const float x0 = float((n * 9 + y * 5) % 64) + 0.5f, x1 = x0 + float(1 + row % 64);
      const float y0 = float(row), y1 = y0 + 1;
      for (auto [x, yy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
        vertex(x, yy, c);
    }
  }
  const float c[4] = {0.3f, 0.6f, 0.9f, 0.7f};
  vertex(3.2f, 2.7f, c);
  vertex(141.7f, 30.1f, c);
  vertex(40.4f, 93.3f, c);
  return out;
}

// The target's bytes after one draw of the vertices through port, submitted to a device with
// `threads` threads.
std::vector<std::byte> render(const FragmentRun& port, Format format, bool general,
                              unsigned threads) {
  Device device(threads);
  auto pipeline = std::make_shared<RenderPipelineState>();
  pipeline->buffers = {
      {24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}};
  pipeline->vertex.varying_count = 4;
  pipeline->vertex.flat_mask = 0b1111;
  // Depth and w from the position, so that both change along a row.
  pipeline->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
    const Vec4 p = in.f(0);
    const float w = 1.0f + p.x / 300.0f;
    out.position = {(p.x / kWidth * 2 - 1) * w, (1 - p.y / kHeight * 2) * w, p.y / 200.0f * w, w};
    const Vec4 colour = in.f(1);
    for (int i = 0; i < 4; ++i)
      out.varyings[i] = colour[i];
  };
  pipeline->fragment = FragmentEntry{port};
  std::optional<BlendState> blend;
  if (format != Format::Rgba32Float) blend = kPremultipliedOver;
  pipeline->targets = {{format, blend, kWriteAll}};

  const std::vector<float> v = vertices();
  auto buffer = *device.create_buffer(v.size() * sizeof(float));
  std::memcpy(buffer->bytes().data(), v.data(), buffer->size());
  auto target = *device.create_texture(format, {kWidth, kHeight, 1}, 1);
  auto state = std::make_shared<DrawState>();
  state->pipeline = pipeline;
  state->vertex_buffers = {{buffer, 0, buffer->size()}};
  state->viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
  state->scissor = {0, 0, kWidth, kHeight};
  RenderPass pass;
  pass.attachments = {{View{target, format}, LoadOp::Clear, StoreOp::Store, {0.2f, 0.3f, 0.4f, 1}}};
  pass.draws = {{state, false, static_cast<uint32_t>(v.size() / 6)}};
  pass.general_paths = general;
  bool done = false;
  device.submit({std::move(pass)}, [&](const Completion& c) { done = c.ok(); });
  EXPECT_TRUE(done);
  const std::byte* p = target->texel(0, 0, 0, 0);
  return {p, p + size_t{kWidth} * kHeight * texel_bytes(format)};
}

// Each lane's position reaches its own fragment and its colour its own texel, through
// selects, absolute values, divides, conversions, NaN and infinities, and discards. A float target keeps the ports' bits; an sRGB one takes them through its blend.
TEST(Lanes, PortsShadeEightAtATimeAsOneCallPerFragmentDoes) {
  struct Case {
    const char* name;
    FragmentRun port;
  };
  const Case cases[] = {
      {"box coverage",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float* v = in.varyings;
         const float qx = std::fabs(in.position.x - 61.3f) - 40.0f;
         const float qy = std::fabs(in.position.y - 37.6f) - 25.0f;
         const float coverage = std::clamp(0.5f - std::max(qx, qy), 0.0f, 1.0f);
         out.color[0] = Vec4{v[0], v[1], v[2], v[3]} * coverage;
         return true;
       }},
      {"every component",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float x = in.position.x, y = in.position.y, z = in.position.z, w = in.position.w;
         const float v0 = in.varyings[0], v1 = in.varyings[1];
         const float near = 1.0f / (y - 40.5f);  // infinite on row 40
         const float slope = y / (x - 100.5f);
         out.color[0] = {x * v0 + y, std::max(near - near, z),  // NaN on row 40
                         w < 1.2f ? slope : std::min(near, v1),
                         float(int(x * 0.25f) & 3) + near};
         return true;
       }},
      // Discarded where the colour is already written: what a discard leaves does not reach
      // the next fragment.
      {"discards",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         out.color[0] = {in.position.x / 128.0f, in.position.y / 96.0f, in.varyings[2],
                         in.position.z};
         return (int(in.position.x) & 3) != 2;
       }},
  };
  for (const Case& c : cases) {
    for (Format format : {Format::Rgba32Float, Format::Bgra8UnormSrgb}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(format_name(format)));
      const auto general = render(c.port, format, true, 1);
      EXPECT_EQ(render(c.port, format, false, 1), general);
      EXPECT_EQ(render(c.port, format, false, 8), general);
    }
  }
}

}  // namespace lanes_test
}  // namespace os::softgpu
