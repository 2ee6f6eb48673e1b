// The rasterizer: coverage rules, interpolation, clipping and thread-count independence.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "os/softgpu/device.h"

namespace os::softgpu {
namespace {

// A target and a pipeline whose vertex stage reads (x, y) in pixels and an RGBA colour, and
// whose fragment stage writes the interpolated colour.
struct Scene {
  uint32_t width, height;
  Format format;
  std::shared_ptr<Texture> target;
  std::shared_ptr<RenderPipelineState> pipeline = std::make_shared<RenderPipelineState>();
  std::vector<float> vertices;  // x, y, r, g, b, a per vertex
  std::vector<uint32_t> indices;
  Vec4 blend_constant{};
  bool general_paths = false;
  std::optional<Rect> scissor{};
  LoadOp load = LoadOp::Clear;

  Scene(uint32_t w, uint32_t h, Format f, std::optional<BlendState> blend = {})
      : width(w), height(h), format(f), target(std::make_shared<Texture>(f, Extent3d{w, h, 1}, 1)) {
    pipeline->buffers = {
        {24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}};
    pipeline->vertex.varying_count = 4;
    pipeline->vertex.run = [w, h](const Bindings&, const VertexInput& in, VertexOutput& out) {
      Vec4 p = in.f(0);
      out.position = {p.x / w * 2 - 1, 1 - p.y / h * 2, 0, 1};
      Vec4 c = in.f(1);
      for (int i = 0; i < 4; ++i)
        out.varyings[i] = c[i];
    };
    pipeline->fragment =
        FragmentEntry{[](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
          out.color[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
          return true;
        }};
    pipeline->targets = {{f, blend, kWriteAll}};
  }

  // Two triangles over the pixels x0 .. x1 - 1, y0 .. y1 - 1, of one colour.
  void rect(float x0, float y0, float x1, float y1, Vec4 c) {
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
      vertex(x, y, c);
  }

  std::vector<std::byte> bytes() const {
    const std::byte* p = target->texel(0, 0, 0, 0);
    return {p, p + size_t{width} * height * texel_bytes(format)};
  }

  void vertex(float x, float y, Vec4 c) {
    vertices.insert(vertices.end(), {x, y, c.x, c.y, c.z, c.w});
  }

  // One draw of every vertex, or one draw for each [first, end) range of vertices.
  // The pipeline over a buffer of the vertices, viewing the whole target.
  std::shared_ptr<DrawState> draw_state() const {
    auto vb = std::make_shared<Buffer>(vertices.size() * 4);
    std::memcpy(vb->bytes().data(), vertices.data(), vb->size());
    auto state = std::make_shared<DrawState>();
    state->pipeline = pipeline;
    state->vertex_buffers = {{vb, 0, vb->size()}};
    state->viewport = {0, 0, float(width), float(height), 0, 1};
    state->scissor = scissor.value_or(Rect{0, 0, width, height});
    state->blend_constant = blend_constant;
    return state;
  }

  void draw(WorkerPool& pool, Vec4 clear = {},
            const std::vector<std::pair<uint32_t, uint32_t>>& ranges = {}) {
    auto state = draw_state();
    Draw d{state, false, static_cast<uint32_t>(vertices.size() / 6)};
    if (!indices.empty()) {
      auto ib = std::make_shared<Buffer>(indices.size() * 4);
      std::memcpy(ib->bytes().data(), indices.data(), ib->size());
      state->index_buffer = BufferBinding{ib, 0, ib->size()};
      d = {state, true, static_cast<uint32_t>(indices.size())};
    }
    RenderPass pass;
    pass.attachments = {{View{target, format}, load, StoreOp::Store, clear}};
    pass.draws = {d};
    pass.general_paths = general_paths;
    if (!ranges.empty()) pass.draws.clear();
    for (auto [first, end] : ranges)
      pass.draws.push_back({state, false, end - first, 1, first});
    run_render_pass(pass, pool);
  }

  Vec4 at(uint32_t x, uint32_t y) const { return target->load(0, x, y); }
};

// Claims the whole target for a triangle whose colour varyings are opaque; a solid claim says
// that colour fills it.
std::function<void(const Bindings&, const OpaqueQuery&, OpaqueClaim&)> opaque_claims_target(
    bool solid) {
  return [solid](const Bindings&, const OpaqueQuery& q, OpaqueClaim& claim) {
    const float* v = q.varyings;
    if (v[3] < 1.0f) return;
    claim.rects[0] = {0, 0, 1000, 1000};
    claim.count = 1;
    claim.solid = solid;
    claim.colour = {v[0], v[1], v[2], v[3]};
  };
}

// Counts how often each pixel is drawn by adding 1 per fragment.
Scene counting_scene(uint32_t w, uint32_t h) {
  Scene s(w, h, Format::R32Float, kAdditive);
  s.pipeline->vertex.flat_mask = 0b1111;  // interpolation would not keep 1.0 exact
  return s;
}

uint32_t lcg(uint32_t& s) {
  return s = s * 1664525u + 1013904223u;
}

struct MeshCase {
  const char* name;
  uint32_t cells;
  float jitter;  // of interior vertices, in pixels
  float centre;  // added to interior grid positions (0.5 puts them on pixel centres)
};

class MeshCoverage : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshCoverage, DrawsEveryPixelExactlyOnce) {
  const MeshCase& c = GetParam();
  constexpr uint32_t kSize = 97;
  Scene s = counting_scene(kSize, kSize);
  uint32_t seed = 7;
  uint32_t n = c.cells + 1;
  for (uint32_t j = 0; j < n; ++j) {
    for (uint32_t i = 0; i < n; ++i) {
      float x = float(i) * kSize / c.cells, y = float(j) * kSize / c.cells;
      if (i != 0 && i != c.cells)
        x = std::floor(x) + c.centre + (lcg(seed) % 1000 / 1000.0f - 0.5f) * c.jitter;
      if (j != 0 && j != c.cells)
        y = std::floor(y) + c.centre + (lcg(seed) % 1000 / 1000.0f - 0.5f) * c.jitter;
      s.vertex(x, y, {1, 0, 0, 0});
    }
  }
  for (uint32_t j = 0; j < c.cells; ++j) {
    for (uint32_t i = 0; i < c.cells; ++i) {
      uint32_t a = j * n + i, b = a + 1, d = a + n, e = d + 1;
      // Alternate the diagonal and the winding so every edge direction occurs.
      if ((i + j) % 2) {
        s.indices.insert(s.indices.end(), {a, b, e, a, e, d});
      } else {
        s.indices.insert(s.indices.end(), {a, d, b, b, d, e});
      }
    }
  }
  WorkerPool pool(4);
  s.draw(pool);
  int wrong = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      if (s.at(x, y).x != 1.0f && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") drawn " << s.at(x, y).x << " times";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshCoverage,
                         testing::Values(MeshCase{"Jittered", 13, 3.0f, 0.3f},
                                         MeshCase{"OnPixelCentres", 16, 0.0f, 0.5f},
                                         MeshCase{"OnPixelCorners", 12, 0.0f, 0.0f},
                                         MeshCase{"TinyCells", 60, 0.7f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rasterizer, SamplesPixelCentresWithTheTopLeftRule) {
  // A 4x4 square from (2, 2) to (6, 6) covers exactly the pixels 2..5 in both directions;
  // one from (2.5, 2.5) to (6.5, 6.5) has edges through centres: the top and left edges
  // take their pixels, the bottom and right ones do not. Corners half a step of the 1/256
  // pixel grid past the centres round to the even step, the centres (as std::nearbyint does:
  // away from zero would give 3..6). A 16-pixel target keeps the corners exact to the grid.
  struct Case {
    float lo, hi;
    uint32_t first, last;
  } cases[] = {{2, 6, 2, 5},
               {2.5f, 6.5f, 2, 5},
               {2.49f, 6.51f, 2, 6},
               {2.51f, 6.49f, 3, 5},
               {640.5f / 256, 1664.5f / 256, 2, 5}};
  for (auto c : cases) {
    Scene s = counting_scene(16, 16);
    for (auto [x, y] : {std::pair{c.lo, c.lo},
                        {c.hi, c.lo},
                        {c.hi, c.hi},
                        {c.lo, c.lo},
                        {c.hi, c.hi},
                        {c.lo, c.hi}}) {
      s.vertex(x, y, {1, 0, 0, 0});
    }
    WorkerPool pool(1);
    s.draw(pool);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        bool inside = x >= c.first && x <= c.last && y >= c.first && y <= c.last;
        ASSERT_EQ(s.at(x, y).x, inside ? 1.0f : 0.0f)
            << c.lo << ".." << c.hi << " at " << x << "," << y;
      }
    }
  }
}

TEST(Rasterizer, InterpolatesAtPixelCentres) {
  // Red runs from 0 at x = 0 to 1 at x = 8: the pixel centre x + 0.5 gets (x + 0.5) / 8.
  Scene s(8, 2, Format::Rgba32Float);
  s.vertex(0, 0, {0, 0, 0, 1});
  s.vertex(8, 0, {1, 0, 0, 1});
  s.vertex(0, 8, {0, 0, 0, 1});
  WorkerPool pool(1);
  s.draw(pool);
  for (uint32_t x = 0; x < 7; ++x)
    EXPECT_FLOAT_EQ(s.at(x, 0).x, (x + 0.5f) / 8) << x;
}

TEST(Rasterizer, FlatVaryingsComeFromTheFirstVertex) {
  Scene s(8, 8, Format::Rgba32Float);
  s.pipeline->vertex.flat_mask = 0b1111;
  s.vertex(0, 0, {0.25f, 0, 0, 1});
  s.vertex(8, 0, {1, 1, 1, 1});
  s.vertex(0, 8, {0, 1, 0, 1});
  WorkerPool pool(1);
  s.draw(pool);
  EXPECT_EQ(s.at(3, 3), (Vec4{0.25f, 0, 0, 1}));
}

TEST(Rasterizer, ClipsTrianglesFarOutsideTheTarget) {
  // A huge triangle whose corners lie a million pixels away still covers the whole target.
  Scene s = counting_scene(16, 16);
  s.vertex(-1e6f, -1e6f, {1, 0, 0, 0});
  s.vertex(3e6f, -1e6f, {1, 0, 0, 0});
  s.vertex(-1e6f, 3e6f, {1, 0, 0, 0});
  WorkerPool pool(2);
  s.draw(pool);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(s.at(x, y).x, 1.0f) << x << "," << y;
  }
}

// Corners 10^22 pixels away are clipped with float intersections whose rounding is larger than
// the guard band; what comes out still covers the target once, and NaN or infinite corners draw
// nothing (set-up's fixed-point products would overflow otherwise).
TEST(Rasterizer, ClipsCornersFarBeyondFloatPrecision) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::array<std::array<float, 2>, 3> corners;  // pixels
    float count;                                  // at every pixel
  } cases[] = {
      {"corners 10^22 pixels away",
       {{{-9.87e21f, -4.63e21f}, {9.87e21f, -4.63e21f}, {-9.87e21f, 1.39e22f}}},
       1},
      {"a corner that is no number", {{{-1e6f, -1e6f}, {3e6f, -1e6f}, {kNan, 3e6f}}}, 0},
      {"an infinite corner", {{{-1e6f, -1e6f}, {kInf, -1e6f}, {-1e6f, 3e6f}}}, 0},
  };
  for (const Case& c : cases) {
    Scene s = counting_scene(16, 16);
    for (auto [x, y] : c.corners)
      s.vertex(x, y, {1, 0, 0, 0});
    WorkerPool pool(2);
    s.draw(pool);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x)
        ASSERT_EQ(s.at(x, y).x, c.count) << c.what << " at " << x << "," << y;
    }
  }
  // A corner whose w is near the float range: its distance to the guard planes overflows, and
  // the intersections with it are no numbers; the triangle draws nothing.
  Scene s = counting_scene(16, 16);
  s.pipeline->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
    Vec4 p = in.f(0), c = in.f(1);
    out.position = {p.x, p.y, 0, c.y};  // clip space, w from the second colour channel
    out.varyings[0] = c.x;
  };
  s.vertex(0, 0, {1, 3e38f, 0, 0});
  s.vertex(100, 0, {1, 1, 0, 0});
  s.vertex(0, 100, {1, 1, 0, 0});
  WorkerPool pool(2);
  s.draw(pool);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(s.at(x, y).x, 0) << "a corner with w near the float range at " << x << "," << y;
  }
}

// The vertices that clipping makes for one draw stay where its triangles point while later
// draws of the pass add chunks of triangles. The later draw's clipped vertices (outside the
// target, with another value) would take the memory of freed ones, so the fault shows in the
// pixels as well as under AddressSanitizer.
TEST(Rasterizer, ClippedVerticesOutliveLaterDrawsOfThePass) {
  Scene s = counting_scene(16, 16);
  s.vertex(-1e6f, -1e6f, {1, 0, 0, 0});
  s.vertex(3e6f, -1e6f, {1, 0, 0, 0});
  s.vertex(-1e6f, 3e6f, {1, 0, 0, 0});
  constexpr uint32_t kLater = 3000;  // triangles: several chunks' worth
  for (uint32_t t = 0; t < kLater; ++t) {
    s.vertex(-1e6f, 40, {5, 0, 0, 0});
    s.vertex(1e6f, 40, {5, 0, 0, 0});
    s.vertex(0, 60, {5, 0, 0, 0});
  }
  // On a thread of its own, whose pass memory starts empty.
  std::thread([&] {
    WorkerPool pool(1);
    s.draw(pool, {}, {{0, 3}, {3, 3 + 3 * kLater}});
  }).join();
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(s.at(x, y).x, 1.0f) << x << "," << y;
  }
}

TEST(Rasterizer, SameImageForAnyThreadCount) {
  auto render = [](unsigned threads) {
    Scene s(300, 200, Format::Rgba8UnormSrgb, kPremultipliedOver);
    uint32_t seed = 42;
    for (int t = 0; t < 150; ++t) {
      for (int v = 0; v < 3; ++v) {
        float a = (lcg(seed) % 256) / 255.0f;
        s.vertex(float(lcg(seed) % 400) - 50, float(lcg(seed) % 300) - 50,
                 {a * (lcg(seed) % 256) / 255.0f, a * (lcg(seed) % 256) / 255.0f,
                  a * (lcg(seed) % 256) / 255.0f, a});
      }
    }
    WorkerPool pool(threads);
    s.draw(pool, {0.1f, 0.1f, 0.1f, 1});
    auto bytes = std::vector<std::byte>(s.target->texel(0, 0, 0, 0),
                                        s.target->texel(0, 0, 0, 0) + 300 * 200 * 4);
    return bytes;
  };
  auto one = render(1);
  EXPECT_EQ(one, render(8));
  EXPECT_EQ(one, render(3));
}

// A pass of many draws blends each pixel's fragments in submission order: across draws, across
// the chunks of a large draw, over several rows of tiles, with clipped triangles among them, on
// any thread count. The reference draws each run of at most 100 triangles in a pass of its own.
TEST(Rasterizer, DrawsOfOnePassBlendInSubmissionOrder) {
  Scene s(300, 200, Format::Rgba8UnormSrgb, kPremultipliedOver);
  uint32_t seed = 7;
  std::vector<std::pair<uint32_t, uint32_t>> draws;
  for (int d = 0; d < 40; ++d) {
    const auto first = static_cast<uint32_t>(s.vertices.size() / 6);
    const uint32_t triangles = d == 17 ? 1500 : 1 + lcg(seed) % 12;  // 1500: many chunks
    for (uint32_t t = 0; t < triangles; ++t) {
      const float cx = float(lcg(seed) % 340) - 20, cy = float(lcg(seed) % 240) - 20;
      const float a = float(1 + lcg(seed) % 255) / 255.0f;
      const Vec4 c{a * float(lcg(seed) % 256) / 255.0f, a * float(lcg(seed) % 256) / 255.0f,
                   a * float(lcg(seed) % 256) / 255.0f, a};
      for (int v = 0; v < 3; ++v) {
        // One corner in eight lies far outside, where the triangle is clipped.
        const float reach = lcg(seed) % 8 == 0 ? 1e5f : 80.0f;
        s.vertex(cx + (float(lcg(seed) % 2001) / 1000.0f - 1) * reach,
                 cy + (float(lcg(seed) % 2001) / 1000.0f - 1) * reach, c);
      }
    }
    draws.push_back({3 * first, 3 * (first + triangles)});
  }
  const Vec4 clear{0.1f, 0.2f, 0.3f, 1};
  std::vector<std::byte> reference;
  {
    WorkerPool pool(1);
    for (auto [first, end] : draws) {
      for (uint32_t at = first; at < end; at += 300) {
        s.draw(pool, clear, {{at, std::min(end, at + 300)}});
        s.load = LoadOp::Load;
      }
    }
    s.load = LoadOp::Clear;
    reference = s.bytes();
  }
  for (unsigned threads : {1u, 2u, 8u}) {
    WorkerPool pool(threads);
    s.draw(pool, clear, draws);
    EXPECT_EQ(s.bytes(), reference) << threads << " threads";
  }
}

