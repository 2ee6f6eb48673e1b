// Per-fragment ports shaded eight fragments at a time: the same bits as one call per fragment.
// Compiled with the optimiser on (see CMakeLists.txt), as the ports of the system are, so that
// the loop around these ports is the vectorised one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "os/softgpu/device.h"

namespace os::softgpu {
namespace lanes_test {

constexpr uint32_t kWidth = 150, kHeight = 96;

// A box's coverage at p with a one-pixel ramp at its edges, as the quads benchmark's shader
// has it: the box's corner (x, y), its half size (hx, hy).
float box_coverage(const Vec4& p, float x, float y, float hx, float hy) {
  const float qx = std::fabs(p.x - x - hx) - hx;
  const float qy = std::fabs(p.y - y - hy) - hy;
  return std::clamp(0.5f - std::max(qx, qy), 0.0f, 1.0f);
}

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

// Quads of many rows as instances (x0, y0, x1, y1, then a flat colour), drawn as strips of
// two triangles: narrow, a tile, across tile edges, thin, slanted by their w, so that their
// rows reach the loop in blocks of rows, each row as two halves.
std::vector<float> boxes() {
  struct Box {
    float x0, y0, x1, y1;
  };
  const Box boxes[] = {{10.3f, 4.6f, 57.8f, 60.2f},    {64, 0, 128, 64},
                       {50.5f, 30.2f, 140.1f, 90.7f},  {2.7f, 70.1f, 5.2f, 95.9f},
                       {20.1f, 62.4f, 147.9f, 66.6f},  {99.9f, 1.1f, 100.6f, 80.3f},
                       {-20.5f, -8.2f, 170.2f, 120.4f}};
  std::vector<float> out;
  uint32_t seed = 11;
  for (const Box& b : boxes) {
    out.insert(out.end(), {b.x0, b.y0, b.x1, b.y1});
    for (int k = 0; k < 4; ++k)
      out.push_back(float(next(seed) % 256) / 255.0f);
  }
  return out;
}

// The target's bytes after one draw of v through port, submitted to a device with `threads`
// threads, in a viewport of `size` pixels square from the target's corner (larger than the
// target, its pixels outside are scissored away); v as vertices, or where `quads` is set as
// instances of boxes().
std::vector<std::byte> render(const FragmentRun& port, Format format, bool general,
                              unsigned threads, const std::vector<float>& v = vertices(),
                              float size = 0, bool quads = false) {
  Device device(threads);
  auto pipeline = std::make_shared<RenderPipelineState>();
  pipeline->buffers = {
      {24, StepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}};
  if (quads) {
    pipeline->buffers = {{32,
                          StepMode::Instance,
                          {{VertexFormat::Float32x4, 0, 0}, {VertexFormat::Float32x4, 16, 1}}}};
    pipeline->topology = Topology::TriangleStrip;
  }
  pipeline->vertex.varying_count = 4;
  pipeline->vertex.flat_mask = 0b1111;
  const float width = size > 0 ? size : float(kWidth), height = size > 0 ? size : float(kHeight);
  // Depth and w from the position, so that both change along a row.
  pipeline->vertex.run = [=](const Bindings&, const VertexInput& in, VertexOutput& out) {
    Vec4 p = in.f(0);
    if (quads) {
      const Vec4 box = p;
      p = {in.vertex_index & 1 ? box.z : box.x, in.vertex_index & 2 ? box.w : box.y, 0, 0};
    }
    const float w = size > 0 ? 1.0f : 1.0f + p.x / 300.0f;
    const float z = size > 0 ? 0.25f : p.y / 200.0f;  // within the depth range
    out.position = {(p.x / width * 2 - 1) * w, (1 - p.y / height * 2) * w, z * w, w};
    const Vec4 colour = in.f(1);
    for (int i = 0; i < 4; ++i)
      out.varyings[i] = colour[i];
  };
  pipeline->fragment = FragmentEntry{port};
  std::optional<BlendState> blend;
  if (format != Format::Rgba32Float) blend = kPremultipliedOver;
  pipeline->targets = {{format, blend, kWriteAll}};

  auto buffer = *device.create_buffer(v.size() * sizeof(float));
  std::memcpy(buffer->bytes().data(), v.data(), buffer->size());
  auto target = *device.create_texture(format, {kWidth, kHeight, 1}, 1);
  auto state = std::make_shared<DrawState>();
  state->pipeline = pipeline;
  state->vertex_buffers = {{buffer, 0, buffer->size()}};
  state->viewport = {0, 0, width, height, 0, 1};
  state->scissor = {0, 0, kWidth, kHeight};
  RenderPass pass;
  pass.attachments = {{View{target, format}, LoadOp::Clear, StoreOp::Store, {0.2f, 0.3f, 0.4f, 1}}};
  pass.draws = {quads ? Draw{state, false, 4, static_cast<uint32_t>(v.size() / 8)}
                      : Draw{state, false, static_cast<uint32_t>(v.size() / 6)}};
  pass.general_paths = general;
  bool done = false;
  device.submit({std::move(pass)}, [&](const Completion& c) { done = c.ok(); });
  EXPECT_TRUE(done);
  const std::byte* p = target->texel(0, 0, 0, 0);
  return {p, p + size_t{kWidth} * kHeight * texel_bytes(format)};
}

// Each lane's position reaches its own fragment and its colour its own texel, through
// selects, absolute values, divides, conversions, NaN and infinities, and discards, over
// triangles and over quads of many rows. A float target keeps the ports' bits; an sRGB one takes
// them through its blend.
TEST(Lanes, PortsShadeEightAtATimeAsOneCallPerFragmentDoes) {
  struct Case {
    const char* name;
    FragmentRun port;
  };
  const Case cases[] = {
      {"box coverage",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float* v = in.varyings;
         out.color[0] =
             Vec4{v[0], v[1], v[2], v[3]} * box_coverage(in.position, 21.3f, 12.6f, 40, 25);
         return true;
       }},
      {"every component",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float x = in.position.x, y = in.position.y, z = in.position.z, w = in.position.w;
         const float v0 = in.varyings[0], v1 = in.varyings[1];
         const float near = 1.0f / (y - 40.5f);  // infinite on row 40
         const float slope = y / (x - 100.5f);
         out.color[0] = {x * v0 + y, std::max(near - near, z),  // NaN on row 40
                         w < 1.2f ? slope : std::min(near, v1), float(int(x * 0.25f) & 3) + near};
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
      // Alpha written on some columns only: the others take the one before's, row after row.
      {"carried alpha",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         out.color[0].x = in.varyings[0] * 0.5f;
         out.color[0].y = in.position.y / 96.0f;
         out.color[0].z = in.position.w * 0.25f;
         if (int(in.position.x) % 7 == 3) out.color[0].w = in.position.x / 150.0f;
         return true;
       }},
  };
  for (const Case& c : cases) {
    for (Format format : {Format::Rgba32Float, Format::Bgra8UnormSrgb}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(format_name(format)));
      const auto general = render(c.port, format, true, 1);
      EXPECT_EQ(render(c.port, format, false, 1), general);
      EXPECT_EQ(render(c.port, format, false, 8), general);
      const auto general_quads = render(c.port, format, true, 1, boxes(), 0, true);
      EXPECT_EQ(render(c.port, format, false, 1, boxes(), 0, true), general_quads);
      EXPECT_EQ(render(c.port, format, false, 8, boxes(), 0, true), general_quads);
    }
  }
}