// A pass shaped like a window's frame: instanced rectangle draws of every size (the largest
// over many chunks), opaque ones claiming what lies below them, some of one solid colour, others
// translucent, with indexed triangle lists among them, some clipped. Its bytes are the same on
// any thread count, and the general path's.
TEST(Rasterizer, FramesOfManyDrawsAreTheSameOnAnyThreadCountAndPath) {
  constexpr uint32_t kWidth = 333, kHeight = 261;  // partial tiles at the right and the bottom
  const auto buffer = [](const std::vector<float>& data) {
    auto b = std::make_shared<Buffer>(data.size() * 4);
    std::memcpy(b->bytes().data(), data.data(), b->size());
    return BufferBinding{b, 0, b->size()};
  };
  // Rectangles: a strip of four corners per instance, which gives its pixel range (x0, y0,
  // x1, y1) and a straight colour; alpha and the range are flat.
  auto rects = std::make_shared<RenderPipelineState>();
  rects->topology = Topology::TriangleStrip;
  rects->buffers = {{8, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}},
                    {32,
                     StepMode::Instance,
                     {{VertexFormat::Float32x4, 0, 1}, {VertexFormat::Float32x4, 16, 2}}}};
  rects->vertex.varying_count = 8;
  rects->vertex.flat_mask = 0b11111000;
  rects->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
    const Vec4 corner = in.f(0), r = in.f(1), c = in.f(2);
    const float x = r.x + corner.x * (r.z - r.x), y = r.y + corner.y * (r.w - r.y);
    out.position = {x / (kWidth / 2.0f) - 1, 1 - y / (kHeight / 2.0f), 0, 1};
    // Red above 0.8: one colour throughout; else shaded along x.
    const float shade = c.x > 0.8f ? 1.0f : 0.6f + 0.4f * corner.x;
    out.varyings = {c.x * shade, c.y * shade, c.z, c.w, r.x, r.y, r.z, r.w};
  };
  const auto premultiplied = [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const float* v = in.varyings;
    out.color[0] = {v[0] * v[3], v[1] * v[3], v[2] * v[3], v[3]};
    return true;
  };
  rects->fragment = FragmentEntry{premultiplied};
  rects->fragment->opaque = [](const Bindings&, const OpaqueQuery& q, OpaqueClaim& claim) {
    const float* v = q.varyings;
    if (v[3] < 1.0f) return;
    // Pixels whose centres lie well inside.
    claim.rects[0] = {int32_t(std::ceil(v[4])) + 1, int32_t(std::ceil(v[5])) + 1,
                      int32_t(std::floor(v[6])) - 2, int32_t(std::floor(v[7])) - 2};
    claim.count = 1;
    claim.solid = v[0] > 0.8f;
    claim.colour = {v[0], v[1], v[2], 1};
  };
  const Format format = Format::Bgra8UnormSrgb;
  rects->targets = {{format, kPremultipliedOver, kWriteAll}};
  // Triangle lists, indexed: their vertices are shaded before any is set up.
  auto lists = std::make_shared<RenderPipelineState>();
  lists->buffers = {
      {24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}};
  lists->vertex.varying_count = 4;
  lists->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
    const Vec4 p = in.f(0), c = in.f(1);
    out.position = {p.x / (kWidth / 2.0f) - 1, 1 - p.y / (kHeight / 2.0f), 0, 1};
    out.varyings = {c.x, c.y, c.z, c.w};
  };
  lists->fragment = FragmentEntry{premultiplied};
  lists->targets = {{format, kPremultipliedOver, kWriteAll}};

  uint32_t seed = 11;
  const auto unit = [&] { return float(lcg(seed) % 1024) / 1023.0f; };
  const BufferBinding corners = buffer({0, 0, 1, 0, 0, 1, 1, 1});
  RenderPass pass;
  auto target = std::make_shared<Texture>(format, Extent3d{kWidth, kHeight, 1}, 1);
  pass.attachments = {{View{target, format}, LoadOp::Clear, StoreOp::Store, {0.1f, 0.2f, 0.3f, 1}}};
  const auto state = [&](const std::shared_ptr<RenderPipelineState>& p,
                         std::vector<BufferBinding> vertex_buffers) {
    auto s = std::make_shared<DrawState>();
    s->pipeline = p;
    s->vertex_buffers = std::move(vertex_buffers);
    s->viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
    s->scissor = {0, 0, kWidth, kHeight};
    return s;
  };
  // Instances per draw: mostly few, a few of many; 0 marks an indexed list.
  const uint32_t sizes[] = {1, 3, 64, 0, 2, 700, 1, 65, 5, 0, 300, 1, 1, 129, 17, 2, 0, 40, 1, 9};
  for (const uint32_t instances : sizes) {
    std::vector<float> data;
    if (instances == 0) {
      std::vector<uint32_t> indices;
      const uint32_t triangles = 50 + lcg(seed) % 400;
      for (uint32_t t = 0; t < triangles; ++t) {
        const float cx = unit() * 380 - 20, cy = unit() * 300 - 20, a = 0.1f + 0.9f * unit();
        const float reach = lcg(seed) % 16 == 0 ? 1e5f : 40.0f;  // clipped now and then
        for (int v = 0; v < 3; ++v) {
          data.insert(data.end(), {cx + (unit() - 0.5f) * reach, cy + (unit() - 0.5f) * reach,
                                   unit(), unit(), unit(), a});
        }
        // Each triangle's corners in turn, from the last vertex back.
        for (uint32_t v = 0; v < 3; ++v)
          indices.push_back(3 * (triangles - 1 - t) + v);
      }
      auto ib = std::make_shared<Buffer>(indices.size() * 4);
      std::memcpy(ib->bytes().data(), indices.data(), ib->size());
      auto s = state(lists, {buffer(data)});
      s->index_buffer = BufferBinding{ib, 0, ib->size()};
      pass.draws.push_back({s, true, static_cast<uint32_t>(indices.size())});
      continue;
    }
    for (uint32_t i = 0; i < instances; ++i) {
      // Large draws are mostly small glyph-like rectangles; a third of all are opaque.
      const float w = 1 + unit() * (instances > 100 ? 12 : 150);
      const float h = 1 + unit() * (instances > 100 ? 16 : 120);
      const float x = unit() * (kWidth + 40) - 20, y = unit() * (kHeight + 40) - 20;
      const float a = lcg(seed) % 3 == 0 ? 1.0f : 0.05f + 0.9f * unit();
      data.insert(data.end(), {x, y, x + w, y + h, unit(), unit(), unit(), a});
    }
    pass.draws.push_back({state(rects, {corners, buffer(data)}), false, 4, instances});
  }
  // With `alone` the pass runs on this thread, as a small submission's does.
  const auto render = [&](unsigned threads, bool general, bool alone = false) {
    pass.general_paths = general;
    WorkerPool pool(threads);
    run_render_pass(pass, pool, alone);
    const std::byte* p = target->texel(0, 0, 0, 0);
    return std::vector<std::byte>(p, p + size_t{kWidth} * kHeight * 4);
  };
  const std::vector<std::byte> one = render(1, false);
  EXPECT_EQ(one, render(1, true)) << "general path";
  for (unsigned threads : {2u, 3u, 5u, 8u, 16u}) {
    for (bool general : {false, true})
      EXPECT_EQ(one, render(threads, general)) << threads << " threads, general " << general;
  }
  for (bool general : {false, true})
    EXPECT_EQ(one, render(8, general, true)) << "a small pass alone, general " << general;
}

// A fragment stage given in span form must draw what its per-fragment form draws: each
// fragment of a run with its own position and varyings (flat ones included), discards kept
// apart, for the sRGB window format and a general one.
TEST(Rasterizer, SpanFragmentStageDrawsWhatThePerFragmentOneDraws) {
  const auto shade = [](const FragmentInput& in, FragmentOutput& out) {
    if ((int(in.position.x) + 2 * int(in.position.y)) % 5 == 0) return false;
    const float* v = in.varyings;
    out.color[0] = {v[0] * v[3], v[1] * v[3], v[2] * v[3], v[3]};
    return true;
  };
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8Unorm}) {
    auto render = [&](bool spans) {
      Scene s(300, 200, format, kPremultipliedOver);
      s.pipeline->vertex.flat_mask = 0b1000;  // alpha from the first vertex
      s.pipeline->fragment = FragmentEntry{[&](const Bindings&, const FragmentInput& in,
                                               FragmentOutput& out) { return shade(in, out); }};
      if (spans) {
        s.pipeline->fragment->span = [&](const Bindings&, const FragmentSpan& span,
                                         FragmentOutput* out, bool* keep) {
          for (uint32_t j = 0; j < span.count; ++j) {
            FragmentInput in{span.position[j], span.varyings + j * span.stride, span.front_facing};
            keep[j] = shade(in, out[j]);
          }
        };
      }
      uint32_t seed = 7;
      for (int t = 0; t < 120; ++t) {
        // Every fourth triangle one flat colour, so runs of equal fragments occur too.
        bool flat = t % 4 == 0;
        Vec4 c{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
               (lcg(seed) % 256) / 255.0f};
        for (int v = 0; v < 3; ++v) {
          Vec4 vc = flat ? c
                         : Vec4{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
                                (lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f};
          if (t % 8 == 0) vc.w = 1;
          s.vertex(float(lcg(seed) % 400) - 50, float(lcg(seed) % 300) - 50, vc);
        }
      }
      WorkerPool pool(3);
      s.draw(pool, {0.2f, 0.3f, 0.4f, 1});
      size_t n = size_t{300} * 200 * texel_bytes(format);
      return std::vector<std::byte>(s.target->texel(0, 0, 0, 0), s.target->texel(0, 0, 0, 0) + n);
    };
    EXPECT_EQ(render(false), render(true)) << format_name(format);
  }
}

// Where a triangle claims to be opaque, the clear and the fragments of earlier triangles are
// not run when the result cannot depend on them (8-bit targets unblended or premultiplied over,
// half-float ones unblended), and the picture stays the same, byte for byte, with the claims
// and without them. A solid claim (one colour throughout) is stored without running the
// claiming triangle's fragments there either.
TEST(Rasterizer, OpaqueClaimsSkipHiddenWorkAndChangeNoPixel) {
  struct Case {
    Format format;
    std::optional<BlendState> blend;
    bool skips;
  };
  const Case cases[] = {
      {Format::Bgra8UnormSrgb, kPremultipliedOver, true},
      {Format::Rgba8UnormSrgb, std::nullopt, true},
      {Format::Bgra8UnormSrgb, kAdditive, false},
      {Format::Rgba8Unorm, kPremultipliedOver, true},
      {Format::Bgra8Unorm, std::nullopt, true},
      {Format::Rgba16Float, std::nullopt, true},
      // A half-float alpha above 1 leaves some of the destination.
      {Format::Rgba16Float, kPremultipliedOver, false},
      {Format::Rgba8Snorm, kPremultipliedOver, false},
  };
  for (const Case& c : cases) {
    for (bool spans : {false, true}) {
      enum class Claims { None, Opaque, Solid };
      auto render = [&](Claims claims, size_t& fragments) {
        Scene s(300, 200, c.format, c.blend);
        s.pipeline->vertex.flat_mask = 0b1111;  // one colour per triangle, its first vertex's
        fragments = 0;
        auto shade = [&fragments](const FragmentInput& in, FragmentOutput& out) {
          ++fragments;
          const float* v = in.varyings;
          out.color[0] = {v[0] * v[3], v[1] * v[3], v[2] * v[3], v[3]};
          return true;
        };
        s.pipeline->fragment =
            FragmentEntry{[shade](const Bindings&, const FragmentInput& in,
                                  FragmentOutput& out) mutable { return shade(in, out); }};
        if (spans) {
          s.pipeline->fragment->span = [shade](const Bindings&, const FragmentSpan& span,
                                               FragmentOutput* out, bool* keep) mutable {
            for (uint32_t j = 0; j < span.count; ++j) {
              FragmentInput in{span.position[j], span.varyings + j * span.stride};
              keep[j] = shade(in, out[j]);
            }
          };
        }
        if (claims != Claims::None) {
          // Opaque triangles claim two overlapping rectangles that reach past some of them
          // and not others.
          s.pipeline->fragment->opaque = [claims](const Bindings&, const OpaqueQuery& q,
                                                  OpaqueClaim& claim) {
            const float* v = q.varyings;
            if (v[3] < 1.0f) return;
            claim.rects[0] = {37, 23, 180, 170};
            claim.rects[1] = {120, 60, 250, 110};
            claim.count = 2;
            claim.solid = claims == Claims::Solid;
            claim.colour = {v[0] * v[3], v[1] * v[3], v[2] * v[3], v[3]};
          };
        }
        uint32_t seed = 11;
        for (int t = 0; t < 160; ++t) {
          Vec4 colour{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
                      (lcg(seed) % 256) / 255.0f, t % 3 == 0 ? 0.6f : 1.0f};
          for (int v = 0; v < 3; ++v)
            s.vertex(float(lcg(seed) % 400) - 50, float(lcg(seed) % 300) - 50, colour);
        }
        WorkerPool pool(1);  // the count is not shared between threads
        s.draw(pool, {0.2f, 0.3f, 0.4f, 1});
        size_t n = size_t{300} * 200 * texel_bytes(c.format);
        return std::vector<std::byte>(s.target->texel(0, 0, 0, 0), s.target->texel(0, 0, 0, 0) + n);
      };
      size_t all = 0, fewer = 0, fewest = 0;
      auto plain = render(Claims::None, all);
      auto claimed = render(Claims::Opaque, fewer);
      auto solid = render(Claims::Solid, fewest);
      SCOPED_TRACE(std::string(format_name(c.format)) + (spans ? " spans" : " fragments"));
      EXPECT_EQ(plain, claimed);
      EXPECT_EQ(plain, solid);
      if (c.skips) {
        EXPECT_LT(fewer, all * 3 / 4);
        // The claimed pixels (the two rectangles less their overlap) that opaque triangles
        // cover: nearly all of them, each run once when not solid.
        size_t claimed_pixels = 144 * 148 + 131 * 51 - 61 * 51;
        EXPECT_LE(fewer - fewest, claimed_pixels);
        EXPECT_GT(fewer - fewest, claimed_pixels * 9 / 10);
      } else {
        EXPECT_EQ(fewer, all);
        EXPECT_EQ(fewest, all);
      }
    }
  }
}

// Into a half-float target under premultiplied over, a solid claim is stored without running
// its fragments only where nothing of the pass lies below them and the target is cleared to +0
// in every channel: then an alpha above 1 and a -0 channel store what the blend stores. Cleared
// to -0 or to a colour, loaded, or over an earlier triangle, the blend reads what lies below.
TEST(Rasterizer, SolidClaimsFillAFloatTargetWhereOnlyAZeroClearLiesBelow) {
  struct Case {
    const char* name;
    Vec4 clear;
    LoadOp load;
    bool below;  // a translucent triangle over the whole target first
    bool fills;
  };
  const Case cases[] = {
      {"cleared to zero", {0, 0, 0, 0}, LoadOp::Clear, false, true},
      {"cleared to -0 in red", {-0.0f, 0, 0, 0}, LoadOp::Clear, false, false},
      {"cleared to a colour", {0.2f, 0.3f, 0.4f, 1}, LoadOp::Clear, false, false},
      {"loaded", {0, 0, 0, 0}, LoadOp::Load, false, false},
      {"over an earlier triangle", {0, 0, 0, 0}, LoadOp::Clear, true, false},
  };
  const Vec4 solid{-0.0f, 0.25f, 0.5f, 1.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto render = [&](bool claims, size_t& fragments) {
      Scene s(300, 200, Format::Rgba16Float, kPremultipliedOver);
      s.load = c.load;
      // What a loaded target holds: a colour whose blend with the solid one differs from it.
      for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 300; ++x)
          store_texel(Format::Rgba16Float, {0.1f, 0.2f, 0.3f, 0.5f}, s.target->texel(0, x, y, 0));
      }
      s.pipeline->vertex.flat_mask = 0b1111;
      fragments = 0;
      s.pipeline->fragment = FragmentEntry{
          [&fragments](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
            ++fragments;
            out.color[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
            return true;
          }};
      if (claims) {
        s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery& q,
                                          OpaqueClaim& claim) {
          const float* v = q.varyings;
          if (v[3] < 1.0f) return;
          claim.rects[0] = {40, 30, 150, 120};
          claim.count = 1;
          claim.solid = true;
          claim.colour = {v[0], v[1], v[2], v[3]};
        };
      }
      if (c.below) s.rect(0, 0, 300, 200, {0.1f, 0.1f, 0.1f, 0.5f});
      // One triangle over the whole claim: the first of every tile it reaches.
      for (auto [x, y] : {std::pair{0.0f, 0.0f}, {600.0f, 0.0f}, {0.0f, 400.0f}})
        s.vertex(x, y, solid);
      WorkerPool pool(1);  // the count is not shared between threads
      s.draw(pool, c.clear);
      return s.bytes();
    };
    size_t all = 0, claimed = 0;
    const std::vector<std::byte> plain = render(false, all);
    EXPECT_EQ(plain, render(true, claimed));
    const size_t claimed_pixels = 111 * 91;
    EXPECT_EQ(all - claimed, c.fills ? claimed_pixels : 0);
  }
}

// A span stage that reads only its fragments' positions (x and y) and flat varyings, and says
// so in its claim, gets the pixel centres of rectangles without their smooth varyings being
// interpolated: the picture is the general path's, for rectangles over tiles' edges, at
// fractional places, partly off the target and under a later one.
TEST(Rasterizer, PositionOnlyStagesGetTheirRectanglesPixelCentres) {
  constexpr uint32_t kW = 300, kH = 200;
  const auto render = [&](bool general) {
    Scene s(kW, kH, Format::Rgba8Unorm, kPremultipliedOver);
    s.general_paths = general;
    s.pipeline->vertex.flat_mask = 0b0110;  // green and blue from the first vertex
    const auto shade = [](Vec4 at, float g, float b, FragmentOutput& out) {
      out.color[0] = {std::fmod(at.x * 0.37f, 1.0f), g, b * std::fmod(at.y * 0.11f, 1.0f), 1};
      return true;
    };
    s.pipeline->fragment =
        FragmentEntry{[shade](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
          return shade(in.position, in.varyings[1], in.varyings[2], out);
        }};
    s.pipeline->fragment->rows = true;
    s.pipeline->fragment->span = [shade](const Bindings&, const FragmentSpan& span,
                                         FragmentOutput* out, bool* keep) {
      const float* flat = span.flat ? span.flat : span.varyings;
      for (uint32_t j = 0; j < span.count; ++j)
        keep[j] = shade(span.position[j], flat[1], flat[2], out[j]);
    };
    s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery&, OpaqueClaim& claim) {
      claim.position_only = true;
    };
    // Rectangles as strips of four, each one draw (which makes their halves one). Red varies
    // per vertex: interpolated, it would be read wrong if read at all.
    s.pipeline->topology = Topology::TriangleStrip;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    const auto rect = [&](float x0, float y0, float x1, float y1, float g, float b) {
      const auto first = static_cast<uint32_t>(s.vertices.size() / 6);
      for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
        s.vertex(x, y, {x * 0.01f, g, b, 1});
      ranges.push_back({first, first + 4});
    };
    rect(10, 12, 250, 150, 0.2f, 0.9f);
    rect(60.5f, 40.25f, 131.75f, 190.5f, 0.7f, 0.4f);
    rect(-20, 170, 320, 230, 0.5f, 0.5f);
    rect(200, -10, 260, 64, 0.1f, 0.8f);
    WorkerPool pool(3);
    s.draw(pool, {0.2f, 0.3f, 0.4f, 1}, ranges);
    return s.bytes();
  };
  EXPECT_EQ(render(true), render(false));
}

// Opaque pixels at both ends of a tile row, side by side, on either side of the edges of the
// groups of entries the cover is read in, across the edge of two tiles and over the whole of a
// narrow last tile, a pixel further right on every row: what they hide is neither cleared nor
// shaded, and the image is the general path's.
TEST(Rasterizer, HiddenPixelsAreSkippedAtEveryPlaceInATileRow) {
  constexpr uint32_t kW = 130, kH = 3;  // two whole tiles and one two pixels wide
  const int32_t columns[] = {0, 2, 3, 5, 7, 8, 15, 16, 62, 63, 64, 66, 126, 127, 128, 129};
  auto render = [&](bool general, size_t& fragments) {
    Scene s(kW, kH, Format::Bgra8UnormSrgb, kPremultipliedOver);
    s.general_paths = general;
    s.pipeline->vertex.flat_mask = 0b1111;
    fragments = 0;
    s.pipeline->fragment =
        FragmentEntry{[&fragments](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
          ++fragments;
          const float* v = in.varyings;
          out.color[0] = {v[0], v[1], v[2], v[3]};
          return true;
        }};
    // An opaque triangle claims every pixel it covers.
    s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery& q, OpaqueClaim& claim) {
      if (q.varyings[3] < 1.0f) return;
      claim.rects[0] = {0, 0, 1000, 1000};
      claim.count = 1;
    };
    s.rect(0, 0, kW, kH, {0.1f, 0.2f, 0.3f, 0.5f});
    // Row y has them y pixels to the right, around the row.
    for (uint32_t y = 0; y < kH; ++y) {
      for (int32_t x : columns) {
        const auto at = float((uint32_t(x) + y) % kW);
        s.rect(at, float(y), at + 1, float(y + 1), {0.9f, 0.6f, 0.3f, 1});
      }
    }
    s.rect(0, 1, kW, 2, {0.2f, 0.1f, 0, 0.25f});
    WorkerPool pool(1);  // the count is not shared between threads
    s.draw(pool, {0.3f, 0.3f, 0.3f, 1});
    return s.bytes();
  };
  size_t all = 0, fewer = 0;
  const auto general = render(true, all);
  EXPECT_EQ(render(false, fewer), general);
  // Only the lower rectangle's fragments under the opaque pixels are not run.
  EXPECT_EQ(all, size_t{kW} * kH + std::size(columns) * kH + kW);
  EXPECT_EQ(fewer, all - std::size(columns) * kH);
}

// A rectangle whose rows have later opaque pixels at its first or last column, at both, just
// beside it or elsewhere in the tile row: only the hidden ones are not shaded, by a per-fragment
// stage and by a span stage of several rows alike, and the image is the general path's. Where
// every rectangle is opaque and claims to be one colour, none is shaded: the rows are filled,
// the hidden ends left to what hides them.
TEST(Rasterizer, RowsOfARectangleSkipExactlyItsHiddenEnds) {
  constexpr uint32_t kW = 70, kH = 8;
  // Row y's opaque pixels; the rectangle holds columns 10 .. 40.
  const std::vector<int32_t> opaque[kH] = {{}, {10}, {40}, {41}, {9}, {63}, {10, 40}, {}};
  constexpr size_t kHidden = 4;  // (10, 1), (40, 2), (10, 6), (40, 6)
  for (auto [solid, rows] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
    auto render = [&](bool general, size_t& fragments) {
      Scene s(kW, kH, Format::Bgra8UnormSrgb, kPremultipliedOver);
      s.general_paths = general;
      s.pipeline->vertex.flat_mask = 0b1111;
      fragments = 0;
      const auto shade = [&fragments](const FragmentInput& in, FragmentOutput& out) {
        ++fragments;
        const float* v = in.varyings;
        out.color[0] = {v[0], v[1], v[2], v[3]};
        return true;
      };
      s.pipeline->fragment =
          FragmentEntry{[shade](const Bindings&, const FragmentInput& in,
                                FragmentOutput& out) mutable { return shade(in, out); }};
      if (rows) {
        s.pipeline->fragment->rows = true;
        s.pipeline->fragment->span = [shade](const Bindings&, const FragmentSpan& span,
                                             FragmentOutput* out, bool* keep) mutable {
          for (uint32_t j = 0; j < span.count; ++j)
            keep[j] = shade(FragmentInput{span.position[j], span.flat}, out[j]);
        };
      }
      s.pipeline->fragment->opaque = opaque_claims_target(solid);
      // Rectangles as strips of four, each one draw, which makes their halves one.
      s.pipeline->topology = Topology::TriangleStrip;
      std::vector<std::pair<uint32_t, uint32_t>> ranges;
      const auto strip = [&](float x0, float y0, float x1, float y1, Vec4 c) {
        const auto first = static_cast<uint32_t>(s.vertices.size() / 6);
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
          s.vertex(x, y, c);
        ranges.push_back({first, first + 4});
      };
      strip(10, 0, 41, kH, {0.1f, 0.2f, 0.3f, solid ? 1.0f : 0.5f});
      for (uint32_t y = 0; y < kH; ++y) {
        for (int32_t x : opaque[y])
          strip(float(x), float(y), float(x + 1), float(y + 1), {0.9f, 0.6f, 0.3f, 1});
      }
      WorkerPool pool(1);  // the count is not shared between threads
      s.draw(pool, {0.3f, 0.3f, 0.3f, 1}, ranges);
      return s.bytes();
    };
    SCOPED_TRACE(std::string(solid ? "solid, " : "") + (rows ? "span of rows" : "per fragment"));
    size_t opaque_pixels = 0;
    for (const auto& o : opaque)
      opaque_pixels += o.size();
    size_t all = 0, fewer = 0;
    const auto general = render(true, all);
    EXPECT_EQ(render(false, fewer), general);
    EXPECT_EQ(all, size_t{31} * kH + opaque_pixels);
    EXPECT_EQ(fewer, solid ? 0 : all - kHidden);
  }
}

// A span stage whose fragments outside its reach are transparent zeros (of both signs) and
// inside it (the planes at least 0 at the pixel centre, exactly) its triangle's colour: over
// 8-bit targets those outside are not run, and the image is the general path's, for wedges
// across tiles, planes through pixel centres, along a row or a column, a clip's four sides and
// a reach of nothing, by rectangles (their rows whole, cut, or split at the diagonal) and by
// other triangles; over a float target too, but not in rows where it holds a -0 (in any
// channel). Targets whose store of a zero is no no-op run every fragment.
TEST(Rasterizer, FragmentsOutsideTheReachAreNotRunAndChangeNoPixel) {
  constexpr uint32_t kW = 300, kH = 200;
  struct Reach {
    const char* name;
    std::vector<ReachPlane> planes;
  };
  // The inner side of the line from p to q, to its left going from p to q (y down).
  const auto side = [](double px, double py, double qx, double qy) {
    const double dx = qx - px, dy = qy - py, length = std::hypot(dx, dy);
    const double a = dy / length, b = -dx / length;
    return ReachPlane{float(a), float(b), float(-(a * px + b * py))};
  };
  const Reach reaches[] = {
      {"a thin wedge across tiles",
       {side(20.3, 180.7, 262.8, 41.9), side(262.8, 41.9, 250.1, 30.2),
        side(250.1, 30.2, 20.3, 180.7)}},
      {"through pixel centres", {{1, 0, -100.5f}, {-1, 0, 200.5f}, {0.5f, 0.5f, -100}}},
      {"a row and a column", {{0, -1, 70.5f}, {1, 0, -64}}},
      {"steep and shallow", {{1, -0.001f, -40.25f}, {-0.001f, 1, -12.75f}}},
      {"a clip's four sides", {{1, 0, -30.5f}, {0, 1, -21.25f}, {-1, 0, 240.75f}, {0, -1, 150.5f}}},
      {"nothing", {{0, 0, -1}}},
  };
  struct Target {
    Format format;
    std::optional<BlendState> blend;
    bool skips;
    Vec4 clear = {0.3f, 0.3f, 0.3f, 1};
  };
  const Target targets[] = {
      {Format::Bgra8UnormSrgb, kPremultipliedOver, true},
      {Format::Rgba8Unorm, kPremultipliedOver, true},
      {Format::Rgba16Float, kPremultipliedOver, true},
      // Cleared to -0 in red, which the zeros' +0 red turns into +0: the rows the first strip
      // covers run whole, those after it pass the zeros over again.
      {Format::Rgba16Float, kPremultipliedOver, true, {-0.0f, 0.3f, 0.3f, 1}},
      // The same with the -0 in alpha, the last half of each texel.
      {Format::Rgba16Float, kPremultipliedOver, true, {0.3f, 0.3f, 0.3f, -0.0f}},
      {Format::Bgra8UnormSrgb, std::nullopt, false},
  };
  for (const Reach& reach : reaches) {
    for (const Target& target : targets) {
      for (bool rows : {false, true}) {
        auto render = [&](bool general, size_t& fragments) {
          Scene s(kW, kH, target.format, target.blend);
          s.general_paths = general;
          s.pipeline->vertex.flat_mask = 0b1111;
          fragments = 0;
          const std::vector<ReachPlane>& planes = reach.planes;
          const auto shade = [&fragments, &planes](Vec4 at, const float* v, FragmentOutput& out) {
            ++fragments;
            bool inside = true;
            for (const ReachPlane& p : planes)
              inside = inside && double{p.a} * at.x + double{p.b} * at.y + p.c >= 0;
            out.color[0] = inside ? Vec4{v[0], v[1], v[2], v[3]}
                                  : Vec4{0.0f, -0.0f, at.x > 150 ? -0.0f : 0.0f, 0.0f};
            return true;
          };
          s.pipeline->fragment =
              FragmentEntry{[shade](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                return shade(in.position, in.varyings, out);
              }};
          s.pipeline->fragment->rows = rows;
          s.pipeline->fragment->span = [shade](const Bindings&, const FragmentSpan& span,
                                               FragmentOutput* out, bool* keep) {
            for (uint32_t j = 0; j < span.count; ++j) {
              keep[j] = shade(span.position[j],
                              span.flat ? span.flat : span.varyings + j * span.stride, out[j]);
            }
          };
          s.pipeline->fragment->opaque = [&planes](const Bindings&, const OpaqueQuery&,
                                                   OpaqueClaim& claim) {
            for (const ReachPlane& p : planes)
              claim.reach[claim.reach_count++] = p;
          };
          // Rectangles as strips of four, each one draw (which makes their halves one), then
          // triangles in one draw.
          s.pipeline->topology = Topology::TriangleStrip;
          std::vector<std::pair<uint32_t, uint32_t>> ranges;
          const auto strip = [&](float x0, float y0, float x1, float y1, Vec4 c) {
            const auto first = static_cast<uint32_t>(s.vertices.size() / 6);
            for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
              s.vertex(x, y, c);
            ranges.push_back({first, first + 4});
          };
          strip(0, 0, kW, kH, {0.1f, 0.2f, 0.3f, 0.5f});
          strip(13.5f, 7.25f, 287, 190.5f, {0.7f, 0.2f, 0.1f, 0.75f});
          strip(60, 20, 64, 180, {0.2f, 0.8f, 0.3f, 1});
          strip(90.5f, 60, 230, 61, {0.4f, 0.4f, 0.9f, 0.6f});
          uint32_t seed = 5;
          for (int t = 0; t < 40; ++t) {
            const auto first = static_cast<uint32_t>(s.vertices.size() / 6);
            Vec4 colour{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
                        (lcg(seed) % 256) / 255.0f, t % 2 == 0 ? 0.6f : 1.0f};
            for (int v = 0; v < 3; ++v)
              s.vertex(float(lcg(seed) % 400) - 50, float(lcg(seed) % 300) - 50, colour);
            ranges.push_back({first, first + 3});
          }
          WorkerPool pool(1);  // the count is not shared between threads
          s.draw(pool, target.clear, ranges);
          return s.bytes();
        };
        SCOPED_TRACE(std::string(reach.name) + ", " + std::string(format_name(target.format)) +
                     (target.blend ? " over" : "") + (rows ? ", span of rows" : ", span"));
        size_t all = 0, fewer = 0;
        const auto general = render(true, all);
        EXPECT_EQ(render(false, fewer), general);
        if (target.skips) {
          EXPECT_LT(fewer, all);
        } else {
          EXPECT_EQ(fewer, all);
        }
      }
    }
  }
}

// A rectangle whose solid claim holds some of its rows whole, shaded below and above them
// from colours that change across it by a span stage of several rows: the claimed rows are
// filled, the rest interpolated by the halves as if every row had been, and the image is the
// general path's on one thread and on four.
TEST(Rasterizer, RowsFilledByAClaimLeaveTheRectangleRowsAfterThemAsShaded) {
  constexpr uint32_t kW = 48, kH = 12;
  static constexpr Vec4 kSolid{0.4f, 0.5f, 0.6f, 1};
  // Rows of the claim, within the rectangle's 1 .. 10.
  for (auto [first, last] : {std::pair{1, 4}, {3, 7}, {8, 10}, {5, 5}}) {
    auto render = [&](bool general, unsigned threads) {
      Scene s(kW, kH, Format::Bgra8UnormSrgb, kPremultipliedOver);
      s.general_paths = general;
      s.pipeline->vertex.flat_mask = 0;
      const auto claimed = [=](float y) { return y >= float(first) && y < float(last + 1); };
      s.pipeline->fragment =
          FragmentEntry{[claimed](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
            const float* v = in.varyings;
            out.color[0] = claimed(in.position.y) ? kSolid : Vec4{v[0], v[1], v[2], v[3]};
            return true;
          }};
      s.pipeline->fragment->rows = true;
      s.pipeline->fragment->span = [claimed](const Bindings&, const FragmentSpan& span,
                                             FragmentOutput* out, bool* keep) {
        for (uint32_t j = 0; j < span.count; ++j) {
          const float* v = span.varyings + j * span.stride;
          out[j].color[0] = claimed(span.position[j].y) ? kSolid : Vec4{v[0], v[1], v[2], v[3]};
          keep[j] = true;
        }
      };
      s.pipeline->fragment->opaque = [=](const Bindings&, const OpaqueQuery&, OpaqueClaim& claim) {
        claim.rects[0] = {0, first, 1000, last};
        claim.count = 1;
        claim.solid = true;
        claim.colour = kSolid;
      };
      s.pipeline->topology = Topology::TriangleStrip;
      s.vertex(3, 1, {0.9f, 0.1f, 0.2f, 1});
      s.vertex(45, 1, {0.1f, 0.8f, 0.3f, 1});
      s.vertex(3, 11, {0.2f, 0.3f, 0.9f, 1});
      s.vertex(45, 11, {0.7f, 0.6f, 0.1f, 1});
      WorkerPool pool(threads);
      s.draw(pool, {0.3f, 0.3f, 0.3f, 1});
      return s.bytes();
    };
    SCOPED_TRACE(testing::Message() << "claimed rows " << first << " .. " << last);
    const auto general = render(true, 1);
    EXPECT_EQ(render(false, 1), general);
    EXPECT_EQ(render(false, 4), general);
  }
}