struct PortCase {
  const char* name;
  FragmentRun port;
};

// Ports for the run loops, over up to nine varyings: the box coverage of the quads benchmark,
// every position component through infinities and NaN, discards, outputs partly written (what
// one leaves unwritten comes from the fragment before), two outputs.
std::vector<PortCase> run_ports() {
  return {
      {"box coverage",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float* v = in.varyings;
         const float coverage = box_coverage(in.position, v[4], v[5], v[6] * 0.5f, v[7] * 0.5f);
         out.color[0] = Vec4{v[0], v[1], v[2], v[3]} * coverage;
         return true;
       }},
      // Row 40 makes infinities and NaN; the others divide by the distance to column 9.
      {"every component",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         const float x = in.position.x, y = in.position.y, z = in.position.z, w = in.position.w;
         const float near = 1.0f / (y - 40.5f);
         const float slope = in.varyings[8] / (x - 9.5f);
         out.color[0] = {x * in.varyings[0] + y, std::max(near - near, z),
                         w < 0.6f ? slope : std::min(near, in.varyings[1]),
                         float(int(x * 0.25f) & 3) + near};
         return true;
       }},
      {"discards",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         out.color[0] = {in.position.x / 128.0f, in.varyings[3], in.position.z, in.position.w};
         return (int(in.position.x) & 3) != 2;
       }},
      // What it leaves unwritten comes from the fragment before, the run's first from carried.
      {"partial writes",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         out.color[0].x = in.position.x * in.varyings[2];
         if (int(in.position.x) % 5 == 1) out.color[0].w = in.position.z;
         if (in.position.x > 12) out.color[1] = {in.position.w, in.varyings[5], 0, 1};
         return in.position.x < 30 || in.position.x > 60;
       }},
      {"two outputs",
       [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
         out.color[0] = {in.position.x, in.position.y, in.position.z, in.varyings[7]};
         out.color[1] = {in.varyings[0] - in.position.w, in.position.x * 0.5f, 1, 0};
         return true;
       }},
  };
}