// Rows of a solid claim of every length from 1 to past a tile, starting at offsets all over a
// tile row and across the edge of two, over texels that differ from their neighbours, and the
// clear beside them: what is filled is exactly each row's run, in texels of two, four and
// eight bytes, and the image is the general path's on one thread and on eight.
TEST(Rasterizer, FilledRowsOfEveryLengthSetExactlyTheirTexels) {
  constexpr uint32_t kW = 150, kH = 140, kLongest = 70;
  const Format formats[] = {Format::Bgra8UnormSrgb, Format::Rgba8Unorm, Format::R16Float,
                            Format::Rgba16Float};
  for (Format format : formats) {
    auto render = [&](bool general, unsigned threads) {
      Scene s(kW, kH, format);
      s.general_paths = general;
      s.pipeline->vertex.flat_mask = 0b1111;
      // Alpha 1 marks the solid rows; below them every texel has its own colour.
      s.pipeline->fragment =
          FragmentEntry{[](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
            const float* v = in.varyings;
            const auto x = static_cast<uint32_t>(in.position.x);
            const auto y = static_cast<uint32_t>(in.position.y);
            const float h = float((x * 37 + y * 11) % 101) / 100.0f;
            out.color[0] = v[3] == 1 ? Vec4{v[0], v[1], v[2], v[3]} : Vec4{h, 1 - h, h * h, 0.5f};
            return true;
          }};
      s.pipeline->fragment->opaque = opaque_claims_target(true);
      // The varied texels leave the last columns to the clear.
      s.rect(0, 0, float(kW - 9), float(kH), {0, 0, 0, 0.5f});
      for (uint32_t y = 0; y < kH; ++y) {
        const uint32_t length = y % kLongest + 1;
        const auto x0 = float((y * 23) % 80);
        s.rect(x0, float(y), x0 + float(length), float(y + 1),
               {0.2f + float(y % 7) / 10, 0.9f - float(y % 5) / 10, 0.5f, 1});
      }
      WorkerPool pool(threads);
      s.draw(pool, {0.3f, 0.6f, 0.1f, 1});
      return s.bytes();
    };
    SCOPED_TRACE(format_name(format));
    const auto general = render(true, 1);
    EXPECT_EQ(render(false, 1), general);
    EXPECT_EQ(render(false, 8), general);
  }
}

// A target the pass discards is left all zero whatever was cleared or drawn into it, in either
// place among the pass's targets, while the target kept beside it holds what was drawn.
TEST(Rasterizer, DiscardedTargetsAreLeftZeroBesideKeptOnes) {
  constexpr uint32_t kW = 100, kH = 70;
  const Format formats[] = {Format::Bgra8UnormSrgb, Format::Rgba16Float, Format::R16Float};
  for (Format kept : formats) {
    for (Format discarded : formats) {
      for (bool discarded_first : {false, true}) {
        for (unsigned threads : {1u, 8u}) {
          SCOPED_TRACE(std::string(format_name(kept)) + " kept, " +
                       std::string(format_name(discarded)) +
                       (discarded_first ? " discarded first, " : " discarded second, ") +
                       std::to_string(threads) + " threads");
          const auto render = [&](StoreOp store) {
            Scene s(kW, kH, kept);
            s.pipeline->fragment =
                FragmentEntry{[](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                  const float* v = in.varyings;
                  out.color[0] = out.color[1] = {v[0], v[1], v[2], v[3]};
                  return true;
                }};
            // Opaque rectangles claim what they cover: the clear is skipped under them.
            s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery& q,
                                              OpaqueClaim& claim) {
              if (q.varyings[3] < 1.0f) return;
              claim.rects[0] = {0, 0, 1000, 1000};
              claim.count = 1;
            };
            s.pipeline->targets.insert(s.pipeline->targets.begin() + (discarded_first ? 0 : 1),
                                       {discarded, std::nullopt, kWriteAll});
            s.rect(5, 3, 90, 40, {0.9f, 0.5f, 0.2f, 1});
            s.rect(60, 20, 99, 69, {0.1f, 0.7f, 0.4f, 0.5f});
            auto other = std::make_shared<Texture>(discarded, Extent3d{kW, kH, 1}, 1);
            auto state = s.draw_state();
            RenderPass pass;
            pass.attachments = {
                {View{s.target, kept}, LoadOp::Clear, StoreOp::Store, {0.3f, 0.6f, 0.1f, 1}},
                {View{other, discarded}, LoadOp::Clear, store, {0.8f, 0.2f, 0.4f, 1}}};
            if (discarded_first) std::swap(pass.attachments[0], pass.attachments[1]);
            pass.draws = {{state, false, static_cast<uint32_t>(s.vertices.size() / 6)}};
            WorkerPool pool(threads);
            run_render_pass(pass, pool);
            const std::byte* p = other->texel(0, 0, 0, 0);
            return std::pair{
                s.bytes(), std::vector<std::byte>(p, p + size_t{kW} * kH * texel_bytes(discarded))};
          };
          const auto [stored_kept, stored_other] = render(StoreOp::Store);
          const auto [kept_bytes, discarded_bytes] = render(StoreOp::Discard);
          EXPECT_EQ(kept_bytes, stored_kept);
          EXPECT_EQ(discarded_bytes, std::vector<std::byte>(discarded_bytes.size()));
          EXPECT_NE(stored_other, discarded_bytes);
        }
      }
    }
  }
}

// A span stage may keep what it took from the flat varyings while calls say they continue:
// one that reads its colour only then draws what the per-fragment stage draws, over quads
// (two triangles with one colour), runs of one colour and triangles overlapping across tiles.
TEST(Rasterizer, SpanCallsContinueOnlyWithTheSameFlatVaryings) {
  auto render = [](bool cached) {
    Scene s(300, 200, Format::Bgra8UnormSrgb, kPremultipliedOver);
    s.pipeline->vertex.flat_mask = 0b1111;
    if (cached) {
      s.pipeline->fragment->span = [](const Bindings&, const FragmentSpan& span,
                                      FragmentOutput* out, bool* keep) {
        static thread_local Vec4 colour;
        if (!span.continues) {
          colour = {span.varyings[0], span.varyings[1], span.varyings[2], span.varyings[3]};
        }
        for (uint32_t j = 0; j < span.count; ++j) {
          out[j].color[0] = colour;
          keep[j] = true;
        }
      };
    }
    uint32_t seed = 5;
    Vec4 colour;
    for (int t = 0; t < 200; ++t) {
      // Pairs of triangles make quads; every fifth triangle repeats the last colour.
      if (t % 2 == 0 && t % 5 != 0) {
        colour = {(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
                  (lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f};
      }
      float x = float(lcg(seed) % 320) - 10, y = float(lcg(seed) % 220) - 10;
      float w = float(lcg(seed) % 90) + 1, h = float(lcg(seed) % 70) + 1;
      if (t % 2 == 0) {
        s.vertex(x, y, colour);
        s.vertex(x + w, y, colour);
        s.vertex(x, y + h, colour);
      } else {
        s.vertex(x + w, y, colour);
        s.vertex(x + w, y + h, colour);
        s.vertex(x, y + h, colour);
      }
    }
    WorkerPool pool(3);
    s.draw(pool, {0.2f, 0.3f, 0.4f, 1});
    size_t n = size_t{300} * 200 * 4;
    return std::vector<std::byte>(s.target->texel(0, 0, 0, 0), s.target->texel(0, 0, 0, 0) + n);
  };
  EXPECT_EQ(render(false), render(true));
}

// Every target format and blend stores what the per-texel conversions and the blend equation
// give for each fragment (unorm outputs and the blend constant clamped first), on one thread
// and on several: the window, layer and blur formats' own stores included, over sources
// outside [0, 1], an alpha of exactly 1 and 0, and discards.
TEST(Rasterizer, StoresWhatTheTexelConversionsAndTheBlendEquationGive) {
  const BlendState constant_blend{
      {BlendFactor::Constant, BlendFactor::OneMinusSrcAlpha, BlendOp::Add},
      {BlendFactor::One, BlendFactor::OneMinusConstant, BlendOp::Add}};
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver, kAdditive,
                                              constant_blend};
  struct Target {
    Format format;
    bool clamps;  // normalised: outputs and the constant are clamped to [0, 1]
    uint8_t mask;
  };
  const Target targets[] = {
      {Format::Bgra8UnormSrgb, true, kWriteAll}, {Format::Rgba8UnormSrgb, true, kWriteAll},
      {Format::Rgba8Unorm, true, kWriteAll},     {Format::Bgra8Unorm, true, kWriteAll},
      {Format::Rgba16Float, false, kWriteAll},   {Format::Bgra8UnormSrgb, true, 0b1011},
      {Format::Rgba16Float, false, 0b0111},      {Format::R8Unorm, true, kWriteAll},
      {Format::Rgba32Float, false, kWriteAll},
  };
  // The colour depends on the pixel: some channels below 0 or above 1, an alpha of exactly 1
  // or 0 on whole runs, a transparent black, and a discarded pixel now and then.
  const auto shade = [](const FragmentInput& in, FragmentOutput& out) {
    int x = int(in.position.x), y = int(in.position.y);
    if ((x * 7 + y * 3) % 23 == 0) return false;
    const float* v = in.varyings;
    float a = (x / 5 + y) % 4 == 0 ? 1.0f : (x / 3 + y) % 5 == 0 ? 0.0f : v[3];
    if ((x + y / 4) % 9 == 0) {
      out.color[0] = {};
      return true;
    }
    out.color[0] = {(x % 13) / 10.0f - 0.1f, v[1] * a, (y % 11) / 9.0f, a * (1 + (x % 7) / 20.0f)};
    out.color[0].x *= a;
    return true;
  };
  const Vec4 constant{0.3f, 1.4f, -0.2f, 0.6f};
  const Vec4 clear{0.2f, 0.5f, 0.9f, 0.7f};
  const uint32_t w = 150, h = 90;
  for (const Target& target : targets) {
    for (const auto& blend : blends) {
      Scene s(w, h, target.format, blend);
      s.pipeline->targets[0].write_mask = target.mask;
      s.pipeline->vertex.flat_mask = 0b1111;
      s.pipeline->fragment = FragmentEntry{[&](const Bindings&, const FragmentInput& in,
                                               FragmentOutput& out) { return shade(in, out); }};
      s.blend_constant = constant;
      struct Rect {
        int x0, y0, x1, y1;
        Vec4 c;
      };
      std::vector<Rect> rects;
      uint32_t seed = 5;
      for (int i = 0; i < 40; ++i) {
        int x0 = int(lcg(seed) % (w + 20)) - 10, y0 = int(lcg(seed) % (h + 20)) - 10;
        int x1 = x0 + 1 + int(lcg(seed) % 90), y1 = y0 + 1 + int(lcg(seed) % 60);
        Vec4 c{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 300) / 255.0f, 0,
               (lcg(seed) % 256) / 255.0f};
        rects.push_back({x0, y0, x1, y1, c});
        s.rect(float(x0), float(y0), float(x1), float(y1), c);
      }
      // The reference: texel by texel through the format's conversions.
      Texture expected(target.format, {w, h, 1}, 1);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
          expected.store(0, x, y, 0, clear);
      }
      const auto clamped = [&](Vec4 v) {
        if (!target.clamps) return v;
        for (int i = 0; i < 4; ++i)
          v[i] = std::clamp(v[i], 0.0f, 1.0f);
        return v;
      };
      for (const Rect& r : rects) {
        for (int y = std::max(r.y0, 0); y < std::min<int>(r.y1, h); ++y) {
          for (int x = std::max(r.x0, 0); x < std::min<int>(r.x1, w); ++x) {
            float v[4] = {r.c.x, r.c.y, r.c.z, r.c.w};
            FragmentInput in{{x + 0.5f, y + 0.5f, 0, 1}, v};
            FragmentOutput out;
            if (!shade(in, out)) continue;
            Vec4 src = clamped(out.color[0]), dst = expected.load(0, x, y);
            Vec4 result = blend ? os::softgpu::blend(*blend, src, dst, clamped(constant)) : src;
            for (int i = 0; i < 4; ++i) {
              if (!(target.mask >> i & 1)) result[i] = dst[i];
            }
            expected.store(0, x, y, 0, result);
          }
        }
      }
      const std::byte* e = expected.texel(0, 0, 0, 0);
      const std::vector<std::byte> want(e, e + size_t{w} * h * texel_bytes(target.format));
      for (unsigned threads : {1u, 8u}) {
        WorkerPool pool(threads);
        s.draw(pool, clear);
        SCOPED_TRACE(std::string(format_name(target.format)) + " mask " +
                     std::to_string(target.mask) + " blend " + std::to_string(&blend - blends) +
                     " threads " + std::to_string(threads));
        EXPECT_EQ(s.bytes(), want);
      }
    }
  }
}

// The rasterizer's fast paths (several fragments interpolated at once, the formats' own stores,
// solid fills, hidden-surface removal) draw the same bytes as its general path, for every
// target format, with and without blending, span stages, perspective and any thread count.
TEST(Rasterizer, FastPathsDrawWhatTheGeneralPathDraws) {
  const Format formats[] = {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb, Format::Rgba8Unorm,
                            Format::Bgra8Unorm,     Format::Rgba16Float,    Format::Rgba32Float,
                            Format::R8Unorm,        Format::R16Float};
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  const auto shade = [](const FragmentInput& in, FragmentOutput& out) {
    const float* v = in.varyings;
    if (v[3] < 0.1f) return false;
    out.color[0] = {v[0] * v[3], v[1] * v[3] + in.position.z, v[2] * v[3] * in.position.w, v[3]};
    return true;
  };
  for (Format format : formats) {
    for (const auto& blend : blends) {
      for (bool spans : {false, true}) {
        for (bool perspective : {false, true}) {
          auto render = [&](bool general, unsigned threads) {
            Scene s(211, 133, format, blend);
            s.general_paths = general;
            s.pipeline->vertex.flat_mask = 0b1000;  // alpha from the first vertex
            if (perspective) {
              // The same screen positions, with w from 1 to 3 across the vertices.
              auto plain = s.pipeline->vertex.run;
              s.pipeline->vertex.run = [plain](const Bindings& b, const VertexInput& in,
                                               VertexOutput& out) {
                plain(b, in, out);
                float w = 1 + 2 * in.f(1).z;
                out.position = out.position * w;
              };
            }
            s.pipeline->fragment =
                FragmentEntry{[&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                  return shade(in, out);
                }};
            if (spans) {
              s.pipeline->fragment->span = [&](const Bindings&, const FragmentSpan& span,
                                               FragmentOutput* out, bool* keep) {
                for (uint32_t j = 0; j < span.count; ++j) {
                  FragmentInput in{span.position[j], span.varyings + j * span.stride};
                  keep[j] = shade(in, out[j]);
                }
              };
            }
            // Triangles whose first vertex is opaque claim a rectangle.
            s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery& q,
                                              OpaqueClaim& claim) {
              const float* v = q.varyings;
              if (v[3] < 1.0f) return;
              claim.rects[0] = {int32_t(v[0] * 100), int32_t(v[1] * 60), 150, 120};
              claim.count = 1;
            };
            uint32_t seed = 3;
            for (int t = 0; t < 200; ++t) {
              for (int v = 0; v < 3; ++v) {
                Vec4 c{(lcg(seed) % 256) / 255.0f, (lcg(seed) % 256) / 255.0f,
                       (lcg(seed) % 256) / 255.0f, t % 3 == 0 ? 1.0f : (lcg(seed) % 256) / 255.0f};
                s.vertex(float(lcg(seed) % 2800) / 10 - 30, float(lcg(seed) % 1800) / 10 - 20, c);
              }
            }
            WorkerPool pool(threads);
            s.draw(pool, {0.2f, 0.3f, 0.4f, 1});
            return s.bytes();
          };
          SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace") +
                       (spans ? " spans" : " fragments") + (perspective ? " perspective" : ""));
          auto general = render(true, 1);
          EXPECT_EQ(render(false, 1), general);
          EXPECT_EQ(render(false, 8), general);
        }
      }
    }
  }
}