std::array<uint32_t, 4> bits(const Vec4& v) {
  std::array<uint32_t, 4> out;
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// Runs given as lanes through the run's loop against the port called once per fragment in
// order: every output, keep and the carried output in the same bits, nothing written past the
// run, over flat and smooth varyings, one target and two, runs of 1 to 17 fragments and runs
// across a tile's row of 64.
TEST(Lanes, RunsShadeAsOneCallPerFragmentInOrder) {
  constexpr uint32_t kVaryings = 9;  // one block of eight and one more
  const std::vector<PortCase> ports = run_ports();
  constexpr float kSentinel = -777.0f;
  constexpr uint8_t kUnwritten = 0xab;
  std::vector<uint32_t> counts;
  for (uint32_t n = 1; n <= 17; ++n)
    counts.push_back(n);
  counts.insert(counts.end(), {63, 64, 65, 130});
  const Bindings bindings;
  for (const PortCase& c : ports) {
    for (float y : {7.5f, 40.5f}) {
      for (size_t stride : {size_t{0}, size_t{kVaryings}}) {
        for (size_t targets : {size_t{1}, size_t{2}}) {
          for (uint32_t count : counts) {
            SCOPED_TRACE(std::string(c.name) + ", y " + std::to_string(y) + ", stride " +
                         std::to_string(stride) + ", " + std::to_string(targets) +
                         " targets, count " + std::to_string(count));
            // Positions exactly as long as the run, so a read past it would show under a
            // sanitiser; varyings per fragment where the stride is set.
            std::vector<float> x(count), z(count), w(count);
            std::vector<float> varyings(kVaryings + size_t(count) * stride);
            for (uint32_t j = 0; j < count; ++j) {
              x[j] = 3.5f + float(j);
              z[j] = float(j) * 0.03125f - 0.25f;
              w[j] = 1.0f / (1.0f + float(j) * 0.125f);
            }
            for (size_t i = 0; i < varyings.size(); ++i)
              varyings[i] = 0.1f + float(i % 23) * 0.37f;
            FragmentOutput start;
            for (int i = 0; i < kMaxColorTargets; ++i)
              start.color[i] = {float(i) + 0.25f, -1.5f, 2.0f + float(i), 0.75f};

            // One call per fragment, in order, each output kept as the loop keeps it.
            FragmentOutput carried = start;
            std::vector<std::array<uint32_t, 4>> expected;
            std::vector<uint8_t> expected_keep;
            for (uint32_t j = 0; j < count; ++j) {
              FragmentInput in;
              in.position = {x[j], y, z[j], w[j]};
              in.varyings = varyings.data() + j * stride;
              expected_keep.push_back(c.port(bindings, in, carried) ? 1 : 0);
              for (size_t i = 0; i < targets; ++i)
                expected.push_back(bits(carried.color[i]));
            }

            FragmentSpan span;
            span.count = count;
            span.varyings = varyings.data();
            span.stride = stride;
            span.varying_count = kVaryings;
            span.x = x.data();
            span.z = z.data();
            span.w = w.data();
            span.y = y;
            FragmentOutput run_carried = start;
            std::vector<Vec4> out(count * targets + 8, Vec4{kSentinel, kSentinel, 0, 0});
            std::vector<uint8_t> keep_bytes(count + 8, kUnwritten);
            c.port.each(bindings, span, run_carried, out.data(),
                        reinterpret_cast<bool*>(keep_bytes.data()), targets);

            std::vector<std::array<uint32_t, 4>> got;
            for (size_t i = 0; i < count * targets; ++i)
              got.push_back(bits(out[i]));
            EXPECT_EQ(got, expected);
            EXPECT_EQ(std::vector<uint8_t>(keep_bytes.begin(), keep_bytes.begin() + count),
                      expected_keep);
            for (int i = 0; i < kMaxColorTargets; ++i)
              EXPECT_EQ(bits(run_carried.color[i]), bits(carried.color[i])) << "carried " << i;
            for (size_t i = count * targets; i < out.size(); ++i)
              EXPECT_EQ(out[i].x, kSentinel) << "output " << i << " written past the run";
            for (size_t j = count; j < keep_bytes.size(); ++j)
              EXPECT_EQ(keep_bytes[j], kUnwritten) << "keep " << j << " written past the run";
          }
        }
      }
    }
  }
}

// A block of rows given to the loop in one call, each row as a rectangle's two halves give it:
// a run of each half, the left one first, each half shading into its own carried output. Against
// the port called once per fragment, run after run: every output, keep and both carried outputs
// in the same bits, and the entries between and past the runs unwritten.
TEST(Lanes, RowsOfRunsShadeAsOneCallPerFragmentInOrder) {
  constexpr uint32_t kVaryings = 9;
  // A row: its first run's half, the two runs' lengths and the entries left between them.
  struct Row {
    int left;
    uint32_t first, gap, second;
  };
  struct Layout {
    const char* name;
    uint32_t width;  // entries a row
    float y;         // the first row's
    std::vector<Row> rows;
  };
  std::vector<Layout> layouts = {
      {"one row", 64, 7.5f, {{0, 30, 0, 34}}},
      {"one half", 64, 7.5f, {{0, 64, 0, 0}, {1, 0, 0, 64}, {0, 64, 0, 0}}},
      {"swapped halves, gaps",
       40,
       38.5f,
       {{1, 7, 3, 20}, {0, 1, 0, 39}, {1, 17, 5, 9}, {0, 3, 1, 8}}},
  };
  Layout diagonal{"a diagonal across the rows", 64, 36.5f, {}};
  for (uint32_t r = 0; r < 8; ++r)
    diagonal.rows.push_back({0, 3 + r * 8, 0, 61 - r * 8});
  layouts.push_back(diagonal);
  Layout narrow{"narrow rows", 5, 2.5f, {}};
  for (uint32_t r = 0; r < 40; ++r)
    narrow.rows.push_back({int(r / 6 % 2), r % 6 == 5 ? 5 : r % 6, 0, r % 6 == 5 ? 0 : 5 - r % 6});
  layouts.push_back(narrow);

  constexpr float kSentinel = -777.0f;
  constexpr uint8_t kUnwritten = 0xab;
  const Bindings bindings;
  std::vector<float> varyings(kVaryings);
  for (size_t i = 0; i < varyings.size(); ++i)
    varyings[i] = 0.1f + float(i % 23) * 0.37f;
  for (const PortCase& c : run_ports()) {
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
      const uint32_t entries = layout.width * uint32_t(layout.rows.size());
      std::vector<float> x(entries), z(entries), w(entries);
      for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t k = i % layout.width, r = i / layout.width;
        x[i] = 3.5f + float(k);
        z[i] = float(k) * 0.03125f - 0.25f + float(r) * 0.01f;
        w[i] = 1.0f / (1.0f + float(k) * 0.125f + float(r));
      }
      std::array<FragmentOutput, 2> start, carried, run_carried;
      for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < kMaxColorTargets; ++i)
          start[h].color[i] = {float(i) + 0.25f + float(h), -1.5f, 2.0f + float(i),
                               0.75f - float(h)};
      }
      carried = start;
      run_carried = start;
      std::vector<LaneRun> runs;
      std::vector<std::array<uint32_t, 4>> expected(entries + 8,
                                                    bits({kSentinel, kSentinel, 0, 0}));
      std::vector<uint8_t> expected_keep(entries + 8, kUnwritten);
      for (uint32_t r = 0; r < layout.rows.size(); ++r) {
        const Row& row = layout.rows[r];
        const float y = layout.y + float(r);
        const auto add = [&](int half, uint32_t at, uint32_t count) {
          if (count == 0) return;
          runs.push_back({at, count, y, &run_carried[half]});
          for (uint32_t j = at; j < at + count; ++j) {
            FragmentInput in;
            in.position = {x[j], y, z[j], w[j]};
            in.varyings = varyings.data();
            expected_keep[j] = c.port(bindings, in, carried[half]) ? 1 : 0;
            expected[j] = bits(carried[half].color[0]);
          }
        };
        const uint32_t at = r * layout.width;
        add(row.left, at, row.first);
        add(1 - row.left, at + row.first + row.gap, row.second);
      }

      FragmentSpan span;
      span.varyings = varyings.data();
      span.varying_count = kVaryings;
      span.x = x.data();
      span.z = z.data();
      span.w = w.data();
      std::vector<Vec4> out(entries + 8, Vec4{kSentinel, kSentinel, 0, 0});
      std::vector<uint8_t> keep_bytes(entries + 8, kUnwritten);
      c.port.runs(bindings, span, runs, out.data(), reinterpret_cast<bool*>(keep_bytes.data()));

      std::vector<std::array<uint32_t, 4>> got;
      for (const Vec4& v : out)
        got.push_back(bits(v));
      EXPECT_EQ(got, expected);
      EXPECT_EQ(keep_bytes, expected_keep);
      for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < kMaxColorTargets; ++i) {
          EXPECT_EQ(bits(run_carried[h].color[i]), bits(carried[h].color[i]))
              << "half " << h << ", carried " << i;
        }
      }
    }
  }
}