// The two halves of a quad (consecutive triangles with the same flat varyings) are shaded
// together, a row's two runs as one where they touch; every case draws the bytes the general
// path draws one triangle at a time, with flat varyings only or smooth ones too, span and
// per-fragment stages (one that leaves its output unwritten at some fragments, one that takes
// several rows per call and reads the flat varyings apart from the fragments'), claims and
// solid fills, on 1 and 8 threads. Quads come as triangle lists, and as strips, whose halves are
// known to tile a rectangle (shaded in whole rows where nothing hides or claims a part of them):
// from every corner in both windings, with w = 1 and depth 0 at every corner, at three corners
// only (one half affine, the other not), or at none.
TEST(Rasterizer, QuadHalvesShadeTogetherAsTheGeneralPathShadesThem) {
  struct Quad {
    float x0, y0, x1, y1;
  };
  struct Case {
    const char* name;
    std::vector<Quad> quads;
    std::optional<Rect> scissor;
  };
  std::vector<Quad> fractional, across;
  uint32_t seed = 9;
  for (int i = 0; i < 60; ++i) {
    float x = float(lcg(seed) % 2300) / 10 - 10, y = float(lcg(seed) % 1500) / 10 - 10;
    fractional.push_back({x, y, x + float(lcg(seed) % 400) / 10, y + float(lcg(seed) % 300) / 10});
  }
  for (int i = 0; i < 12; ++i) {
    float x = float(lcg(seed) % 100), y = float(lcg(seed) % 60);
    across.push_back({x, y, x + 70 + float(lcg(seed) % 90), y + 65 + float(lcg(seed) % 40)});
  }
  // Blocks 1 to 17 pixels wide: a chunk of lanes spans several rows, ends one, or is one's.
  std::vector<Quad> narrow;
  for (int w = 1; w <= 17; ++w)
    narrow.push_back({float(w * w / 2 + w), float(w % 3), float(w * w / 2 + 2 * w), 7.0f + w});
  const Case cases[] = {
      {"edges on pixel centres", {{2.5f, 3.5f, 40.5f, 20.5f}, {60.5f, 0.5f, 130.5f, 64.5f}}, {}},
      {"fractional edges", fractional, {}},
      {"narrow blocks", narrow, {}},
      // Under a pixel wide or high, exactly one wide with edges on centres, and a point.
      {"slivers",
       {{10.2f, 5, 10.9f, 60},
        {3, 7.5f, 90, 8.5f},
        {20.5f, 4, 21.5f, 70},
        {30, 40.25f, 150, 40.75f},
        {70.5f, 70.5f, 71.5f, 71.5f}},
       {}},
      {"past the target", {{-30, -20, 40, 30}, {190, 100, 260, 190}, {-5, 120, 230, 140}}, {}},
      // Edge values past 32 bits, interpolated through doubles.
      {"far past the target",
       {{-2000.3f, -1500.6f, 2600.2f, 1900.7f}, {-700.4f, 20.6f, 900.1f, 3000.9f}},
       {}},
      // The same within the guard band, where no clipping cuts a rectangle's halves.
      {"past 32 bits unclipped",
       {{-150.3f, -100.6f, 330.2f, 240.7f}, {-60.4f, 10.6f, 250.1f, 190.9f}},
       {}},
      {"within a scissor", fractional, Rect{17, 9, 150, 101}},
      // Quads 3 and 6 are opaque and claimed whole: two bands of quad 1's rows are covered,
      // the rows above, between and below them are not.
      {"rows between covered bands",
       {{180, 5, 200, 20},
        {90, 66, 160, 100},
        {5, 100, 30, 120},
        {100, 70, 150, 75},
        {10, 10, 20, 20},
        {30, 10, 40, 20},
        {100, 90, 150, 95}},
       {}},
      // Quad 1 (pixels 70 .. 99 of rows 66 .. 99, one tile) claims its own pixels; opaque quads
      // 3 and 6, claimed whole, hide its last column in rows 70 .. 74 and its first in rows
      // 90 .. 94; opaque quad 9 lies beside it in rows 78 .. 87, and translucent quad 7.
      {"rows beside and at the ends of covered pixels",
       {{0, 0, 10, 10},
        {70, 66, 100, 100},
        {5, 100, 30, 120},
        {99, 70, 150, 75},
        {10, 10, 20, 20},
        {30, 10, 40, 20},
        {40, 90, 71, 95},
        {100, 80, 150, 85},
        {180, 5, 200, 20},
        {100, 78, 160, 88}},
       {}},
      {"across tiles", across, {}},
  };
  const auto shade = [](const FragmentInput& in, FragmentOutput& out) {
    const float* v = in.varyings;
    out.color[0] = {v[0] * v[3], v[1] * v[3] + in.position.z, v[2] * v[3] * in.position.w, v[3]};
    return true;
  };
  for (const Case& c : cases) {
    for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba32Float}) {
      // Flat varyings (bit k: varying k), all but the last smooth, or two smooth side by side
      // (which a stage of rows takes packed, a pair per fragment).
      for (auto [flat_mask, strips] : {std::pair{uint64_t{0b1111}, false},
                                       {uint64_t{0b1000}, false},
                                       {uint64_t{0b1100}, false},
                                       {uint64_t{0b1111}, true},
                                       {uint64_t{0b1000}, true},
                                       {uint64_t{0b1100}, true}}) {
        const bool smooth = flat_mask != 0b1111;
        // Per fragment, per fragment sparse, span, span of rows.
        for (int stage = 0; stage < 4; ++stage) {
          std::atomic<bool> several_rows{false}, ordered{true}, packed{false};
          auto render = [&](bool general, unsigned threads) {
            Scene s(211, 133, format, kPremultipliedOver);
            s.general_paths = general;
            s.scissor = c.scissor;
            s.pipeline->vertex.flat_mask = flat_mask;
            if (strips) {
              s.pipeline->topology = Topology::TriangleStrip;
              const auto plain = s.pipeline->vertex.run;
              s.pipeline->vertex.run = [plain](const Bindings& b, const VertexInput& in,
                                               VertexOutput& out) {
                plain(b, in, out);
                // Per quad: w = 1 and depth 0 everywhere, but at the strip's last corner, or
                // nowhere.
                const uint32_t mode = in.vertex_index / 4 % 3, corner = in.vertex_index % 4;
                const float w = mode == 0   ? 1.0f
                                : mode == 1 ? (corner == 3 ? 2.0f : 1.0f)
                                            : 1.0f + 0.25f * float(corner);
                const float z =
                    mode == 0 || (mode == 1 && corner != 3) ? 0.0f : 0.125f * float(corner + 1);
                out.position = {out.position.x * w, out.position.y * w, z * w, w};
              };
            }
            s.pipeline->fragment =
                FragmentEntry{[&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                  // Every third column keeps what the fragment before left.
                  if (stage == 1 && int(in.position.x) % 3 == 1) return true;
                  return shade(in, out);
                }};
            if (stage == 2) {
              s.pipeline->fragment->span = [&](const Bindings&, const FragmentSpan& span,
                                               FragmentOutput* out, bool* keep) {
                for (uint32_t j = 0; j < span.count; ++j) {
                  FragmentInput in{span.position[j], span.varyings + j * span.stride};
                  keep[j] = shade(in, out[j]);
                }
              };
            }
            if (stage == 3) {
              const uint64_t flat = s.pipeline->vertex.flat_mask;
              s.pipeline->fragment->rows = true;
              s.pipeline->fragment->span = [&, flat](const Bindings&, const FragmentSpan& span,
                                                     FragmentOutput* out, bool* keep) {
                // Runs seen to start where the row changes or x does not grow: at most the
                // runs there are (two may touch).
                uint32_t runs = span.count > 0 ? 1 : 0;
                for (uint32_t j = 0; j < span.count; ++j) {
                  if (j > 0) {
                    const Vec4 &a = span.position[j - 1], &b = span.position[j];
                    if (b.y != a.y || b.x <= a.x) ++runs;
                    if (b.y < a.y || b.y != std::floor(b.y) + 0.5f) ordered = false;
                  }
                  // The flat varyings apart, the smooth ones each fragment's.
                  std::array<float, 4> v;
                  for (int k = 0; k < 4; ++k)
                    v[k] = flat >> k & 1 ? span.flat[k] : span.varyings[j * span.stride + k];
                  FragmentInput in{span.position[j], v.data()};
                  keep[j] = shade(in, out[j]);
                }
                if (runs > span.rows || span.rows > span.count) ordered = false;
                if (span.rows > 1) several_rows = true;
                if (span.stride > 0 && span.stride < span.varying_count) packed = true;
              };
            }
            // Opaque quads claim a rectangle, every other one solid in its flat colour (not for
            // the sparse stage: fragments skipped under claims would change what it carries).
            if (stage != 1)
              s.pipeline->fragment->opaque = [smooth](const Bindings&, const OpaqueQuery& q,
                                                      OpaqueClaim& claim) {
                const float* v = q.varyings;
                if (v[3] < 1.0f) return;
                claim.rects[0] = {int32_t(v[0] * 100), int32_t(v[2] * 60), 160, 110};
                claim.count = 1;
                claim.solid = !smooth && v[1] < 0.5f;
                claim.colour = {v[0], v[1], v[2], v[3]};
              };
            uint32_t seed = 4;
            auto colour = [&] { return (lcg(seed) % 256) / 255.0f; };
            for (size_t i = 0; i < c.quads.size(); ++i) {
              const Quad& q = c.quads[i];
              const float alpha = i % 3 == 0 ? 1.0f : colour();
              Vec4 corner[4];
              for (Vec4& k : corner)
                k = {colour(), colour(), colour(), alpha};
              if (!smooth) corner[1] = corner[2] = corner[3] = corner[0];
              // A strip's corners share its flat varyings: its halves make one rectangle.
              for (int k = 1; strips && k < 4; ++k) {
                for (int i = 0; i < 4; ++i) {
                  if (flat_mask >> i & 1) corner[k][i] = corner[0][i];
                }
              }
              const std::pair<float, float> at[4] = {
                  {q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
              // Both diagonals and both windings; every fourth quad's first half twice over.
              static constexpr int kOrders[4][6] = {
                  {0, 1, 2, 2, 1, 3}, {0, 1, 3, 0, 3, 2}, {1, 0, 2, 1, 2, 3}, {0, 2, 1, 0, 2, 1}};
              // A strip from each corner, to either neighbour first.
              static constexpr int kStrips[8][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {1, 0, 3, 2},
                                                    {1, 3, 0, 2}, {2, 0, 3, 1}, {2, 3, 0, 1},
                                                    {3, 1, 2, 0}, {3, 2, 1, 0}};
              if (strips) {
                for (int k : kStrips[i % 8])
                  s.vertex(at[k].first, at[k].second, corner[k]);
                continue;
              }
              for (int k : kOrders[i % 4])
                s.vertex(at[k].first, at[k].second, corner[k]);
            }
            // A strip per quad.
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            for (uint32_t k = 0; strips && k < c.quads.size(); ++k)
              ranges.push_back({4 * k, 4 * k + 4});
            WorkerPool pool(threads);
            s.draw(pool, {0.2f, 0.3f, 0.4f, 1}, ranges);
            return s.bytes();
          };
          SCOPED_TRACE(std::string(c.name) + " " + std::string(format_name(format)) +
                       " flat mask " + std::to_string(flat_mask) + (strips ? " strips" : " lists") +
                       " stage " + std::to_string(stage));
          const auto general = render(true, 1);
          EXPECT_EQ(render(false, 1), general);
          EXPECT_EQ(render(false, 8), general);
          EXPECT_TRUE(ordered);
          // Every case has quads of several rows within one tile.
          if (stage == 3) {
            EXPECT_TRUE(several_rows);
            // Its fragments' varyings hold the smooth ones only.
            EXPECT_EQ(packed, smooth);
          }
        }
      }
    }
  }
}

// A rectangle's halves interpolated in one pass keep the sign of a zero: a varying of -0 at
// every corner is -0 at every fragment, as each triangle on its own has it (IEEE 754: a
// positive weight times -0 is -0, and -0 + -0 is -0). Its reciprocal stores -infinity where +0
// would give +infinity, so a lost sign shows in the float target's bytes. Every varying smooth
// through a per-fragment stage, or the first two only (one pair per fragment) through a stage
// that takes several rows per call.
TEST(Rasterizer, QuadHalvesKeepTheSignOfZeroVaryings) {
  struct Case {
    const char* name;
    float corners[4];  // varying 0 at the corners (x0, y0), (x1, y0), (x0, y1), (x1, y1)
  };
  const Case cases[] = {
      {"-0 at every corner", {-0.0f, -0.0f, -0.0f, -0.0f}},
      {"-0 at three corners", {-0.0f, -0.0f, -0.0f, 0.0f}},
      {"+0 at every corner", {0.0f, 0.0f, 0.0f, 0.0f}},
      {"-0 and values", {-0.0f, 0.25f, -0.0f, 0.5f}},
  };
  // Wider than a run of lanes, across tile columns, and rows split at the diagonal.
  const float quads[][4] = {{3, 2, 50, 30}, {60.5f, 4.5f, 90.5f, 40.5f}, {1, 35, 99, 47}};
  const auto shade = [](const float* v, const float* flat, FragmentOutput& out) {
    out.color[0] = {v[0], 1.0f / v[0], v[1], 1.0f / flat[2]};
  };
  for (const bool rows : {false, true}) {
    for (const Case& c : cases) {
      auto render = [&](bool general, unsigned threads) {
        Scene s(100, 48, Format::Rgba32Float);
        s.general_paths = general;
        s.pipeline->vertex.flat_mask = rows ? 0b1100 : 0;
        s.pipeline->fragment =
            FragmentEntry{[&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
              shade(in.varyings, in.varyings, out);
              return true;
            }};
        if (rows) {
          s.pipeline->fragment->rows = true;
          s.pipeline->fragment->span = [&](const Bindings&, const FragmentSpan& span,
                                           FragmentOutput* out, bool* keep) {
            for (uint32_t j = 0; j < span.count; ++j) {
              const float* v = span.varyings + j * span.stride;
              shade(v, span.flat ? span.flat : v, out[j]);
              keep[j] = true;
            }
          };
        }
        for (const auto& q : quads) {
          const std::pair<float, float> at[4] = {
              {q[0], q[1]}, {q[2], q[1]}, {q[0], q[3]}, {q[2], q[3]}};
          // A strip of four: its triangles (a, b, c) and (c, b, d) make one rectangle.
          for (int k = 0; k < 4; ++k)
            s.vertex(at[k].first, at[k].second, {c.corners[k], 0.5f, -0.0f, 1});
        }
        s.pipeline->topology = Topology::TriangleStrip;
        std::vector<std::pair<uint32_t, uint32_t>> strips;
        for (uint32_t k = 0; k < std::size(quads); ++k)
          strips.push_back({4 * k, 4 * k + 4});
        WorkerPool pool(threads);
        s.draw(pool, {}, strips);
        return s.bytes();
      };
      SCOPED_TRACE(std::string(c.name) + (rows ? " rows" : " per fragment"));
      const auto general = render(true, 1);
      EXPECT_EQ(render(false, 1), general);
      EXPECT_EQ(render(false, 8), general);
    }
  }
}

// A per-fragment stage shades a run in one call through the loop made around its port; that
// draws what one call per fragment (the general path) draws into two targets of different
// formats, with the second output left unwritten at some fragments (it carries the last one's),
// discards, the facing of both windings, and 1 and 8 threads.
TEST(Rasterizer, PerFragmentStageShadesRunsAsOneCallPerFragmentDoes) {
  const auto shade = [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const float* v = in.varyings;
    const int x = int(in.position.x);
    if (x % 7 == 3) return false;
    out.color[0] = {v[0] * v[3], v[1] * v[3], in.front_facing ? v[2] * v[3] : 0, v[3]};
    if (x % 3 != 1) out.color[1] = {in.position.x, in.position.y, in.position.w, v[0]};
    return true;
  };
  auto render = [&](bool general, unsigned threads) {
    Scene s(150, 90, Format::Bgra8UnormSrgb, kPremultipliedOver);
    s.pipeline->vertex.flat_mask = 0b1000;
    s.pipeline->fragment = FragmentEntry{shade};
    s.pipeline->targets.push_back({Format::Rgba16Float, std::nullopt, kWriteAll});
    uint32_t seed = 11;
    auto colour = [&] { return (lcg(seed) % 256) / 255.0f; };
    for (int i = 0; i < 40; ++i) {
      const float x = float(lcg(seed) % 1500) / 10 - 10, y = float(lcg(seed) % 900) / 10 - 10;
      const float w = float(lcg(seed) % 700) / 10, h = float(lcg(seed) % 500) / 10;
      const Vec4 c{colour(), colour(), colour(), colour()};
      // Every other quad wound the other way round.
      if (i % 2) {
        s.rect(x, y, x + w, y + h, c);
      } else {
        s.rect(x + w, y, x, y + h, c);
      }
    }
    auto second = std::make_shared<Texture>(Format::Rgba16Float, Extent3d{150, 90, 1}, 1);
    auto state = s.draw_state();
    RenderPass pass;
    pass.attachments = {
        {View{s.target, s.format}, LoadOp::Clear, StoreOp::Store, {0.1f, 0.2f, 0.3f, 1}},
        {View{second, Format::Rgba16Float}, LoadOp::Clear, StoreOp::Store, {}}};
    pass.draws = {{state, false, static_cast<uint32_t>(s.vertices.size() / 6)}};
    pass.general_paths = general;
    WorkerPool pool(threads);
    run_render_pass(pass, pool);
    std::vector<std::byte> bytes = s.bytes();
    const std::byte* p = second->texel(0, 0, 0, 0);
    bytes.insert(bytes.end(), p, p + size_t{150} * 90 * texel_bytes(Format::Rgba16Float));
    return bytes;
  };
  const auto general = render(true, 1);
  EXPECT_EQ(render(false, 1), general);
  EXPECT_EQ(render(false, 8), general);
}

// What lay puts in a scene of w x h texels, with flat varyings through port (given in span form
// too where spans): the fast paths on 1 and 8 threads store the bytes the general path stores.
void expect_drawn_as_general(uint32_t w, uint32_t h, Format format,
                             const std::optional<BlendState>& blend, FragmentRun port, bool spans,
                             const std::function<void(Scene&)>& lay) {
  auto render = [&](bool general, unsigned threads) {
    Scene s(w, h, format, blend);
    s.general_paths = general;
    s.pipeline->vertex.flat_mask = 0b1111;
    s.pipeline->fragment = FragmentEntry{port};
    if (spans) {
      // The span form's outputs lie a whole FragmentOutput apart, which the stores read so.
      s.pipeline->fragment->span = [&](const Bindings& b, const FragmentSpan& span,
                                       FragmentOutput* out, bool* keep) {
        for (uint32_t j = 0; j < span.count; ++j) {
          FragmentInput in{span.position[j], span.varyings + j * span.stride, span.front_facing};
          keep[j] = port(b, in, out[j]);
        }
      };
    }
    lay(s);
    WorkerPool pool(threads);
    s.draw(pool);
    return s.bytes();
  };
  const auto general = render(true, 1);
  EXPECT_EQ(render(false, 1), general);
  EXPECT_EQ(render(false, 8), general);
}

// Two rectangles over the whole target, below then above.
void expect_rects_as_general(uint32_t w, uint32_t h, Format format,
                             const std::optional<BlendState>& blend, FragmentRun port, Vec4 below,
                             Vec4 above, bool spans = false) {
  expect_drawn_as_general(w, h, format, blend, std::move(port), spans, [&](Scene& s) {
    s.rect(0, 0, float(w), float(h), below);
    s.rect(0, 0, float(w), float(h), above);
  });
}

// Calls check for both 8-bit sRGB layouts, replace and over, colours packed and from spans.
void for_each_srgb_store(
    const std::function<void(Format, const std::optional<BlendState>&, bool spans)>& check) {
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    for (const auto& blend : blends) {
      for (bool spans : {false, true}) {
        SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace") +
                     (spans ? " spans" : ""));
        check(format, blend, spans);
      }
    }
  }
}

// The 8-bit and half-float stores take colours outside [0, 1], NaN (with a payload too),
// signed zeros, a transparent zero, an alpha of exactly 1, halves' ties, overflow and
// subnormals as the general path does, over destinations of every kind.
TEST(Rasterizer, FastStoresTakeAnyColourAsTheGeneralPathDoes) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float payload = std::bit_cast<float>(0xffc12345u);
  constexpr float tie_down = 1 + 0x1p-11f, tie_up = 1 + 0x3p-11f;  // halfway between two halves
  static const Vec4 kTop[] = {{0, 0, 0, 0},
                              {tie_down, tie_up, 65520, 3e-6f},
                              {0.5f, payload, 0.25f, 0.5f},
                              {-0.0f, -0.0f, -0.0f, -0.0f},
                              {0.3f, 0.6f, 0.9f, 1},
                              {2, -1, 0.5f, 1},
                              {kNan, 0.5f, 0.2f, 0.5f},
                              {0.1f, 0.2f, 0.3f, kNan},
                              {kInf, -kInf, 0, 0.25f},
                              {0.5f, 0.5f, 0.5f, 1.5f},
                              {-0.5f, 0.25f, 3, -0.5f},
                              {1e-9f, 0.999999f, 1.000001f, 0.5f}};
  static const Vec4 kBelow[] = {{0, 0, 0, 0},
                                {1, 1, 1, 1},
                                {0.2f, 0.5f, 0.8f, 0.6f},
                                {kNan, 0.5f, 0.5f, 0.5f},
                                {70000, 1e-6f, -0.0f, 0.25f}};
  const Format formats[] = {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb, Format::Rgba8Unorm,
                            Format::Bgra8Unorm,     Format::Rgba16Float,    Format::R16Float};
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver, kAdditive};
  constexpr uint32_t kW = std::size(kTop), kH = std::size(kBelow);
  for (Format format : formats) {
    for (const auto& blend : blends) {
      SCOPED_TRACE(std::string(format_name(format)) + " blend " + std::to_string(&blend - blends));
      // The first rectangle lays kBelow by row over the transparent clear, the second kTop by
      // column over that.
      expect_rects_as_general(kW, kH, format, blend,
                              [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                                const auto x = static_cast<size_t>(in.position.x);
                                const auto y = static_cast<size_t>(in.position.y);
                                out.color[0] = in.varyings[0] == 0 ? kBelow[y] : kTop[x];
                                return true;
                              },
                              {0, 0, 0, 1}, {1, 0, 0, 1});
    }
  }
}

// Runs of every length up to past one tile, each ending at the target's right edge, with
// discards, transparent zeros and runs of one colour among varied colours, over plain rows and
// varied ones: the sRGB stores (sixteen lanes at a time, the last ones masked) store what the
// general path stores, and nothing past the run, with the colours packed and a span's whole
// outputs apart.
TEST(Rasterizer, SrgbRunsOfEveryLengthStoreAsTheGeneralPathDoes) {
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    for (const auto& blend : blends) {
      for (uint32_t run = 0; run < 2 * 70; ++run) {
        const uint32_t w = run % 70 + 1;
        const bool spans = run >= 70;
        SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace") + " width " +
                     std::to_string(w) + (spans ? " spans" : ""));
        expect_rects_as_general(
            w, 4, format, blend,
            [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
              const auto x = static_cast<uint32_t>(in.position.x);
              const auto y = static_cast<uint32_t>(in.position.y);
              const float h = float((x * 37 + y * 11) % 101) / 100.0f;
              if (in.varyings[0] == 0) {
                // Rows 0 and 2 are plain below, rows 1 and 3 vary.
                out.color[0] =
                    y % 2 ? Vec4{h, 1 - h, h * h, 0.5f + h / 2} : Vec4{0.2f, 0.4f, 0.6f, 1};
                return true;
              }
              if ((x * 7 + y) % 11 == 3) return false;
              if ((x + 3 * y) % 13 == 5) {
                out.color[0] = {};
                return true;
              }
              // Row 2 is one colour but for the discards and zeros.
              const float a = y == 2 ? 0.5f : 0.25f + h * 0.75f;
              out.color[0] = {a * h, a * (1 - h), a * 0.5f, a};
              return true;
            },
            {0, 0, 0, 1}, {1, 0, 0, 1}, spans);
      }
    }
  }
}

// The colour whose channels encode to the sRGB codes code(x, y, c) of texel x, y (alpha the
// unorm code(x, y, 3)).
template <typename Code>
Vec4 decoded_texel(const Code& code, uint32_t x, uint32_t y) {
  return {decode_srgb8(code(x, y, 0)), decode_srgb8(code(x, y, 1)), decode_srgb8(code(x, y, 2)),
          code(x, y, 3) / 255.0f};
}

// A port drawing, where varying 0 is 0, the texel of codes code(x, y, c) at x, y, and over
// them the colour top(x, y).
template <typename Code, typename Top>
FragmentRun over_codes_port(Code code, Top top) {
  return [code, top](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const auto x = static_cast<uint32_t>(in.position.x);
    const auto y = static_cast<uint32_t>(in.position.y);
    out.color[0] = in.varyings[0] == 0 ? decoded_texel(code, x, y) : top(x, y);
    return true;
  };
}

// Colours of every kind (NaN, signed zeros, values outside [0, 1], the floats at and just below
// decision points of the encoding, alpha 0 and 1), a different one in each lane or one to a row,
// over and replacing sRGB texels that hold every code in every channel, some rows in stretches
// of one texel value: the stores, eight or sixteen lanes at a time, store what the general path
// stores, with the colours packed and a span's whole outputs apart.
TEST(Rasterizer, SrgbLanesOfAnyColourOverEveryCodeStoreAsTheGeneralPathDoes) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const auto& boundary = detail::kSrgbTables.boundary;
  static const float kValues[] = {kNan,  -0.0f,     0.0f,    1.0f, -0.25f,     1.5f,
                                  1e-9f, 0.5f,      0.25f,   0.9f, 0.0031308f, 0.0031309f,
                                  0.04f, 0.999999f, 0.0405f, 0.7f, 3e-5f};
  constexpr uint32_t kValueCount = std::size(kValues), kW = 64, kH = 48;
  // Channel c of texel (x, y) below: row y % 4 of every four runs through every code; rows
  // 16 .. 31 in stretches of three texels.
  const auto code_below = [](uint32_t x, uint32_t y, int c) {
    const uint32_t at = (y / 16 == 1 ? x / 3 * 3 : x) + kW * (y % 4);
    return static_cast<uint8_t>(at * (2 * c + 1) + 29 * (y / 4) + 61 * c);
  };
  // Below: every code, which decodes to a value that encodes back to it.
  const FragmentRun port = over_codes_port(code_below, [&](uint32_t x, uint32_t y) {
    // Lane by lane or, in every other row, one colour to the row.
    const uint32_t i = y % 2 ? x + y : y;
    const auto value = [&](uint32_t k) {
      if (k % 3 == 0) return kValues[k / 3 % kValueCount];
      // A decision point or the float below it.
      const float b = std::min(boundary[(k * 37 + y) % 255], 1.0f);
      return k % 3 == 1 ? b : std::nextafter(b, 0.0f);
    };
    const float alpha = i % 5 == 0 ? 1.0f : i % 5 == 1 ? 0.0f : value(i * 11 + 2);
    return Vec4{value(i), value(i * 5 + 1), value(i * 7 + 2), alpha};
  });
  for_each_srgb_store([&](Format format, const std::optional<BlendState>& blend, bool spans) {
    expect_rects_as_general(kW, kH, format, blend, port, {0, 0, 0, 1}, {1, 0, 0, 1}, spans);
  });
}

// Colours of every kind (NaN, signed zeros, values outside [0, 1], decision points of the
// encoding) whose alpha comes out 1 (1, above 1, infinite), over sRGB texels of every code, in
// rows of eights where every lane is opaque, where one lane of each eight (at every place) is
// not (its alpha just below 1, NaN, or 0.5), or where that lane is discarded or a transparent
// zero, runs ending in a tail: the stores, which take no destination for eights of opaque kept
// lanes, store what the general path stores, with the colours packed and a span's whole
// outputs apart.
TEST(Rasterizer, OpaqueSrgbLanesOverEveryCodeStoreAsTheGeneralPathDoes) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  static const float kValues[] = {kNan, -0.0f, 0.0f,       1.0f,       -0.25f,  1.5f,     1e-9f,
                                  0.5f, 0.9f,  0.0031308f, 0.0031309f, 0.0405f, 0.999999f};
  constexpr uint32_t kValueCount = std::size(kValues);
  constexpr uint32_t kW = 61, kH = 48;  // eights, then a tail of five
  const auto code_below = [](uint32_t x, uint32_t y, int c) {
    return static_cast<uint8_t>((x + kW * (y % 4)) * (2 * c + 1) + 29 * (y / 4) + 61 * c);
  };
  enum class Odd { None, BelowOne, Nan, Half, Discarded, Zero };
  const FragmentRun port = [code_below](const Bindings&, const FragmentInput& in,
                                        FragmentOutput& out) {
    const auto x = static_cast<uint32_t>(in.position.x);
    const auto y = static_cast<uint32_t>(in.position.y);
    if (in.varyings[0] == 0) {
      out.color[0] = decoded_texel(code_below, x, y);
      return true;
    }
    // Rows in sixes: all opaque, then each kind of odd lane, at place y / 6 of each eight.
    const auto odd = static_cast<Odd>(y % 6);
    const bool is_odd = odd != Odd::None && x % 8 == y / 6 % 8;
    const auto value = [&](uint32_t k) { return kValues[k % kValueCount]; };
    const float opaque[] = {1.0f, 1.25f, kInf};
    out.color[0] = {value(x + y), value(x * 5 + y + 1), value(x * 7 + 2 * y + 2), opaque[x % 3]};
    if (!is_odd) return true;
    switch (odd) {
      case Odd::BelowOne:
        out.color[0].w = std::nextafter(1.0f, 0.0f);
        return true;
      case Odd::Nan:
        out.color[0].w = kNan;
        return true;
      case Odd::Half:
        out.color[0].w = 0.5f;
        return true;
      case Odd::Discarded:
        out.color[0].w = 0.25f;
        return false;
      case Odd::Zero:
        out.color[0] = {-0.0f, 0.0f, -0.0f, 0.0f};
        return true;
      case Odd::None:
        break;
    }
    return true;
  };
  for_each_srgb_store([&](Format format, const std::optional<BlendState>& blend, bool spans) {
    expect_rects_as_general(kW, kH, format, blend, port, {0, 0, 0, 1}, {1, 0, 0, 1}, spans);
  });
}

// Neutral colours at every decision point of the encoding and just below it, over neutral texels
// of every code (plain and varied) and over texels whose channels differ: red and green the same
// in a row, green and blue in another, all three in another, and all three but for one lane whose
// green is a float below the others. Channels alike in every lane of eight share their look-ups;
// the stores store what the general path stores, with the colours packed and a span's whole
// outputs apart.
TEST(Rasterizer, NeutralSrgbLanesOverEveryCodeStoreAsTheGeneralPathDoes) {
  const auto& boundary = detail::kSrgbTables.boundary;
  constexpr uint32_t kW = 64, kH = 48;
  // Channel c of texel (x, y) below: the same code in every channel but in rows 40 and on,
  // where red and green differ from blue; rows 8 .. 15 and 24 .. 31 are plain.
  const auto code_below = [](uint32_t x, uint32_t y, int c) {
    const uint32_t at = y / 8 % 2 ? y : x + kW * (y % 4);
    return static_cast<uint8_t>(at + 29 * (y / 4) + (y >= 40 && c == 2 ? 97 : 0));
  };
  const FragmentRun port = over_codes_port(code_below, [&](uint32_t x, uint32_t y) {
    // A decision point or the float below it.
    const auto value = [&](uint32_t k) {
      const float b = std::min(boundary[(k * 37 + y) % 255], 1.0f);
      return k % 2 ? b : std::nextafter(b, 0.0f);
    };
    const uint32_t i = x + kW * y;
    const float v = value(i), other = value(i * 7 + 3);
    const float alpha = i % 3 == 0 ? 1.0f : value(i * 11 + 5);
    switch (y % 4) {
      case 0:
        return Vec4{v, v, other, alpha};
      case 1:
        return Vec4{other, v, v, alpha};
      case 2:
        return Vec4{v, v, v, alpha};
      default:
        return Vec4{v, x % 8 == y % 8 ? std::nextafter(v, 0.0f) : v, v, alpha};
    }
  });
  for_each_srgb_store([&](Format format, const std::optional<BlendState>& blend, bool spans) {
    expect_rects_as_general(kW, kH, format, blend, port, {0, 0, 0, 1}, {1, 0, 0, 1}, spans);
  });
}

// One-channel half-float runs of every length up to past one tile, each ending at the
// target's right edge (eight texels at a time, then one by one), with discards, NaN in red or
// alpha at places that move along the rows, halves' ties and values past the largest half:
// what the general path stores, and nothing past the run.
TEST(Rasterizer, HalfFloatRedRunsOfEveryLengthStoreAsTheGeneralPathDoes) {
  // A NaN with a payload, which a half keeps only in part.
  constexpr float kNan = std::bit_cast<float>(0xffc12345u);
  constexpr float tie = 1 + 0x1p-11f;  // halfway between two halves, rounds down to even
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver, kAdditive};
  for (const auto& blend : blends) {
    for (uint32_t w = 1; w <= 70; ++w) {
      SCOPED_TRACE(std::string(blend ? "blend " + std::to_string(&blend - blends) : "replace") +
                   " width " + std::to_string(w));
      expect_rects_as_general(w, 4, Format::R16Float, blend,
                              [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                                const auto x = static_cast<uint32_t>(in.position.x);
                                const auto y = static_cast<uint32_t>(in.position.y);
                                const float h = float((x * 37 + y * 11) % 101) / 100.0f;
                                if (in.varyings[0] == 0) {
                                  // Below: row 3 holds a NaN at one place.
                                  const float red = y == 3 && x == 9 ? kNan : h * 2 - 0.5f;
                                  out.color[0] = {red, 0, 0, 1};
                                  return true;
                                }
                                if ((x * 7 + y) % 11 == 3) return false;
                                Vec4 c{h * 0.5f, 0.25f, 0.75f, 0.25f + h * 0.5f};
                                if (x == 2 * y + 5) c.x = kNan;
                                if (x == 3 * y + 1) c.w = kNan;
                                if (x == y + 12) c.x = tie;
                                if (x == 4 * y + 2) c.x = 70000;
                                out.color[0] = c;
                                return true;
                              },
                              {0, 0, 0, 1}, {1, 0, 0, 1});
    }
  }
}