// A triangle reaching out to the guard band of a viewport 100,000 pixels wide has edge values
// past what converts exactly to floats, which are interpolated one by one: its fragments still
// reach the loop as lanes and shade as one call per fragment does.
TEST(Lanes, FragmentsOfFarEdgesShadeAsOneCallPerFragmentDoes) {
  const FragmentRun port = [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    out.color[0] = {in.position.x / 128.0f, in.position.y / 96.0f, in.position.z, in.position.w};
    return true;
  };
  const float c[4] = {0.5f, 0.5f, 0.5f, 1};
  std::vector<float> v;
  for (auto [x, y] : {std::pair{-3e5f, -3e5f}, {4e5f, -3e5f}, {-3e5f, 4e5f}})
    v.insert(v.end(), {x, y, c[0], c[1], c[2], c[3]});
  const auto general = render(port, Format::Rgba32Float, true, 1, v, 1e5f);
  EXPECT_EQ(render(port, Format::Rgba32Float, false, 1, v, 1e5f), general);
  // Every pixel drawn: not the clear colour's red.
  std::vector<float> red(general.size() / sizeof(float));
  std::memcpy(red.data(), general.data(), general.size());
  for (size_t i = 0; i < red.size(); i += 4)
    ASSERT_NE(red[i], 0.2f) << "pixel " << i / 4;
}

// A run given its positions as one array per component reads what it reads given them as
// entries, in every loop: one target or two, flat varyings or a varying per fragment.
TEST(Lanes, PositionsAsLanesReadAsEntriesInEveryLoop) {
  const FragmentRun port = [](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
    const Vec4 p = in.position;
    out.color[0] = {p.x, p.y, p.z, p.w * in.varyings[0]};
    out.color[1] = {p.w, p.z, p.y, p.x + in.varyings[1]};
    return p.x < 17;
  };
  constexpr uint32_t kCount = 21;
  std::vector<Vec4> entries;
  std::vector<float> x, z, w, varyings;
  for (uint32_t j = 0; j < kCount; ++j) {
    entries.push_back({float(j) + 0.5f, 3.5f, float(j) * 0.125f, 1.0f / float(j + 1)});
    x.push_back(entries.back().x);
    z.push_back(entries.back().z);
    w.push_back(entries.back().w);
    varyings.insert(varyings.end(), {float(j), float(j) * 2});
  }
  const Bindings bindings;
  for (size_t targets : {size_t{1}, size_t{2}}) {
    for (size_t stride : {size_t{0}, size_t{2}}) {
      const auto run = [&](bool lanes) {
        FragmentSpan span;
        span.count = kCount;
        span.varyings = varyings.data();
        span.stride = stride;
        span.varying_count = 2;
        if (lanes) {
          span.x = x.data();
          span.z = z.data();
          span.w = w.data();
          span.y = 3.5f;
        } else {
          span.position = entries.data();
        }
        FragmentOutput carried;
        std::vector<Vec4> out(kCount * targets);
        bool keep[kCount];
        port.each(bindings, span, carried, out.data(), keep, targets);
        std::vector<float> result;
        for (const Vec4& c : out)
          result.insert(result.end(), {c.x, c.y, c.z, c.w});
        for (bool k : keep)
          result.push_back(k ? 1.0f : 0.0f);
        return result;
      };
      SCOPED_TRACE(std::to_string(targets) + " targets, stride " + std::to_string(stride));
      EXPECT_EQ(run(true), run(false));
    }
  }
}