// Colours at every decision point of the encoding (sRGB or linear) and just below it, eight
// different ones to a block of eight texels, over a cleared and over a varied destination: the
// 8-bit stores encode them as the general path does.
TEST(Rasterizer, EightBitStoresEncodeEveryDecisionPointAsTheGeneralPathDoes) {
  const auto& boundary = detail::kSrgbTables.boundary;
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8Unorm}) {
    for (const auto& blend : blends) {
      SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace"));
      // Row 0 at code x's upper decision point, row 1 just below it; the channels are turned
      // around so that no two neighbours share a colour. The lower rectangle varies what lies
      // below.
      expect_rects_as_general(
          256, 2, format, blend,
          [&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
            const auto x = static_cast<uint32_t>(in.position.x);
            const auto y = static_cast<uint32_t>(in.position.y);
            const auto at = [&](uint32_t k) {
              const float b = format == Format::Bgra8UnormSrgb ? std::min(boundary[k % 255], 1.0f)
                                                               : (k % 255 + 0.5f) / 255.0f;
              return y == 0 ? b : std::nextafter(b, 0.0f);
            };
            if (in.varyings[0] == 0) {
              out.color[0] = {(x % 7) / 7.0f, (x % 5) / 5.0f, (x % 3) / 3.0f, (x % 4) / 3.0f};
            } else {
              out.color[0] = {at(x), at(255 - x), at(x * 7), (x % 8) / 8.0f};
            }
            return true;
          },
          {0, 0, 0, 1}, {1, 0, 0, 1});
    }
  }
}

// Short runs (the target's width, 1 .. 17) bring every decision point of the sRGB encoding and
// the float just below it in every channel, in three passes each: every fragment kept; the row's
// last kept fragment moved along by discards; and moved by transparent zeros, with discards
// before it. Alpha is 1 (which keeps the points under over) in one half and below 1 in the
// other, over a varied destination: the stores encode them as the general path does, with the
// colours packed and a span's whole outputs apart.
TEST(Rasterizer, ShortSrgbRunsEncodeEveryDecisionPointAsTheGeneralPathDoes) {
  const auto& boundary = detail::kSrgbTables.boundary;
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    for (const auto& blend : blends) {
      for (uint32_t run = 0; run < 2 * 17; ++run) {
        const uint32_t w = run % 17 + 1;
        const bool spans = run >= 17;
        SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace") + " width " +
                     std::to_string(w) + (spans ? " spans" : ""));
        // Fragment i (row by row) takes point i % 255, at it or below it by (i / 255) % 2, in
        // pass i / 510: 0 .. 2 at alpha 1, 3 .. 5 below 1.
        const uint32_t h = (255 * 2 * 6 + w - 1) / w;
        expect_rects_as_general(
            w, h, format, blend,
            [&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
              const auto x = static_cast<uint32_t>(in.position.x);
              const auto y = static_cast<uint32_t>(in.position.y);
              if (in.varyings[0] == 0) {
                out.color[0] = {(x % 7) / 7.0f, (y % 5) / 5.0f, ((x + y) % 3) / 3.0f,
                                ((x * y) % 4) / 3.0f};
                return true;
              }
              const uint32_t i = y * w + x, pass = i / 510, last = (y * 5) % w;
              if (pass % 3 == 1 && x > last) return false;
              if (pass % 3 == 2) {
                if (x > last) {
                  out.color[0] = {};
                  return true;
                }
                if ((x + y) % 3 == 1) return false;
              }
              const auto at = [&](uint32_t k) {
                const float b = std::min(boundary[k % 255], 1.0f);
                return (i / 255) % 2 == 0 ? b : std::nextafter(b, 0.0f);
              };
              const uint32_t k = i % 255;
              out.color[0] = {at(k), at(k * 7 + 3), at(k * 13 + 5),
                              pass < 3 ? 1.0f : float(x % 4 + 1) / 5.0f};
              return true;
            },
            {0, 0, 0, 1}, {1, 0, 0, 1}, spans);
      }
    }
  }
}

// Runs of 1 .. 17 texels at every place from eight texels before a tile's right edge to across
// it (where the run is two, one ending at the edge and one starting at it), one to a row of a
// target two tiles wide over a varied, plain or striped row: every fragment kept; discards and
// transparent zeros; one colour over a plain row; one colour over stretches of three texels.
// The sRGB stores (the last lanes of a run or a short run as the first lanes of eight) store
// what the general path stores, and nothing on either side of the run.
TEST(Rasterizer, SrgbRunsAtEveryPlaceByATileEdgeStoreAsTheGeneralPathDoes) {
  constexpr uint32_t kW = 2 * kTileSize;
  struct Run {
    uint32_t lo, length;
    int kind;
  };
  std::vector<Run> runs;
  for (int kind = 0; kind < 4; ++kind) {
    for (uint32_t length = 1; length <= 17; ++length) {
      for (uint32_t lo = kTileSize - 8 - length; lo <= kTileSize; ++lo)
        runs.push_back({lo, length, kind});
    }
  }
  const auto h = static_cast<uint32_t>(runs.size());
  const FragmentRun port = [&](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const auto x = static_cast<uint32_t>(in.position.x);
    const auto y = static_cast<uint32_t>(in.position.y);
    const int kind = runs[y].kind;
    const float v = float((x * 37 + y * 11) % 101) / 100.0f;
    if (in.varyings[0] == 0) {
      const float u = kind == 2 ? 0.4f : kind == 3 ? float(x / 3 % 5) / 4.0f : v;
      out.color[0] = {u, 1 - u, u * u, 0.5f + u / 2};
      return true;
    }
    if (kind == 1 && (x * 7 + y) % 5 == 1) return false;
    if (kind == 1 && (x + y) % 4 == 2) {
      out.color[0] = {};
      return true;
    }
    const float a = kind >= 2 ? 0.5f + float(y % 2) / 2 : 0.25f + v * 0.75f;
    const float c = kind >= 2 ? float(y % 7) / 6.0f : v;
    out.color[0] = {a * c, a * (1 - c), a * 0.5f, a};
    return true;
  };
  for_each_srgb_store([&](Format format, const std::optional<BlendState>& blend, bool spans) {
    expect_drawn_as_general(kW, h, format, blend, port, spans, [&](Scene& s) {
      s.rect(0, 0, float(kW), float(h), {0, 0, 0, 1});
      for (uint32_t y = 0; y < h; ++y) {
        const Run& r = runs[y];
        s.rect(float(r.lo), float(y), float(r.lo + r.length), float(y + 1), {1, 0, 0, 1});
      }
    });
  });
}

// A fragment that repeats the last store's colour over the same texel takes its result; one
// that differs from it in one channel of its colour, in its texel below or by a discard ends
// such a run of repeats where it stands, at every place in a row, in 8-bit and half-float
// targets, across a tile's edge.
TEST(Rasterizer, RepeatedStoresEndAtTheFirstFragmentThatDiffers) {
  static constexpr uint32_t kW = 67, kH = 24;  // rows past one 64-pixel tile
  const Format formats[] = {Format::Bgra8UnormSrgb, Format::Rgba8Unorm, Format::Rgba16Float,
                            Format::R16Float};
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : formats) {
    for (const auto& blend : blends) {
      SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace"));
      // The lower rectangle (alpha 1) is one colour with one other texel per row; the upper one
      // (alpha 0.5) is one colour with, per row, a discard and a texel one channel apart.
      expect_rects_as_general(kW, kH, format, blend,
                              [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                                const auto x = static_cast<uint32_t>(in.position.x);
                                const auto y = static_cast<uint32_t>(in.position.y);
                                const float* v = in.varyings;
                                Vec4 c{v[0], v[1], v[2], v[3]};
                                if (v[3] == 1.0f) {
                                  if (x == (3 * y + 2) % kW) c = {0.9f, 0.1f, 0.5f, 1};
                                } else {
                                  if (x == y + 3) return false;
                                  if (x == (5 * y + 1) % kW) c[y % 4] += 0.25f;
                                }
                                out.color[0] = c;
                                return true;
                              },
                              {0.2f, 0.3f, 0.4f, 1}, {0.3f, 0.1f, 0.2f, 0.5f});
    }
  }
}

// Blocks of sixteen fragments of one colour but for one channel of one fragment, at every place
// in the block and in every channel, over plain and varied rows: the sRGB stores, which take a
// block of one colour whole, store what the general path stores.
TEST(Rasterizer, OneFragmentApartInABlockOfOneColourStoresAsTheGeneralPathDoes) {
  static constexpr uint32_t kW = 64, kH = 128;  // row y: fragment y % 16 of block y / 16 % 4
  const std::optional<BlendState> blends[] = {std::nullopt, kPremultipliedOver};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    for (const auto& blend : blends) {
      SCOPED_TRACE(std::string(format_name(format)) + (blend ? " over" : " replace"));
      expect_rects_as_general(kW, kH, format, blend,
                              [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
                                const auto x = static_cast<uint32_t>(in.position.x);
                                const auto y = static_cast<uint32_t>(in.position.y);
                                if (in.varyings[0] == 0) {
                                  // Below: the upper half plain, the lower half varied.
                                  const float h = y < kH / 2 ? 0.5f : float(x % 9) / 8.0f;
                                  out.color[0] = {h, 1 - h, 0.25f, 1};
                                  return true;
                                }
                                Vec4 c{0.3f, 0.1f, 0.2f, 0.5f};
                                if (x == y % 16 + 16 * (y / 16 % 4)) c[y / 16 % 4] += 0.25f;
                                out.color[0] = c;
                                return true;
                              },
                              {0, 0, 0, 1}, {1, 0, 0, 1});
    }
  }
}

// Rectangles of one colour each, premultiplied over a w x h 8-bit target loaded with
// below(x, y, channel) and not cleared, drawn by the general or the fast paths (with the port
// given, else the rectangles' colours); the bytes.
std::vector<std::byte> over_loaded_target(
    uint32_t w, uint32_t h, Format format, const std::vector<std::pair<Rect, Vec4>>& rects,
    const std::function<uint8_t(uint32_t, uint32_t, int)>& below, bool general, unsigned threads,
    FragmentRun port = nullptr) {
  Scene s(w, h, format, kPremultipliedOver);
  s.general_paths = general;
  s.pipeline->vertex.flat_mask = 0b1111;
  if (port) s.pipeline->fragment = FragmentEntry{port};
  for (const auto& [r, colour] : rects)
    s.rect(float(r.x), float(r.y), float(r.x + r.width), float(r.y + r.height), colour);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      std::byte* t = s.target->texel(0, x, y, 0);
      for (int c = 0; c < 4; ++c)
        t[c] = static_cast<std::byte>(below(x, y, c));
    }
  }
  WorkerPool pool(threads);
  auto state = s.draw_state();
  RenderPass pass;
  pass.attachments = {{View{s.target, format}, LoadOp::Load, StoreOp::Store, {}}};
  pass.draws = {{state, false, static_cast<uint32_t>(s.vertices.size() / 6)}};
  pass.general_paths = general;
  run_render_pass(pass, pool);
  return s.bytes();
}

// A transparent zero of either sign, premultiplied over an 8-bit texel, stores what the
// general path stores over every code of every channel.
TEST(Rasterizer, TransparentZeroOverEveryEightBitCodeStoresWhatTheGeneralPathStores) {
  // Texel x holds code x in every channel, row 1 with the channels turned around.
  const auto below = [](uint32_t x, uint32_t y, int c) {
    return static_cast<uint8_t>(y == 1 && c % 2 == 0 ? 255 - x : x);
  };
  for (Format format :
       {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb, Format::Rgba8Unorm, Format::Bgra8Unorm}) {
    for (float zero : {0.0f, -0.0f}) {
      SCOPED_TRACE(std::string(format_name(format)) + (std::signbit(zero) ? " -0" : " +0"));
      const std::vector<std::pair<Rect, Vec4>> rects = {{{0, 0, 256, 2}, {zero, zero, zero, zero}}};
      const auto general = over_loaded_target(256, 2, format, rects, below, true, 1);
      EXPECT_EQ(over_loaded_target(256, 2, format, rects, below, false, 1), general);
      EXPECT_EQ(over_loaded_target(256, 2, format, rects, below, false, 8), general);
    }
  }
}

// Wide rectangles of one colour each (the upper and lower halves of tiles, one colour after
// another, the lower one's runs starting and ending off the sixteen-lane blocks) premultiplied
// over sRGB texels that hold every code in every channel in each row, with plain rows among
// them: where the stores tabulate a colour's results over every code, they store what the
// general path stores. Colours outside [0, 1], NaN, alpha 0 and 1 and the encoding's linear end
// are among them.
TEST(Rasterizer, ManyFragmentsOfOneColourOverEveryCodeStoreAsTheGeneralPathDoes) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  static const Vec4 kColours[] = {{0.3f, 0.6f, 0.9f, 1},
                                  {0.2f, 0.1f, 0.05f, 0.5f},
                                  {0.5f, 0.25f, 0, 0},
                                  {2, -1, 0.5f, 0.75f},
                                  {kNan, 0.5f, 0.2f, 0.5f},
                                  {0.1f, 0.2f, 0.3f, kNan},
                                  {1e-9f, 0.999999f, 1.000001f, 0.999f},
                                  {0.0031308f, 0.04045f, 0.5f, 0.25f},
                                  {-0.0f, 0.25f, 0.5f, 1.5f}};
  constexpr uint32_t kW = 256, kH = 64;
  // An odd multiple of x per channel runs through every code along a row; every eighth row is
  // plain.
  const auto below = [](uint32_t x, uint32_t y, int c) {
    const uint32_t at = y % 8 == 7 ? 5 : x;
    return static_cast<uint8_t>(at * (2 * c + 1) + 17 * y + 61 * c);
  };
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    for (size_t i = 0; i + 1 < std::size(kColours); ++i) {
      SCOPED_TRACE(std::string(format_name(format)) + " colours " + std::to_string(i));
      const std::vector<std::pair<Rect, Vec4>> rects = {
          {{0, 0, kW, kH / 2}, kColours[i]}, {{3, kH / 2, kW - 6, kH / 2}, kColours[i + 1]}};
      const auto general = over_loaded_target(kW, kH, format, rects, below, true, 1);
      EXPECT_EQ(over_loaded_target(kW, kH, format, rects, below, false, 1), general);
      EXPECT_EQ(over_loaded_target(kW, kH, format, rects, below, false, 8), general);
    }
  }
}

// Instance i's colour in the instanced draws below.
Vec4 instance_colour(uint32_t i) {
  return Vec4{0.001f * float(i), 1 - 0.001f * float(i), 0.5f, 1};
}

// `count` instances of a colour and a pixel each, instance `first` drawn at 0, 0 and the ones
// after it across rows of `width` pixels.
std::vector<float> pixel_instances(uint32_t count, uint32_t first, uint32_t width) {
  std::vector<float> data;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec4 c = instance_colour(i);
    const uint32_t at = i - std::min(i, first);
    data.insert(data.end(), {c.x, c.y, c.z, c.w, float(at % width), float(at / width)});
  }
  return data;
}

// Each vertex of an instanced draw reads its own instance's attributes and its own per-vertex
// ones; where both kinds of buffer give a location, the later buffer's value is the one read.
// Each instance is a pixel-sized strip, a thousand of them: several chunks of triangles.
TEST(Rasterizer, InstancesReadTheirOwnAttributes) {
  constexpr uint32_t kInstances = 1000, kFirstInstance = 2, kWidth = 64, kHeight = 32;
  const Vec4 per_vertex_colour{0.25f, 0.5f, 0.75f, 1};
  std::vector<float> vertex_data;  // corner x, y, then a colour: the same for all four
  for (uint32_t v = 0; v < 4; ++v)
    vertex_data.insert(vertex_data.end(),
                       {float(v & 1), float(v >> 1), per_vertex_colour.x, per_vertex_colour.y,
                        per_vertex_colour.z, per_vertex_colour.w});
  const std::vector<float> instance_data =
      pixel_instances(kFirstInstance + kInstances, kFirstInstance, kWidth);
  const VertexBufferLayout corner_only{24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}};
  const VertexBufferLayout corner_and_colour{
      24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}};
  const VertexBufferLayout instance{
      24, StepMode::Instance, {{VertexFormat::Float32x4, 0, 1}, {VertexFormat::Float32x2, 16, 2}}};
  struct Case {
    const char* what;
    std::vector<VertexBufferLayout> buffers;
    bool instance_colour;  // which value location 1 holds
  } cases[] = {
      {"apart", {corner_only, instance}, true},
      {"both give the colour, the instance buffer later", {corner_and_colour, instance}, true},
      {"both give the colour, the vertex buffer later", {instance, corner_and_colour}, false},
  };
  for (const Case& c : cases) {
    Scene s(kWidth, kHeight, Format::Rgba32Float);
    s.pipeline->topology = Topology::TriangleStrip;
    s.pipeline->buffers = c.buffers;
    s.pipeline->vertex.flat_mask = 0b1111;  // the colour as read, not interpolated
    s.pipeline->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
      const Vec4 corner = in.f(0), offset = in.f(2), colour = in.f(1);
      out.position = {(corner.x + offset.x) / (kWidth / 2) - 1,
                      1 - (corner.y + offset.y) / (kHeight / 2), 0, 1};
      for (int i = 0; i < 4; ++i)
        out.varyings[i] = colour[i];
    };
    const auto buffer = [](const std::vector<float>& data) {
      auto b = std::make_shared<Buffer>(data.size() * 4);
      std::memcpy(b->bytes().data(), data.data(), b->size());
      return BufferBinding{b, 0, b->size()};
    };
    auto state = std::make_shared<DrawState>();
    state->pipeline = s.pipeline;
    for (const VertexBufferLayout& layout : c.buffers)
      state->vertex_buffers.push_back(
          buffer(layout.step == StepMode::Instance ? instance_data : vertex_data));
    state->viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
    state->scissor = {0, 0, kWidth, kHeight};
    RenderPass pass;
    pass.attachments = {{View{s.target, s.format}, LoadOp::Clear, StoreOp::Store, {}}};
    pass.draws = {{state, false, 4, kInstances, 0, kFirstInstance}};
    for (unsigned threads : {1u, 3u}) {
      WorkerPool pool(threads);
      run_render_pass(pass, pool);
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          const uint32_t i = y * kWidth + x;
          const Vec4 want = i >= kInstances     ? Vec4{}
                            : c.instance_colour ? instance_colour(kFirstInstance + i)
                                                : per_vertex_colour;
          const Vec4 got = s.at(x, y);
          ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
              << c.what << ", " << threads << " threads, at " << x << "," << y << ": " << got.x
              << " " << got.y << " " << got.z;
        }
      }
    }
  }
}