bool plain_port(const Bindings&, const FragmentInput& in, FragmentOutput& out) {
  out.color[0] = in.position;
  return true;
}

// A port every fragment of which is a call is named when it is registered; one the run loops
// inline, or one with a span entry, is not.
TEST(Lanes, RegistrationNamesAPortCalledOncePerFragment) {
  const auto lambda = [](const Bindings& b, const FragmentInput& in, FragmentOutput& out) {
    return plain_port(b, in, out);
  };
  const auto span = [](const Bindings&, const FragmentSpan&, FragmentOutput*, bool*) {};
  const std::function<bool(const Bindings&, const FragmentInput&, FragmentOutput&)> wrapped =
      lambda;
  const struct {
    const char* entry;
    FragmentEntry port;
    bool named;
  } cases[] = {
      {"fs_pointer", FragmentEntry{plain_port}, true},
      {"fs_wrapped", FragmentEntry{wrapped}, true},
      {"fs_lambda", FragmentEntry{lambda}, false},
      {"fs_pointer_span", FragmentEntry{plain_port, span}, false},
  };
  // A module of its own on every run of the test, so that each registration is the first.
  static int runs = 0;
  const std::string module = "@fragment fn registered" + std::to_string(runs++) + "() {}";
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
    register_entry(module, c.entry, c.port);
    // Registered again, it is not named again.
    register_entry(module, c.entry, c.port);
    base::set_log_sink({});
    const auto named = std::ranges::count_if(
        lines, [&](const std::string& l) { return l.find(c.entry) != std::string::npos; });
    EXPECT_EQ(named, c.named ? 1 : 0) << c.entry;
  }
}

}  // namespace lanes_test
}  // namespace os::softgpu