// A stage whose attributes are all per instance shades an instance's vertices in one call:
// every vertex once, as the call per vertex gives it, where the vertex stage's items split
// instances (strips of five, whose fifth vertex repeats the fourth, plain and indexed) and
// where they do not (strips of four).
TEST(Rasterizer, InstancesShadedInOneCallGiveWhatEachVertexsCallGives) {
  constexpr uint32_t kInstances = 1000, kFirstInstance = 2, kWidth = 64, kHeight = 32;
  const std::vector<float> instance_data =
      pixel_instances(kFirstInstance + kInstances, kFirstInstance, kWidth);
  // The corner of vertex kFirstVertex + k: the fifth of a strip of five is the fourth again.
  static constexpr uint32_t kFirstVertex = 7;
  static constexpr float kCorner[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}};
  const auto shade = [](const VertexInput& in, uint32_t v, Vec4& position, float* varyings) {
    const Vec4 colour = in.f(1), offset = in.f(2);
    const float* corner = kCorner[v - kFirstVertex];
    position = {(corner[0] + offset.x) / (kWidth / 2) - 1,
                1 - (corner[1] + offset.y) / (kHeight / 2), 0, 1};
    for (int i = 0; i < 4; ++i)
      varyings[i] = colour[i];
  };
  struct Case {
    const char* what;
    uint32_t count;
    bool indexed;
  } cases[] = {{"strips of four", 4, false},
               {"strips of five", 5, false},
               {"indexed strips of five", 5, true}};
  for (const Case& c : cases) {
    for (bool at_once : {false, true}) {
      Scene s(kWidth, kHeight, Format::Rgba32Float);
      s.pipeline->topology = Topology::TriangleStrip;
      s.pipeline->buffers = {{24,
                              StepMode::Instance,
                              {{VertexFormat::Float32x4, 0, 1}, {VertexFormat::Float32x2, 16, 2}}}};
      s.pipeline->vertex.flat_mask = 0b1111;
      s.pipeline->vertex.run = [shade](const Bindings&, const VertexInput& in, VertexOutput& out) {
        shade(in, in.vertex_index, out.position, out.varyings.data());
      };
      // Which vertex of which instance the call for several was given (items are apart).
      std::vector<uint8_t> shaded(size_t{kFirstInstance + kInstances} * c.count);
      if (at_once) {
        s.pipeline->vertex.instance = [&](const Bindings&, const VertexInput& in,
                                          std::span<const uint32_t> vertices, float* out,
                                          size_t stride) {
          for (const uint32_t v : vertices) {
            Vec4 position;
            shade(in, v, position, out + 4);
            std::memcpy(out, &position, sizeof position);
            out += stride;
            ++shaded[size_t{in.instance_index} * c.count + (v - kFirstVertex)];
          }
        };
      }
      const auto buffer = [](std::span<const std::byte> data) {
        auto b = std::make_shared<Buffer>(data.size());
        std::memcpy(b->bytes().data(), data.data(), b->size());
        return BufferBinding{b, 0, b->size()};
      };
      auto state = std::make_shared<DrawState>();
      state->pipeline = s.pipeline;
      state->vertex_buffers = {buffer(std::as_bytes(std::span(instance_data)))};
      // Vertices kFirstVertex on: the draw's first, or the indices plus the base vertex.
      const std::vector<uint32_t> indices = {1, 2, 3, 4, 5};
      state->index_buffer = buffer(std::as_bytes(std::span(indices)));
      state->viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
      state->scissor = {0, 0, kWidth, kHeight};
      RenderPass pass;
      pass.attachments = {{View{s.target, s.format}, LoadOp::Clear, StoreOp::Store, {}}};
      pass.draws = {{state, c.indexed, c.count, kInstances, c.indexed ? 0u : kFirstVertex,
                     kFirstInstance, c.indexed ? int32_t{kFirstVertex} - 1 : 0}};
      for (unsigned threads : {1u, 3u}) {
        std::fill(shaded.begin(), shaded.end(), 0);
        WorkerPool pool(threads);
        run_render_pass(pass, pool);
        for (uint32_t i = 0; at_once && i < kFirstInstance + kInstances; ++i) {
          for (uint32_t v = 0; v < c.count; ++v)
            ASSERT_EQ(shaded[size_t{i} * c.count + v], i >= kFirstInstance ? 1 : 0)
                << c.what << ", " << threads << " threads, instance " << i << " vertex " << v;
        }
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t i = y * kWidth + x;
            const Vec4 want = i < kInstances ? instance_colour(kFirstInstance + i) : Vec4{};
            const Vec4 got = s.at(x, y);
            ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << c.what << (at_once ? ", at once, " : ", ") << threads << " threads, at " << x
                << "," << y;
          }
        }
      }
    }
  }
}

// Rows of one colour premultiplied over sRGB texels that hold every code, long enough for the
// stores to tabulate the colour and then look whole blocks of sixteen up, each row broken at a
// place that moves along it (a block's first fragment, inside one, its last, past a tile's
// edge) by a discard, by one channel of one fragment, by a transparent zero or not at all; the
// lower rectangle's runs start and end off the blocks, in a colour of its own, and every eighth
// row is plain: what the general path stores, on either side of the break.
TEST(Rasterizer, TabulatedRunsOfOneColourStoreAsTheGeneralPathDoesUpToTheirBreak) {
  constexpr uint32_t kW = 200, kH = 64;  // rows of three tiles and a part
  const auto below = [](uint32_t x, uint32_t y, int c) {
    const uint32_t at = y % 8 == 7 ? 9 : x;
    return static_cast<uint8_t>(at * (2 * c + 1) + 13 * y + 41 * c);
  };
  const FragmentRun port = [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const auto x = static_cast<uint32_t>(in.position.x);
    const auto y = static_cast<uint32_t>(in.position.y);
    Vec4 c{in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
    if (x == (y * 23 + 5) % kW) {
      switch (y % 4) {
        case 0:
          return false;
        case 1:
          c[y / 4 % 4] += 0.125f;
          break;
        case 2:
          c = {};
          break;
        default:
          break;
      }
    }
    out.color[0] = c;
    return true;
  };
  const std::vector<std::pair<Rect, Vec4>> rects = {
      {{0, 0, kW, kH / 2}, {0.3f, 0.15f, 0.05f, 0.6f}},
      {{3, kH / 2, kW - 6, kH / 2}, {0.1f, 0.4f, 0.2f, 0.45f}}};
  for (Format format : {Format::Bgra8UnormSrgb, Format::Rgba8UnormSrgb}) {
    SCOPED_TRACE(format_name(format));
    const auto general = over_loaded_target(kW, kH, format, rects, below, true, 1, port);
    EXPECT_EQ(over_loaded_target(kW, kH, format, rects, below, false, 1, port), general);
    EXPECT_EQ(over_loaded_target(kW, kH, format, rects, below, false, 8, port), general);
  }
}

TEST(Rasterizer, CullsByWinding) {
  Scene s = counting_scene(4, 4);
  s.pipeline->cull = CullMode::Back;  // front faces are counter-clockwise on screen
  s.vertex(0, 0, {1, 0, 0, 0});
  s.vertex(4, 0, {1, 0, 0, 0});
  s.vertex(0, 4, {1, 0, 0, 0});  // clockwise on screen: culled
  s.vertex(0, 0, {1, 0, 0, 0});
  s.vertex(0, 4, {1, 0, 0, 0});
  s.vertex(4, 4, {1, 0, 0, 0});  // counter-clockwise: drawn
  WorkerPool pool(1);
  s.draw(pool);
  EXPECT_EQ(s.at(3, 0).x, 0.0f);
  EXPECT_EQ(s.at(0, 3).x, 1.0f);
}

// Quads drawn as strips of two triangles, whether or not they make an axis-aligned rectangle:
// each covers and shades what its two triangles drawn as a list do, on the fast paths and on the
// general one, pixel for pixel, with smooth varyings in pairs, alone and among flat ones. The table
// has corners between, on and at pixel centres, sub-pixel slivers, every corner order (both
// diagonals, both windings), quads across tiles and past the target, scissored, hidden behind
// opaque claims, and quads that are no rectangle: legs along the axes with the far corner off,
// a parallelogram.
TEST(Rasterizer, RectangleStripsDrawWhatTheirTrianglesDraw) {
  struct Quad {
    float x0, y0, x1, y1;
    int order;         // which corner comes first and which way the strip turns
    float far_dx = 0;  // moves the fourth corner: no rectangle
    float skew = 0;    // moves the bottom corners sideways: a parallelogram
  };
  std::vector<Quad> quads = {
      {3, 4, 40, 30, 0},
      {2.5f, 6.5f, 70.5f, 20.5f, 1},
      {60.2f, 3.7f, 130.9f, 90.1f, 2},
      {10, 50, 11, 51, 3},
      {20.4f, 70.2f, 20.6f, 99, 4},
      {30, 80.45f, 90, 80.55f, 5},
      {-30, -20, 50, 10, 6},
      {250, 150, 330, 230, 7},
      {100, 100, 164, 164, 1},
      {63.5f, 63.5f, 64.5f, 65, 2},
      {5, 120, 60, 170, 0, 3},
      {70, 120, 120, 170, 3, 0, 5},
      {130, 20, 200, 60, 5, -0.5f},
      // Beyond the guard band, where triangles are clipped: one half of the strip, or both.
      {5, 180, 50, 210, 0, 1e5f},
      {-4e4f, 100, 40, 130, 2},
  };
  uint32_t seed = 5;
  for (int i = 0; i < 40; ++i) {
    const float x = float(lcg(seed) % 3000) / 10 - 20, y = float(lcg(seed) % 2200) / 10 - 20;
    quads.push_back({x, y, x + float(lcg(seed) % 900) / 10 + 0.1f,
                     y + float(lcg(seed) % 700) / 10 + 0.1f, int(lcg(seed) % 8)});
  }
  // Corners in strip order for each `order`: (q0, q1, q2, q3) with q1 and q2 on the diagonal.
  const auto corners = [](const Quad& q) {
    const std::pair<float, float> tl{q.x0 + q.skew, q.y0}, tr{q.x1 + q.skew, q.y0};
    const std::pair<float, float> bl{q.x0, q.y1}, br{q.x1 + q.far_dx, q.y1};
    const std::array<std::array<std::pair<float, float>, 4>, 8> orders = {{
        {tl, tr, bl, br},
        {tl, bl, tr, br},
        {tr, tl, br, bl},
        {tr, br, tl, bl},
        {bl, br, tl, tr},
        {bl, tl, br, tr},
        {br, bl, tr, tl},
        {br, tr, bl, tl},
    }};
    return orders[size_t(q.order)];
  };
  struct Variant {
    Format format;
    uint64_t flat;  // the flat varyings' mask: every one, or some among smooth ones
    bool claims;
    std::optional<Rect> scissor;
    // Clip positions scaled by a w of 1 to 2 per vertex, with a depth: the same screen
    // corners, interpolated with perspective; the stage writes the depth and 1 / w.
    bool perspective = false;
  };
  const Variant variants[] = {
      {Format::Rgba32Float, 0, false, std::nullopt},
      {Format::Rgba32Float, 0, false, Rect{17, 9, 201, 150}},
      {Format::Rgba32Float, 0, false, std::nullopt, true},
      {Format::Bgra8UnormSrgb, 0, false, std::nullopt},
      // Smooth neighbours, a smooth one alone and a flat one between.
      {Format::Rgba32Float, 0b0100, false, std::nullopt},
      {Format::Bgra8UnormSrgb, 0b1111, true, std::nullopt},
      {Format::Rgba8Unorm, 0b1111, true, Rect{40, 30, 250, 180}},
  };
  for (const Variant& v : variants) {
    auto render = [&](bool strips, bool general) {
      Scene s(300, 220, v.format, kPremultipliedOver);
      s.scissor = v.scissor;
      s.general_paths = general;
      s.pipeline->vertex.flat_mask = v.flat;
      if (v.claims) {
        s.pipeline->fragment->opaque = [](const Bindings&, const OpaqueQuery& q,
                                          OpaqueClaim& claim) {
          if (q.varyings[3] < 1.0f) return;
          claim.rects[0] = {20, 10, 160, 200};
          claim.rects[1] = {90, 40, 280, 120};
          claim.count = 2;
          claim.solid = q.varyings[0] > 0.5f;
          claim.colour = {q.varyings[0], q.varyings[1], q.varyings[2], q.varyings[3]};
        };
      }
      if (v.perspective) {
        const auto flat_run = s.pipeline->vertex.run;
        s.pipeline->vertex.run = [flat_run](const Bindings& b, const VertexInput& in,
                                            VertexOutput& out) {
          flat_run(b, in, out);
          // From the vertex's own corner: the same in a strip and in a list.
          const Vec4 corner = in.f(0);
          const float w = 1.0f + 0.5f * std::fmod(std::floor(corner.x + corner.y), 3.0f);
          out.position = {out.position.x * w, out.position.y * w, (0.2f + 0.1f * w) * w, w};
        };
        s.pipeline->fragment->run = [](const Bindings&, const FragmentInput& in,
                                       FragmentOutput& out) {
          out.color[0] = {in.varyings[0], in.varyings[1], in.position.z, in.position.w};
          return true;
        };
      }
      if (strips) s.pipeline->topology = Topology::TriangleStrip;
      std::vector<std::pair<uint32_t, uint32_t>> ranges;
      uint32_t colours = 9;
      for (const Quad& q : quads) {
        const auto c = corners(q);
        const float a = lcg(colours) % 3 == 0 ? 1.0f : 0.7f;
        std::array<Vec4, 4> colour;
        for (Vec4& k : colour) {
          const float r = (lcg(colours) % 256) / 255.0f, g = (lcg(colours) % 256) / 255.0f;
          k = {r * a, g * a, a * 0.5f, a};
          // A flat varying is the same at every corner: a strip's halves and the list's take
          // it from different ones.
          for (int i = 0; i < 4; ++i)
            if (v.flat >> i & 1) k[i] = colour[0][i];
        }
        const uint32_t first = static_cast<uint32_t>(s.vertices.size() / 6);
        // The strip, or its two triangles as a list.
        const std::vector<size_t> order =
            strips ? std::vector<size_t>{0, 1, 2, 3} : std::vector<size_t>{0, 1, 2, 2, 1, 3};
        for (size_t i : order)
          s.vertex(c[i].first, c[i].second, colour[i]);
        ranges.push_back({first, static_cast<uint32_t>(s.vertices.size() / 6)});
      }
      WorkerPool pool(3);
      s.draw(pool, {0.1f, 0.2f, 0.3f, 1}, ranges);
      return s.bytes();
    };
    SCOPED_TRACE(std::string(format_name(v.format)) + " flat " + std::to_string(v.flat) +
                 (v.scissor ? " scissored" : "") + (v.perspective ? " perspective" : ""));
    // The strips' fast paths against the list's and against the general path's triangles.
    const auto strips = render(true, false);
    for (bool general : {false, true}) {
      SCOPED_TRACE(general ? "general" : "list");
      const auto triangles = render(false, general);
      ASSERT_EQ(triangles.size(), strips.size());
      size_t texel = texel_bytes(v.format), wrong = 0;
      for (size_t i = 0; i < triangles.size(); i += texel) {
        if (std::memcmp(&triangles[i], &strips[i], texel) != 0 && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << i / texel % 300 << ", " << i / texel / 300 << ") differs";
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

}  // namespace
}  // namespace os::softgpu
