// Properties of the uber shader that pictures alone do not pin down, drawn into float targets
// through the shader's own pipeline with hand-made bindings.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "os/softgpu/resources.h"
#include "os/softgpu/shader.h"
#include "quon/gpu/wgsl.h"
#include "quon/render/instance_layout.h"
#include "quon/render/testing/fixture.h"
#include "quon/render/testing/per_fragment.h"

namespace quon::render::testing {
namespace {

using gpu::TextureFormat;
using gpu::TextureUsage;

struct Pixels {
  uint32_t width = 0, height = 0;
  std::vector<float> rgba;
  std::array<float, 4> at(uint32_t x, uint32_t y) const {
    const float* p = &rgba[(size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Draws records with the uber module straight into an rgba32float target, with the given
// projection, `images` texture and (for the spring variant) spring buffers.
struct Direct {
  RenderContext t;
  gpu::Texture images;
  gpu::ShaderModule module;
  std::string vs = "vs";
  std::vector<uber::SpringNode> nodes;
  std::vector<uint32_t> ids;
  float clock[2] = {0, 0};
  float flags[4] = {0, 0, 0, 0};
  // The glyph atlas: kGlyphSize squared R8 texels, zero when empty.
  static constexpr uint32_t kGlyphSize = 16;
  std::vector<uint8_t> glyph_texels;

  Direct() {
    images = texture(1, 1, TextureFormat::Rgba8UnormSrgb);
    module = t.renderer->module();
  }

  gpu::Texture texture(uint32_t w, uint32_t h, TextureFormat format) {
    auto tex =
        t.device.create_texture({"test",
                                 {w, h, 1},
                                 1,
                                 1,
                                 format,
                                 TextureUsage::CopyDst | TextureUsage::TextureBinding |
                                     TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    EXPECT_TRUE(tex);
    return *tex;
  }

  void use_springs() {
    auto m = t.device.create_shader_module({"uber", uber::spring_source()});
    EXPECT_TRUE(m);
    module = *m;
    vs = "vs_springs";
  }

  Pixels draw(const std::vector<Instance>& records, uint32_t w, uint32_t h,
              std::array<float, 4> projection = {}, uint32_t viewport_w = 0,
              uint32_t viewport_h = 0) {
    uber::register_ports();
    const TextureFormat format = TextureFormat::Rgba32Float;
    gpu::RenderPipelineDescriptor d;
    d.label = "uber";
    d.vertex = {module, vs, {}, {instance_vertex_layout()}};
    d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
    d.fragment = gpu::FragmentState{module, "fs", {}, {{format, gpu::kPremultipliedOver}}};
    auto pipeline = t.device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline) << pipeline.error().message();

    uber::Globals g{{float(viewport_w ? viewport_w : w), float(viewport_h ? viewport_h : h)},
                    {clock[0], clock[1]},
                    {flags[0], flags[1], flags[2], flags[3]}};
    auto buffer = [&](std::span<const std::byte> bytes, gpu::BufferUsage usage) {
      auto b = t.device.create_buffer(
          {"test", std::max<uint64_t>(bytes.size(), 16), usage | gpu::BufferUsage::CopyDst});
      EXPECT_TRUE(b);
      t.queue.write_buffer(*b, 0, bytes);
      return *b;
    };
    gpu::Buffer globals = buffer(std::as_bytes(std::span(&g, 1)), gpu::BufferUsage::Uniform);
    gpu::Buffer proj = buffer(std::as_bytes(std::span(projection)), gpu::BufferUsage::Uniform);
    gpu::Buffer inst = buffer(std::as_bytes(std::span(records)), gpu::BufferUsage::Vertex);
    gpu::Texture glyphs = texture(kGlyphSize, kGlyphSize, TextureFormat::R8Unorm);
    if (!glyph_texels.empty()) {
      t.queue.write_texture({glyphs}, std::as_bytes(std::span(glyph_texels)),
                            {0, kGlyphSize, kGlyphSize}, {kGlyphSize, kGlyphSize, 1});
    }
    auto layout = pipeline->get_bind_group_layout(0);
    EXPECT_TRUE(layout) << layout.error().message();
    auto group = t.device.create_bind_group({"uber",
                                             *layout,
                                             {{0, gpu::BufferBinding{globals}},
                                              {1, *glyphs.create_view()},
                                              {2, *images.create_view()},
                                              {3, gpu::BufferBinding{proj}}}});
    EXPECT_TRUE(group) << group.error().message();
    std::optional<gpu::BindGroup> springs;
    if (vs == "vs_springs") {
      gpu::Buffer n = buffer(std::as_bytes(std::span(nodes)), gpu::BufferUsage::Storage);
      gpu::Buffer i = buffer(std::as_bytes(std::span(ids)), gpu::BufferUsage::Storage);
      auto l1 = pipeline->get_bind_group_layout(1);
      EXPECT_TRUE(l1);
      auto sg = t.device.create_bind_group(
          {"spring properties", *l1, {{0, gpu::BufferBinding{n}}, {1, gpu::BufferBinding{i}}}});
      EXPECT_TRUE(sg) << sg.error().message();
      springs = *sg;
    }

    gpu::Texture target = texture(w, h, format);
    uint32_t pitch = (w * 16 + 255) / 256 * 256;
    auto out = t.device.create_buffer(
        {"read back", uint64_t{pitch} * h, gpu::BufferUsage::CopyDst | gpu::BufferUsage::MapRead});
    auto encoder = t.device.create_command_encoder();
    {
      auto pass = encoder->begin_render_pass({"frame", {{*target.create_view()}}});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group);
      if (springs) pass.set_bind_group(1, *springs);
      pass.set_vertex_buffer(0, inst);
      pass.draw(4, static_cast<uint32_t>(records.size()));
    }
    encoder->copy_texture_to_buffer({target}, {*out, {0, pitch, h}}, {w, h, 1});
    auto cb = encoder->finish();
    EXPECT_TRUE(cb) << cb.error().message();
    gpu::CommandBuffer buffers[] = {*cb};
    EXPECT_TRUE(t.queue.submit(buffers));
    out->map_async(gpu::MapMode::Read, 0, out->size(), [](gpu::MapStatus, const std::string&) {});
    t.device.poll(true);
    auto bytes = out->mapped_range(0, out->size());
    Pixels p{w, h, std::vector<float>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(&p.rgba[size_t{y} * w * 4], bytes.data() + size_t{y} * pitch, size_t{w} * 16);
    out->unmap();
    return p;
  }
};

TEST(UberSource, DeclaresTheBindingsAndEntryPointsReflectionNeeds) {
  for (const std::string* source : {&uber::plain_source(), &uber::spring_source()}) {
    auto decl = gpu::wgsl::read(*source);
    ASSERT_TRUE(decl) << decl.error().message();
    EXPECT_TRUE(decl->entry("vs"));
    EXPECT_TRUE(decl->entry("fs"));
    std::vector<std::string> names;
    for (const auto& b : decl->bindings)
      names.push_back(std::to_string(b.group) + ":" + std::to_string(b.binding) + " " + b.name);
    std::vector<std::string> want = {"0:0 g", "0:1 atlas", "0:2 images", "0:3 projection"};
    if (source == &uber::spring_source()) {
      want.push_back("1:0 spring_nodes");
      want.push_back("1:1 spring_ids");
    }
    EXPECT_EQ(names, want);
  }
  EXPECT_TRUE(gpu::wgsl::read(uber::spring_source())->entry("vs_springs"));
  EXPECT_TRUE(uber::plain_source().starts_with(uber::kClipWgsl));
  EXPECT_EQ(uber::spring_source(), uber::plain_source() + "\n" + uber::kSpringWgsl);
}

TEST(Shadow, DeepInsideIsTheConstantTimesTheColour) {
  Direct d;
  Instance s = record(1);
  s.rect = {0, 0, 200, 200};
  s.fill = {0.5f, 0.25f, 1, 1};
  s.params[2] = 4;  // 10 sigma inside is 40 px
  auto p = d.draw({s}, 100, 100).at(40, 40);
  EXPECT_EQ(p[0], 0.5f * 0.99863125f);
  EXPECT_EQ(p[1], 0.25f * 0.99863125f);
  EXPECT_EQ(p[3], 0.99863125f);
}

TEST(Shadow, SigmaZeroIsTheSmallestSigma) {
  Direct d;
  Instance s = record(1);
  s.rect = {4.5f, 4.5f, 20, 14};
  s.radii[0] = 4;
  s.fill = {1, 1, 1, 1};
  Instance t = s;
  t.params[2] = 0.01f;
  EXPECT_EQ(d.draw({s}, 32, 24).rgba, d.draw({t}, 32, 24).rgba);
}

// The shader text's drop shadow term step for step in f32, written from the WGSL.
namespace wgsl_shadow {
float erf_approx(float x) {
  const float a = std::fabs(x);
  float r = 1.0f + (0.278393f + (0.230389f + 0.078108f * a * a) * a) * a;
  r = r * r;
  r = r * r;
  const float sign = x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
  return sign * (1.0f - 1.0f / r);
}
float gauss(float x, float sigma) {
  return std::exp(-(x * x) / (2.0f * sigma * sigma)) / (std::sqrt(2.0f * 3.14159265f) * sigma);
}
float edge_e(float z, float sigma) {
  return 0.5f + 0.5f * erf_approx(z * std::sqrt(0.5f) / sigma);
}
float shadow_row(float x, float y, float half_x, float half_y, float sigma, float corner) {
  const float delta = std::min(half_y - corner - std::fabs(y), 0.0f);
  const float curved = half_x - corner + std::sqrt(std::max(0.0f, corner * corner - delta * delta));
  return edge_e(x + curved, sigma) - edge_e(x - curved, sigma);
}
float shadow(float x, float y, float half_x, float half_y, float sigma, float corner) {
  if (std::fabs(x) <= half_x - 6.0f * sigma && std::fabs(y) <= half_y - corner - 6.0f * sigma)
    return 0.99863125f;
  const float lo = y - half_y, hi = y + half_y;
  const float start = std::clamp(-3.0f * sigma, lo, hi);
  const float end = std::clamp(3.0f * sigma, lo, hi);
  const float step = (end - start) / 4.0f;
  float sum = 0.0f;
  for (int i = 0; i < 4; i++) {
    const float sy = start + step * (float(i) + 0.5f);
    sum = sum + shadow_row(x, y - sy, half_x, half_y, sigma, corner) * gauss(sy, sigma) * step;
  }
  return sum;
}
}  // namespace wgsl_shadow

// The port's shadow term, one point at a time and eight at once, is the shader text's bit for
// bit: over the whole quad (3 sigma + 1 past the box) of boxes with corners of none, some and
// past half the box, blurs from the smallest to one wider than the box, at fractional places.
TEST(Shadow, ThePortsTermIsTheShaderTextsBitForBit) {
  struct Case {
    float half_x, half_y, sigma, corner;
  } cases[] = {
      {200, 120, 12, 12}, {40.5f, 14, 3, 6}, {16, 6.5f, 1.5f, 2}, {33.37f, 21.81f, 1.7f, 3.3f},
      {20, 15, 30, 10},   {35, 30, 3, 0},    {9, 6, 0.01f, 2},    {25, 10, 2.5f, 10}};
  for (const Case& c : cases) {
    const float reach_x = c.half_x + 3 * c.sigma + 1, reach_y = c.half_y + 3 * c.sigma + 1;
    size_t differ = 0, points = 0;
    // Steps an odd fraction of a pixel so that points fall all over the rows and the bands.
    for (float y = -reach_y; y <= reach_y; y += 0.73f * std::max(1.0f, c.half_y / 40)) {
      for (float x0 = -reach_x; x0 <= reach_x; x0 += 8 * 0.61f * std::max(1.0f, c.half_x / 60)) {
        float xs[8], ys[8], lanes[8];
        for (int l = 0; l < 8; ++l) {
          xs[l] = x0 + 0.61f * float(l);
          ys[l] = l < 5 ? y : y + 1;  // a group across two pixel rows
        }
        uber::shadow_lanes_port(xs, ys, c.half_x, c.half_y, c.sigma, c.corner, lanes);
        for (int l = 0; l < 8; ++l) {
          const float want =
              wgsl_shadow::shadow(xs[l], ys[l], c.half_x, c.half_y, c.sigma, c.corner);
          const float one = uber::shadow_port(xs[l], ys[l], c.half_x, c.half_y, c.sigma, c.corner);
          differ += std::bit_cast<uint32_t>(one) != std::bit_cast<uint32_t>(want);
          differ += std::bit_cast<uint32_t>(lanes[l]) != std::bit_cast<uint32_t>(want);
          ++points;
        }
      }
    }
    EXPECT_EQ(differ, 0u) << c.half_x << " x " << c.half_y << " sigma " << c.sigma << " corner "
                          << c.corner << ", " << points << " points";
  }
}

// Eight points of a shadow shaded at once take the band's sum where every edge term has
// saturated: right up to the band's edge the floats must be the scalar steps', and past it
// too (where the lanes take the edge terms again). Rows across the top band and its corners
// of a card, a button, a small box and a blur wider than its box (which has no band).
TEST(Shadow, LanesAtTheBandsEdgeGiveTheScalarFloats) {
  struct Case {
    const char* name;
    float half_x, half_y, sigma, corner;
    bool band;  // whether some row has one
  } cases[] = {{"card", 200, 120, 12, 12, true},
               {"button", 40.5f, 14, 3, 6, true},
               {"small", 16, 6.5f, 1.5f, 2, true},
               {"fractional", 33.37f, 21.81f, 1.7f, 3.3f, true},
               {"wide blur", 20, 15, 30, 10, false}};
  for (const Case& c : cases) {
    bool banded = false;
    // Rows from the quad's top (3 sigma + 1 out) to well inside, at fractional steps.
    for (float y = -(c.half_y + 3 * c.sigma + 1); y < -c.half_y + 6 * c.sigma; y += 0.37f) {
      const float t = uber::shadow_band_port(y, c.half_x, c.half_y, c.sigma, c.corner);
      if (!(t >= 0)) continue;
      banded = true;
      const float past = std::nextafter(t, std::numeric_limits<float>::infinity());
      std::vector<std::array<float, 8>> groups = {{t, -t, 0, t / 2, -t, t, -t / 3, t},
                                                  {past, -past, t, -t, 0, past, t, -past}};
      // Whole groups further out, to 3 pixels past the edge.
      for (float d = 0.125f; d <= 3; d += 0.125f)
        groups.push_back({t + d, -t - d, t + d, t, -t - d, t + d, -t, t + d});
      for (const auto& x : groups) {
        const float ys[8] = {y, y, y, y, y, y, y, y};
        float lanes[8];
        uber::shadow_lanes_port(x.data(), ys, c.half_x, c.half_y, c.sigma, c.corner, lanes);
        for (int l = 0; l < 8; ++l) {
          const float want = uber::shadow_port(x[l], y, c.half_x, c.half_y, c.sigma, c.corner);
          EXPECT_EQ(std::bit_cast<uint32_t>(lanes[l]), std::bit_cast<uint32_t>(want))
              << c.name << " y " << y << " x " << x[l];
        }
      }
    }
    EXPECT_EQ(banded, c.band) << c.name;
  }
}

// The rows kept from one group of eight to the next serve lanes of many y at once: each
// lane's term is the scalar one bit for bit whatever y its group's other lanes have and
// whichever rows the groups before left (more than are kept, so that rows are given up).
// Groups across the quad's top rows and corners, their lanes' y an ulp or so apart (as the
// interpolated y of one pixel row are), of two or three pixel rows, or all different.
TEST(Shadow, LanesOfManyRowsTakeTheirOwnRowsTerms) {
  struct Case {
    float half_x, half_y, sigma, corner;
  } cases[] = {
      {200, 120, 12, 12}, {40.5f, 14, 3, 6}, {33.37f, 21.81f, 1.7f, 3.3f}, {20, 15, 30, 10}};
  // Each lane's y as pixel rows below the group's first and ulps from there.
  struct Lane {
    int row, ulps;
  };
  const std::array<Lane, 8> patterns[] = {
      {{{0, 0}, {0, 1}, {0, 0}, {0, 2}, {0, 1}, {0, 3}, {0, 0}, {0, 2}}},
      {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {{{0, 1}, {0, 0}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {1, 0}, {1, 2}}},
      {{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {2, 1}, {2, 0}, {2, 0}, {0, 1}}},
      {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}}};
  for (const Case& c : cases) {
    const float top = -(c.half_y + 3 * c.sigma + 1);
    const float width = 2 * (c.half_x + 3 * c.sigma + 1);
    std::vector<float> xs, ys;
    int group = 0;
    for (float y0 = top; y0 < -c.half_y + c.corner + 6 * c.sigma; y0 += 0.37f) {
      for (const auto& lanes : patterns) {
        // Each group somewhere else along the row, all of its lanes within the quad.
        const float x0 = -width / 2 + std::fmod(0.61f * 37 * float(group++), width - 8);
        for (int l = 0; l < 8; ++l) {
          const float y = y0 + float(lanes[l].row);
          xs.push_back(x0 + float(l));
          ys.push_back(std::bit_cast<float>(std::bit_cast<uint32_t>(y) + lanes[l].ulps));
        }
      }
    }
    std::vector<float> out(xs.size());
    uber::shadow_run_port(xs.data(), ys.data(), xs.size(), c.half_x, c.half_y, c.sigma, c.corner,
                          out.data());
    size_t differ = 0;
    for (size_t j = 0; j < xs.size(); ++j) {
      const float want = uber::shadow_port(xs[j], ys[j], c.half_x, c.half_y, c.sigma, c.corner);
      differ += std::bit_cast<uint32_t>(out[j]) != std::bit_cast<uint32_t>(want);
    }
    EXPECT_EQ(differ, 0u) << c.half_x << " x " << c.half_y << " sigma " << c.sigma << ", "
                          << xs.size() << " points";
  }
}

// The straight rows' y are found once as an interval: the rows either side of each end, to a
// few hundred ulps and a few pixels, shade bit for bit as the scalar steps (a y wrongly taken
// for straight gets the straight row's terms for its own), and the interval holds the rows
// the straight sides run through. A box too short for straight sides has none.
TEST(Shadow, StraightRowsEndWhereTheScalarStepsSayTheyDo) {
  struct Case {
    float half_x, half_y, sigma, corner;
    bool straight;
  } cases[] = {
      {200, 120, 12, 12, true}, {40.5f, 14, 3, 6, true}, {33.37f, 21.81f, 1.7f, 3.3f, true},
      {35, 30, 3, 0, true},     {9, 6, 0.01f, 2, true},  {20, 15, 30, 10, false}};
  for (const Case& c : cases) {
    float ends[2];
    uber::shadow_straight_port(c.half_x, c.half_y, c.sigma, c.corner, ends);
    EXPECT_EQ(ends[0] <= ends[1], c.straight) << c.half_y << " sigma " << c.sigma;
    if (!(ends[0] <= ends[1])) continue;
    EXPECT_LT(ends[0], -(c.half_y - c.corner - 3 * c.sigma) + 0.01f);
    EXPECT_GT(ends[1], c.half_y - c.corner - 3 * c.sigma - 0.01f);
    // Lanes at x across the side and its blur (where the edge terms are computed).
    float xs[8];
    for (int l = 0; l < 8; ++l)
      xs[l] = c.half_x - 3 * c.sigma + 0.83f * c.sigma * float(l);
    // Every float from 300 below each end to 300 above, and 3 pixels either side in steps of
    // a fiftieth.
    std::vector<float> rows;
    for (const float end : ends) {
      float y = end;
      for (int i = 0; i < 300; ++i)
        y = std::nextafter(y, -std::numeric_limits<float>::infinity());
      for (int i = 0; i < 600; ++i, y = std::nextafter(y, std::numeric_limits<float>::infinity()))
        rows.push_back(y);
      for (float d = -3; d <= 3; d += 0.02f)
        rows.push_back(end + d);
    }
    size_t differ = 0;
    for (const float y : rows) {
      const float ys[8] = {y, y, y, y, y, y, y, y};
      float lanes[8];
      uber::shadow_lanes_port(xs, ys, c.half_x, c.half_y, c.sigma, c.corner, lanes);
      for (int l = 0; l < 8; ++l) {
        const float want = uber::shadow_port(xs[l], y, c.half_x, c.half_y, c.sigma, c.corner);
        differ += std::bit_cast<uint32_t>(lanes[l]) != std::bit_cast<uint32_t>(want);
      }
    }
    EXPECT_EQ(differ, 0u) << c.half_y << " sigma " << c.sigma << " from " << ends[0] << " to "
                          << ends[1];
  }
}

// Drop shadows of several blurs and corners, at whole and fractional places, a long narrow
// one, one with a hole
// and one clipped across its fade, and an inset shadow.
std::vector<Instance> shadows() {
  std::vector<Instance> list;
  const auto shadow = [&](std::array<float, 4> rect, float sigma, float corner,
                          std::array<float, 4> colour) -> Instance& {
    Instance r = record(1);
    r.rect = rect;
    r.params[2] = sigma;
    r.radii = {corner, 0, 0, 0};
    r.fill = colour;
    return list.emplace_back(r);
  };
  shadow({12, 10, 60, 40}, 12, 12, {0, 0, 0, 0.5f});
  shadow({90.5f, 8.25f, 50, 30}, 3, 8, {0.1f, 0, 0.2f, 0.4f});
  shadow({20, 60, 120, 24}, 6, 0, {0, 0, 0, 0.8f});
  shadow({2, 2, 7, 5}, 0.3f, 2, {0.3f, 0.3f, 0, 0.9f});
  shadow({16, 86, 136, 8}, 1.5f, 3, {0, 0, 0.3f, 0.5f});  // long sides, far past the blur
  Instance& holed = shadow({100, 50, 44, 40}, 4, 6, {0, 0.1f, 0, 0.6f});
  holed.uv = {4, 4, 36, 30};
  holed.radii = {6, 0, 0, 6};
  Instance& clipped = shadow({-10, 70, 70, 40}, 8, 20, {0.2f, 0, 0, 0.7f});
  clipped.clip = {0, 0, 40, 100};
  clipped.fade = {0x4a004a00u, 0, 0x00008000u, 0};  // 12-point fades left and top
  Instance inset = record(3);
  inset.rect = {110, 20, 30, 24};
  inset.radii = {6, 6, 6, 6};
  inset.fill = {0, 0, 0, 0.6f};
  inset.params = {2, 3, 4, 0};
  list.push_back(inset);
  return list;
}

// Shadows of every class the span entry treats apart. Drop shadows: long straight sides, the
// four bands paint cuts a large one into, blurs from the smallest Gaussian one to one far wider
// than its box, corners of none, continuous and past half the box, fractional places, partly
// off the target on every side, a rounded clip and a faded one. Inset shadows: spreads from
// none to past half the box, per-corner and continuous radii, offsets, blurs on both sides of
// the hard one's limit (0.3), off the target and clipped.
std::vector<Instance> shadow_classes() {
  std::vector<Instance> list;
  const auto drop = [&](std::array<float, 4> rect, float sigma, float corner) -> Instance& {
    Instance r = record(1);
    r.rect = rect;
    r.params[2] = sigma;
    r.radii = {corner, 0, 0, 0};
    r.fill = {0.05f, 0, 0.1f, 0.45f};
    return list.emplace_back(r);
  };
  drop({10, 10, 70, 60}, 3, 4);  // straight rows from y = -18 to 18
  // Bands as paint cuts them: a window of 9 inside, a margin of 3 sigma + 1.
  {
    const float w = 64, h = 60, m = 13, l = 9, t = 9, r = w - 9, b = h - 9;
    for (std::array<float, 4> band : {std::array<float, 4>{-m, -m, -(w + m), t},
                                      {-m, t, -l, b},
                                      {r, t, -(w + m), b},
                                      {-m, b, -(w + m), h + m}}) {
      drop({90, 8, w, h}, 4, 8).uv = band;
    }
  }
  drop({-20, 70, 60, 50}, 5, 6);                    // off the left and bottom
  drop({130, -15, 50, 40}, 2, 3);                   // off the top and right
  drop({84, 72, 12, 9}, 0.01f, 2);                  // the smallest blur
  drop({20, 40, 40, 30}, 30, 10);                   // a blur far wider than the box
  drop({110, 50, 30, 20}, 2.5f, 50);                // a corner past half the box
  drop({60.37f, 45.81f, 33.3f, 21.7f}, 1.7f, -10);  // continuous corner, fractional place
  Instance& rounded = drop({40, 40, 50, 40}, 3, 5);
  rounded.clip = {45, 45, 85, 75};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(6.0f)};
  Instance& faded = drop({4, 4, 150, 30}, 6, 0);
  faded.clip = {10, 0, 150, 90};
  faded.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};  // 4-point fades, two part faded
  const auto inset = [&](std::array<float, 4> rect, std::array<float, 4> radii, float spread,
                         float sigma, std::array<float, 2> offset) -> Instance& {
    Instance r = record(3);
    r.rect = rect;
    r.radii = radii;
    r.fill = {0, 0, 0, 0.5f};
    r.params = {spread, 3, sigma, 0};
    r.uv = {offset[0], offset[1], 0, 0};
    return list.emplace_back(r);
  };
  inset({100, 20, 50, 24}, {6, 6, 6, 6}, 0, 1.5f, {0, 1});  // a sunk field
  inset({12, 50, 60, 36}, {10, 4, 0, 8}, 3, 4, {-2, 3});
  inset({80, 60, 20, 12}, {3, 3, 3, 3}, 8, 2, {1, 1});  // spread past half the box
  inset({120, 66, 34, 28}, {-8, -8, -8, -8}, 2, 2, {0, 2});
  inset({30, 8, 30, 20}, {5, 5, 5, 5}, 1, 0.3f, {0.5f, 0.5f});   // the smallest Gaussian blur
  inset({64, 8, 30, 20}, {5, 5, 5, 5}, 1, 0.29f, {0.5f, 0.5f});  // hard
  inset({-10, 80, 40, 30}, {7, 7, 7, 7}, 2, 3, {2, -1});         // off the left and bottom
  Instance& clipped = inset({140.5f, 2.25f, 30, 40}, {9, 9, 9, 9}, 1, 2.5f, {-1, 2});
  clipped.clip = {0, 0, 156, 30};
  clipped.fade = {0, 0x4a000000u, 0, 0};  // a 12-point fade at the bottom
  return list;
}

// Glyph cells texel for texel: whole and fractional places, cells running off the atlas on
// every side and one ending at its last texel, a gamma, runs of one to seven fragments, square
// clips (with fades, one cutting through the cell) and rounded ones, turned and scaled glyphs
// clipped and faded.
std::vector<Instance> glyphs() {
  std::vector<Instance> list;
  const auto glyph = [&](std::array<float, 4> rect, std::array<float, 2> cell) -> Instance& {
    Instance r = record(2);
    r.rect = rect;
    r.uv = {cell[0], cell[1], 0, 0};
    r.fill = {0.1f, 0.2f, 0.6f, 0.9f};
    r.params = {0, 2, 1, 1};
    return list.emplace_back(r);
  };
  glyph({3, 4, 9, 12}, {0, 0});
  glyph({20.5f, 3.25f, 9, 12}, {4, 2});
  glyph({40, 6, 12, 14}, {10, 8});  // past the atlas's right and bottom edges
  glyph({60, 2, 9, 12}, {1, 3}).params[3] = 1.8f;
  Instance& faded = glyph({2, 24, 60, 14}, {0, 1});
  faded.clip = {8, 26, 50, 40};
  faded.fade = {0x44004400u, 0x44004400u, 0, 0};  // 4-point fades
  Instance& rounded = glyph({70, 24, 14, 14}, {2, 0});
  rounded.clip = {70, 24, 84, 38};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(5.0f)};
  glyph({90, 4, 12, 12}, {3, 3}).params[0] = 0.3f;     // turned
  glyph({110, 4, 18, 24}, {2, 2}).uv = {2, 2, 9, 12};  // scaled
  // Runs one to seven fragments long, at whole and fractional places.
  for (int w = 1; w <= 7; ++w) {
    glyph({float(4 + 10 * w), 44, float(w), 5}, {float(w), 2});
    glyph({4.6f + float(10 * w), 52.3f, float(w) - 0.3f, 4.5f}, {float(9 - w), 5});
  }
  glyph({2.5f, 60, 9, 12}, {-3, -4});       // before the atlas's left and top edges
  glyph({15.75f, 60.5f, 9, 12}, {12, 11});  // past its right and bottom edges
  glyph({130, 40, 7, 6}, {9, 10});          // up to the atlas's last texel
  Instance& cut = glyph({30.3f, 60.6f, 14, 12}, {1, 2});
  cut.clip = {33.5f, 62, 41.25f, 70};  // a square clip through the cell
  Instance& rounded_small = glyph({50.5f, 60.25f, 11, 11}, {3, 1});
  rounded_small.clip = {51, 61, 60, 70};
  rounded_small.fade = {0x44000000u, 0x00004400u, 0x00000080u, std::bit_cast<uint32_t>(3.0f)};
  Instance& faded_scaled = glyph({66.5f, 60.25f, 20, 16}, {4, 4});
  faded_scaled.uv = {4, 4, 9, 7};
  faded_scaled.clip = {68, 62, 84, 74};
  faded_scaled.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};
  Instance& turned_clipped = glyph({92.5f, 60.5f, 12, 12}, {6, 6});
  turned_clipped.params[0] = -0.7f;
  turned_clipped.clip = {94, 62, 104, 72};
  turned_clipped.fade = {0, 0, 0, std::bit_cast<uint32_t>(4.0f)};
  return list;
}

// Rounded boxes: whole and fractional places, borders and soft edges, each corner its own
// radius (continuous corners among them), radii past half the box, boxes narrower than four
// pixels, a clip with fades and one with rounded corners.
std::vector<Instance> boxes() {
  std::vector<Instance> list;
  const auto box = [&](std::array<float, 4> rect, std::array<float, 4> radii) -> Instance& {
    Instance r = record(0);
    r.rect = rect;
    r.radii = radii;
    r.fill = {0.2f, 0.4f, 0.1f, 0.6f};
    return list.emplace_back(r);
  };
  box({4, 4, 30, 20}, {6, 6, 6, 6});
  box({40.5f, 3.25f, 25, 18}, {0, 3, 9, 1.5f}).params[2] = 2.5f;  // soft
  Instance& ringed = box({70, 6, 36, 24}, {8, 8, 8, 8});
  ringed.border = {0.5f, 0, 0.3f, 0.5f};
  ringed.params[0] = 2.5f;
  box({112, 4, 30, 30}, {-8, 6, -4, 0});   // continuous corners on two
  box({4, 34, 20, 10}, {40, 40, 40, 40});  // radii past half the height
  box({30, 34, 3, 16}, {1, 1, 1, 1});      // three pixels wide
  box({36.7f, 36.1f, 2.2f, 9}, {0, 0, 0, 0});
  Instance& faded = box({2, 56, 70, 30}, {5, 5, 5, 5});
  faded.clip = {8, 60, 50, 80};
  faded.fade = {0x44004400u, 0x44004400u, 0x00ff8000u, 0};  // 4-point fades, two faded out
  Instance& rounded = box({80, 50, 50, 40}, {3, 3, 3, 3});
  rounded.clip = {84, 54, 126, 86};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(7.0f)};
  Instance& soft_ring = box({140, 50, 18, 40}, {4, 12, 4, 12});
  soft_ring.border = {0, 0, 0, 0.8f};
  soft_ring.params = {3, 0, 1.5f, 1};
  return list;
}

// Triangles: every choice of soft and hard edges, both windings, fractional vertices, one
// edge of zero length, three points on a line, pixel centres at an edge's ends, a vertex that
// is NaN, one running off the target, a clip with fades and one with rounded corners.
std::vector<Instance> triangles() {
  std::vector<Instance> list;
  const auto tri = [&](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c,
                       float flags) -> Instance& {
    Instance t = record(6);
    t.rect = {std::min({a[0], b[0], c[0]}), std::min({a[1], b[1], c[1]}), 0, 0};
    t.rect[2] = std::max({a[0], b[0], c[0]}) - t.rect[0];
    t.rect[3] = std::max({a[1], b[1], c[1]}) - t.rect[1];
    t.radii = {a[0], a[1], b[0], b[1]};
    t.uv = {c[0], c[1], 0, 0};
    t.fill = {0.6f, 0.3f, 0.1f, 0.7f};
    t.params = {flags, 6, 0, 0};
    return list.emplace_back(t);
  };
  for (int flags = 0; flags < 8; ++flags) {
    const float x = 4 + 19.5f * float(flags), y = flags % 2 ? 3.25f : 5;
    tri({x, y}, {x + 17.3f, y + 6.6f}, {x + 2.1f, y + 24}, float(flags));
    tri({x + 1, y + 30}, {x + 3.4f, y + 52.7f}, {x + 18, y + 36.5f}, float(flags));  // turned
  }
  tri({10, 62}, {10, 62}, {30.5f, 90}, 7);
  tri({40, 62}, {55, 77}, {70, 92}, 7);
  tri({4.5f, 92.5f}, {12.5f, 92.5f}, {8.5f, 98.5f}, 7);  // pixel centres at an edge's ends
  // A vertex that is NaN: no edge through it or opposite it owns a point.
  for (float flags : {0.0f, 6.0f}) {
    Instance& nan = tri({60, 80}, {75, 84}, {64, 96}, flags);
    nan.uv[0] = std::numeric_limits<float>::quiet_NaN();
    nan.rect[0] += 4 * flags;
  }
  tri({140, 70}, {175, 80}, {150, 110}, 5);
  Instance& faded = tri({80, 60}, {120, 64}, {90, 98}, 3);
  faded.clip = {84, 62, 116, 94};
  faded.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};
  Instance& rounded = tri({100, 58}, {150, 60}, {118, 99.5f}, 6);
  rounded.clip = {104, 60, 146, 96};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(9.0f)};
  return list;
}

// Gradients between two stops: linear ones along x, y and a slant, radial ones, stops closed and
// open on either side, stops inside and past the box, equal stops (a hard step), continuous
// and per-corner radii, soft edges, fractional places, a clip with fades and one with rounded
// corners.
std::vector<Instance> stops() {
  std::vector<Instance> list;
  const auto ramp = [&](std::array<float, 4> rect, std::array<float, 4> uv, float t0,
                        float t1) -> Instance& {
    Instance g = record(11);
    g.rect = rect;
    g.fill = {0.8f, 0.1f, 0.2f, 0.9f};
    g.border = {0.05f, 0.3f, 0.7f, 0.6f};
    g.params = {t0, 11, 0, t1};
    g.uv = uv;
    return list.emplace_back(g);
  };
  ramp({4, 4, 40, 20}, {1.0f / 40, 0, 0, 0}, 0, 1);
  ramp({48.5f, 3.25f, 30, 24}, {0, 1.0f / 24, 0, 0}, 2.2f, 2.7f);  // both open
  ramp({82, 4, 36, 22}, {0.02f, -0.03f, 0, 0}, 0.3f, 2.6f).radii = {6, 0, 9, 3};
  ramp({122, 2, 34, 30}, {0.5f, 0.5f, 0, 0}, 0.5f, 0.5f);  // a hard step from the centre
  ramp({4, 30, 40, 40}, {17, 21, 20, 20}, 0, 1).radii = {-10, -10, -10, -10};  // radial
  Instance& soft = ramp({50, 30, 44, 30}, {0, 0, 30, 18}, 2.1f, 0.9f);         // from a corner
  soft.params[2] = 3;
  soft.radii = {8, 8, 8, 8};
  ramp({100, 40, 26, 20}, {13, 10, 6, 4}, -0.5f, 3.4f);  // stops past the box, open above
  // Pixel centres exactly at open stops, and at stops closer than a step's threshold.
  ramp({126, 36, 32, 8}, {1.0f / 32, 0, 0, 0}, 2.484375f, 2.515625f);
  ramp({126, 46, 32, 6}, {1.0f / 32, 0, 0, 0}, 0.515625f, 0.5156252f);
  Instance& faded = ramp({2, 74, 70, 24}, {1.0f / 70, 0, 0, 0}, 2.1f, 0.95f);
  faded.clip = {8, 76, 60, 96};
  faded.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};
  Instance& rounded = ramp({80, 64, 70, 34}, {35, 17, 30, 30}, 0.2f, 2.8f);
  rounded.clip = {84, 66, 146, 96};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(8.0f)};
  return list;
}

// Gradient boxes (the fill blending into the colour in uv downwards): whole and fractional
// places, borders and soft edges, continuous corners, a box under a pixel high, one narrower
// than four pixels, a clip with fades and one with rounded corners.
std::vector<Instance> gradients() {
  std::vector<Instance> list;
  const auto gradient = [&](std::array<float, 4> rect, std::array<float, 4> radii) -> Instance& {
    Instance r = record(4);
    r.rect = rect;
    r.radii = radii;
    r.fill = {0.2f, 0.4f, 0.1f, 0.6f};
    r.uv = {0.05f, 0.3f, 0.7f, 0.9f};
    return list.emplace_back(r);
  };
  gradient({4, 4, 30, 20}, {6, 6, 6, 6});
  gradient({40.5f, 3.25f, 25, 18}, {0, 3, 9, 1.5f}).params[2] = 2.5f;  // soft
  Instance& ringed = gradient({70, 6, 36, 24}, {8, 8, 8, 8});
  ringed.border = {0.5f, 0, 0.3f, 0.5f};
  ringed.params[0] = 2.5f;
  gradient({112, 4, 30, 30}, {-8, 6, -4, 0});  // continuous corners on two
  gradient({4, 34, 40, 0.6f}, {0, 0, 0, 0});   // under a pixel high
  gradient({50, 34, 3, 16}, {1, 1, 1, 1});     // three pixels wide
  Instance& faded = gradient({2, 56, 70, 30}, {5, 5, 5, 5});
  faded.clip = {8, 60, 50, 80};
  faded.fade = {0x44004400u, 0x44004400u, 0x00ff8000u, 0};  // 4-point fades, two faded out
  Instance& rounded = gradient({80, 50, 50, 40}, {3, 3, 3, 3});
  rounded.clip = {84, 54, 126, 86};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(7.0f)};
  Instance& soft_ring = gradient({140, 50, 18, 40}, {4, 12, 4, 12});
  soft_ring.border = {0, 0, 0, 0.8f};
  soft_ring.params = {3, 4, 1.5f, 1};
  return list;
}

// A float16 layer picture of 24 by 20 texels for layer records: smooth values up to past 1 and,
// in its last column and on its row 7, the codes a conversion may get wrong (the signalling and
// quiet NaNs, both infinities, the largest half, subnormals, negative zero).
gpu::Texture layer_picture(Direct& d) {
  constexpr uint32_t w = 24, h = 20;
  constexpr std::array<uint16_t, 8> special{0x7d01, 0x7e00, 0x7c00, 0xfc00,
                                            0x7bff, 0x0001, 0x03ff, 0x8000};
  std::vector<uint16_t> texels(w * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t i = (y * w + x) * 4 + k;
        float v = float((x * 7 + y * 13 + k * 5) % 23) / 17.0f;
        texels[i] = os::softgpu::float_to_half(v);
        if (x == w - 1 || (y == 7 && x % 3 == 0)) texels[i] = special[(x + y + k) % 8];
      }
    }
  }
  gpu::Texture picture = d.texture(w, h, TextureFormat::Rgba16Float);
  d.t.queue.write_texture({picture}, std::as_bytes(std::span(texels)), {0, w * 8, h}, {w, h, 1});
  return picture;
}

// The same size of picture in 8-bit sRGB texels, every byte value among them.
gpu::Texture srgb_picture(Direct& d) {
  constexpr uint32_t w = 24, h = 20;
  std::vector<uint8_t> texels(w * h * 4);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = uint8_t(i * 37 % 256);
  gpu::Texture picture = d.texture(w, h, TextureFormat::Rgba8UnormSrgb);
  d.t.queue.write_texture({picture}, std::as_bytes(std::span(texels)), {0, w * 4, h}, {w, h, 1});
  return picture;
}

// Layer records over that picture: read texel for texel at whole and fractional places, larger
// than the picture (past its edges), partly off the target on every side, dissolved (clamped),
// scaled up and down (and over a texel range past the picture's), turned about a point (one
// smaller than the picture), with square clips with fades and rounded ones.
std::vector<Instance> layers() {
  std::vector<Instance> list;
  const auto layer = [&](std::array<float, 4> rect, float opacity) -> Instance& {
    Instance r = record(8);
    r.rect = rect;
    r.fill = {0, 0, 0, opacity};
    return list.emplace_back(r);
  };
  layer({4, 4, 24, 20}, 1);
  layer({32.5f, 3.25f, 24, 20}, 0.7f);
  layer({60, 2, 30, 26}, 0.9f);  // past the picture's right and bottom edges
  layer({-6, 30, 24, 20}, 1);    // off the left
  layer({148.6f, 30.4f, 24, 20}, 1);
  layer({100, 88.5f, 24, 20}, 1);
  layer({112, -9.5f, 24, 20}, 0.8f);
  layer({22, 30, 24, 20}, 0.6f).params[0] = 1;                // dissolved
  layer({50, 30, 40, 33}, 1).uv = {0, 0, 24, 20};             // scaled up
  layer({94.25f, 30.75f, 13, 11}, 0.9f).uv = {0, 0, 24, 20};  // scaled down
  layer({112, 42, 30, 25}, 1).uv = {0, 0, 30, 26};            // past the picture
  Instance& dissolved = layer({140, 60, 17, 15}, 0.5f);
  dissolved.uv = {0, 0, 24, 20};
  dissolved.params[0] = 1;
  Instance& faded = layer({4.3f, 55.6f, 37.7f, 29.1f}, 1);
  faded.uv = {0, 0, 24, 20};
  faded.clip = {8, 58, 38, 80};
  faded.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};  // 4-point fades, two part faded
  Instance& rounded = layer({46, 68, 24, 20}, 1);
  rounded.clip = {46.5f, 68, 69, 87.5f};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(5.0f)};
  Instance& cut = layer({72.5f, 68.25f, 24, 20}, 0.8f);
  cut.clip = {75, 70, 90, 84};
  cut.fade = {0x4a004a00u, 0, 0x00008000u, 0};                 // 12-point fades left and top
  layer({104, 70, 24, 20}, 0.9f).border = {0, 0.4f, 116, 80};  // turned about its centre
  Instance& turned = layer({132.5f, 66.5f, 24, 20}, 1);
  turned.border = {0, -2.3f, 130, 70};  // about a point outside, running off the target
  turned.clip = {120, 60, 158, 96};
  turned.fade = {0, 0, 0, std::bit_cast<uint32_t>(6.0f)};
  layer({84, 88, 16, 12}, 1).border = {0, 0.9f, 92, 94};  // smaller than the picture
  // Texel for texel over a tile's edge at odd widths, one with faded clip edges.
  Instance& wide = layer({57.5f, 50.5f, 37, 29}, 0.75f);
  wide.clip = {60, 52, 90, 76};
  wide.fade = {0x44004400u, 0x44004400u, 0x00408000u, 0};
  layer({121.25f, 8.75f, 13, 9}, 1);
  return list;
}

// Image records over the layer picture: the whole of it and parts, at whole and fractional
// places, scaled up and down, a part running past the picture, premultiplied or not, rounded
// corners (continuous ones among them), translucent, partly off the target, with square clips
// with fades and rounded ones.
std::vector<Instance> images() {
  std::vector<Instance> list;
  const auto image = [&](std::array<float, 4> rect, std::array<float, 4> part) -> Instance& {
    Instance r = record(7);
    r.rect = rect;
    r.uv = part;
    r.fill = {0, 0, 0, 1};
    return list.emplace_back(r);
  };
  image({4, 4, 24, 20}, {0, 0, 24, 20});
  Instance& rounded = image({30.5f, 3.25f, 30, 22}, {0, 0, 24, 20});
  rounded.radii = {6, 6, 6, 6};
  rounded.params[2] = 1;  // premultiplied
  image({64, 2, 40, 30}, {4, 3, 10, 8}).radii = {-8, -8, 4, 0};
  image({108, 4, 20, 16}, {10, 8, 20, 16}).fill[3] = 0.6f;  // past the picture
  image({132.4f, 4.6f, 12, 10}, {0, 0, 24, 20}).params[2] = 1;
  Instance& faded = image({4, 40, 50, 36}, {2, 1, 20, 18});
  faded.radii = {3, 9, 0, 12};
  faded.clip = {8, 44, 48, 70};
  faded.fade = {0x44004400u, 0x44004400u, 0x00ff8000u, 0};  // 4-point fades, two faded out
  Instance& clipped = image({60.25f, 40.5f, 40, 30}, {0, 0, 24, 20});
  clipped.clip = {62, 42, 98, 68};
  clipped.fade = {0, 0, 0, std::bit_cast<uint32_t>(7.0f)};
  image({-8, 80, 30, 24}, {0, 0, 24, 20}).radii = {5, 5, 5, 5};
  image({140, 84.5f, 30, 24}, {0, 0, 24, 20}).params[2] = 1;
  image({104, 40, 3, 30}, {0, 0, 24, 20});
  // Over a tile's edge at odd widths, one rounded within a rounded clip.
  Instance& wide = image({41.5f, 52.25f, 61, 37}, {1, 2, 21, 17});
  wide.radii = {7, 7, 7, 7};
  wide.clip = {44, 54, 100, 88};
  wide.fade = {0, 0, 0, std::bit_cast<uint32_t>(6.0f)};
  image({118.75f, 58.5f, 37, 13}, {3, 1, 20, 19}).params[2] = 1;
  return list;
}

// Runs of fragments are shaded with the record's terms read once and, for drop shadows and
// boxes, several at once: the floats must be those of the fragment entry, runs of every length and
// phase, overlaps blended in order.
TEST(SpanEntry, GivesTheFragmentEntrysFloats) {
  std::vector<uint8_t> atlas(Direct::kGlyphSize * Direct::kGlyphSize);
  for (size_t i = 0; i < atlas.size(); ++i)
    atlas[i] = uint8_t(i * 37 % 251);
  struct Case {
    const char* name;
    std::vector<Instance> records;
    std::array<uint32_t, 2> probe;         // a pixel the records must reach
    std::array<float, 4> projection = {};  // a layer target's, where set
    float encode = 0;                      // the globals' sRGB encoding flag
    bool srgb_texels = false;              // the 8-bit sRGB picture instead of the float16 one
  } cases[] = {{"shadows", shadows(), {40, 4}},
               {"shadow classes", shadow_classes(), {30, 30}},
               {"glyphs", glyphs(), {6, 8}},
               {"boxes", boxes(), {10, 10}},
               {"gradients", gradients(), {10, 10}},
               {"triangles", triangles(), {10, 12}},
               {"stops", stops(), {10, 10}},
               {"stops into a layer", stops(), {10, 10}, {3.5f, 2.25f, 160, 100}},
               {"triangles into a layer", triangles(), {10, 12}, {3.5f, 2.25f, 160, 100}},
               {"layers", layers(), {10, 10}},
               {"layers into a layer", layers(), {2, 3}, {3.5f, 2.25f, 160, 100}},
               {"images", images(), {6, 6}},
               {"images encoded", images(), {6, 6}, {}, 1},
               {"images of sRGB texels", images(), {6, 6}, {}, 0, true},
               {"images of sRGB texels encoded", images(), {6, 6}, {}, 1, true}};
  for (const Case& c : cases) {
    const auto draw = [&](Direct& d) {
      d.glyph_texels = atlas;
      d.images = c.srgb_texels ? srgb_picture(d) : layer_picture(d);
      d.flags[0] = c.encode;
      const bool layer_target = c.projection[2] > 0;
      return d.draw(c.records, 160, 100, c.projection, layer_target ? 200 : 0,
                    layer_target ? 120 : 0);
    };
    Direct spans;
    const Pixels want = draw(spans);
    PerFragmentOnly only(uber::plain_source(), {"fs"});
    ASSERT_EQ(only.spans(), 1u);
    Direct fragments;
    const Pixels got = draw(fragments);
    ASSERT_EQ(got.rgba.size(), want.rgba.size()) << c.name;
    size_t differ = 0;
    // Bit for bit, but for a NaN's sign and payload: which operand's NaN an addition or a
    // product passes on follows the order the compiler gives the operands, which C++ leaves
    // to it (the pictures hold NaNs of several kinds).
    for (size_t i = 0; i < got.rgba.size(); ++i)
      differ += std::bit_cast<uint32_t>(got.rgba[i]) != std::bit_cast<uint32_t>(want.rgba[i]) &&
                !(std::isnan(got.rgba[i]) && std::isnan(want.rgba[i]));
    EXPECT_EQ(differ, 0u) << c.name;
    EXPECT_GT(want.at(c.probe[0], c.probe[1])[3], 0.0f) << c.name;
  }
}

// The renderer's own frame into an sRGB target, as a window draws it (runs of several rows,
// opaque claims hiding what lies below them, the 8-bit store, layers) and on one thread and on
// eight: the bytes the fragment entry gives.
TEST(SpanEntry, TheRenderersSrgbFrameIsTheFragmentEntrys) {
  std::vector<Instance> scene = shadow_classes();
  for (const Instance& r : boxes())
    scene.push_back(r);
  for (const Instance& r : triangles())
    scene.push_back(r);
  for (const Instance& r : stops())
    scene.push_back(r);
  // An opaque card over the middle of a shadow, as paint puts one over its element's.
  Instance card = record(0);
  card.rect = {90, 8, 64, 60};
  card.radii = {8, 8, 8, 8};
  card.fill = {0.98f, 0.98f, 0.99f, 1};
  scene.push_back(card);
  // Layers drawn into float16 targets and composited: faded with a rounded clip, blurred at
  // a reduced size and scaled back up, and turned.
  // The scope's record by its place: the pushes below move the scene's records.
  const auto layer = [&](std::array<float, 4> rect, float opacity, float blur) -> Instance& {
    Instance l = record(8);
    l.rect = rect;
    l.fill = {0, 0, 0, opacity};
    l.params = {0, 8, blur, 0};
    const size_t scope = scene.size();
    scene.push_back(l);
    for (const Instance& r : boxes()) {
      Instance moved = r;
      moved.rect[0] = rect[0] + r.rect[0] * 0.4f;
      moved.rect[1] = rect[1] + r.rect[1] * 0.4f;
      scene.push_back(moved);
    }
    scene.push_back(record(9));
    return scene[scope];
  };
  Instance& rounded = layer({6.5f, 20.25f, 70, 44}, 0.85f, 0);
  rounded.clip = {8, 22, 70, 60};
  rounded.fade = {0, 0, 0, std::bit_cast<uint32_t>(9.0f)};
  layer({80, 40, 64, 48}, 0.9f, 12);
  layer({20, 56, 50, 36}, 1, 0).border = {0, 0.35f, 45, 74};
  const gpu::Color paper{0.9f, 0.9f, 0.92f, 1};
  for (unsigned threads : {1u, 8u}) {
    RenderContext spans(TextureFormat::Rgba8UnormSrgb, threads);
    const Image want = spans.render(scene, 160, 100, paper);
    PerFragmentOnly only(uber::plain_source(), {"fs"});
    ASSERT_EQ(only.spans(), 1u);
    RenderContext fragments(TextureFormat::Rgba8UnormSrgb, threads);
    const Image got = fragments.render(scene, 160, 100, paper);
    ASSERT_EQ(got.rgba.size(), want.rgba.size());
    size_t differ = 0;
    for (size_t i = 0; i < got.rgba.size(); ++i)
      differ += got.rgba[i] != want.rgba[i];
    EXPECT_EQ(differ, 0u) << threads << " threads";
  }
}

// A rounded clip's sure rectangles: wherever the cheap test takes a point, clip_alpha gives
// exactly 1. Points on a grid over the clip and past it, and a few ulps on both sides of every
// place along a grid row or column where the test starts or stops holding. Clips with round and
// continuous corners, one radius and four (packed at both steps), radii past half the clip,
// fades on its edges, a clip smaller than its corners, fractional and far-off places.
TEST(RoundedClip, SurePointsHaveAnAlphaOfExactlyOne) {
  const auto packed = [](std::array<uint32_t, 4> r, bool two, bool continuous) {
    return 0x60000000u | (two ? 0x10000000u : 0u) | (continuous ? 0x80000000u : 0u) | r[0] |
           r[1] << 7 | r[2] << 14 | r[3] << 21;
  };
  struct Case {
    const char* name;
    std::array<float, 4> clip;
    std::array<uint32_t, 4> fade;
  } cases[] = {
      {"round", {10.25f, 7.5f, 130.75f, 87}, {0, 0, 0, std::bit_cast<uint32_t>(10.0f)}},
      {"continuous", {4, 3, 120, 90.5f}, {0, 0, 0, std::bit_cast<uint32_t>(-12.0f)}},
      {"four round", {2.5f, 6, 100, 70}, {0, 0, 0, packed({6, 20, 0, 15}, false, false)}},
      {"four continuous", {8, 8, 90, 60}, {0, 0, 0, packed({9, 3, 14, 0}, true, true)}},
      {"past half", {20, 20, 60, 44}, {0, 0, 0, packed({127, 60, 9, 40}, true, false)}},
      {"faded",
       {5, 5, 95, 75},
       {0x44004400u, 0x44003c00u, 0x00408000u, std::bit_cast<uint32_t>(8.0f)}},
      {"tiny", {30.3f, 40.6f, 33.1f, 42.9f}, {0, 0, 0, std::bit_cast<uint32_t>(6.0f)}},
      {"far off", {40000.5f, -30000.25f, 40120, -29930}, {0, 0, 0, std::bit_cast<uint32_t>(9.0f)}},
  };
  for (const Case& c : cases) {
    const float* clip = c.clip.data();
    const uint32_t* fade = c.fade.data();
    const auto check = [&](float x, float y) {
      if (!uber::clip_sure_port(x, y, clip, fade)) return false;
      EXPECT_EQ(std::bit_cast<uint32_t>(uber::clip_alpha_port(x, y, clip, fade)), 0x3f800000u)
          << c.name << " at " << x << ", " << y;
      return true;
    };
    // The float where the test changes between a and b along one axis, and ulps about it.
    const auto edge = [&](float a, float b, const auto& at) {
      bool at_a = uber::clip_sure_port(at(a)[0], at(a)[1], clip, fade);
      for (int i = 0; i < 64 && std::nextafter(a, b) != b; ++i) {
        const float mid = a + (b - a) * 0.5f;
        if (mid == a || mid == b) break;
        const auto p = at(mid);
        (uber::clip_sure_port(p[0], p[1], clip, fade) == at_a ? a : b) = mid;
      }
      float v = a;
      for (int i = 0; i < 4; ++i)
        v = std::nextafter(v, -std::numeric_limits<float>::infinity());
      for (int i = 0; i < 9; ++i, v = std::nextafter(v, std::numeric_limits<float>::infinity())) {
        const auto p = at(v);
        check(p[0], p[1]);
      }
    };
    const float x0 = clip[0] - 2, x1 = clip[2] + 2, y0 = clip[1] - 2, y1 = clip[3] + 2;
    const float step = 0.25f;
    for (float y = y0; y <= y1; y += step) {
      bool was = false;
      for (float x = x0; x <= x1; x += step) {
        const bool is = check(x, y);
        if (x > x0 && is != was)
          edge(x - step, x, [&](float v) { return std::array<float, 2>{v, y}; });
        was = is;
      }
    }
    for (float x = x0; x <= x1; x += step) {
      bool was = false;
      for (float y = y0; y <= y1; y += step) {
        const bool is = uber::clip_sure_port(x, y, clip, fade);
        if (y > y0 && is != was)
          edge(y - step, y, [&](float v) { return std::array<float, 2>{x, v}; });
        was = is;
      }
    }
    // The test takes every clip's middle.
    EXPECT_TRUE(uber::clip_sure_port((clip[0] + clip[2]) / 2, (clip[1] + clip[3]) / 2, clip, fade))
        << c.name;
  }
  // A clip without rounded corners has none: its own fast test serves.
  const float square[4] = {0, 0, 50, 50};
  const uint32_t none[4] = {0, 0, 0, 0};
  EXPECT_FALSE(uber::clip_sure_port(25, 25, square, none));
}

TEST(Segment, ZeroLengthDrawsADotOnlyWithRoundCaps) {
  Direct d;
  Instance s = record(5);
  s.rect = {10, 10, 0, 0};
  s.radii = {10, 10, 10, 10};
  s.fill = {1, 1, 1, 1};
  s.params = {3, 5, 0, 0};
  Pixels butt = d.draw({s}, 20, 20);
  for (float v : butt.rgba)
    EXPECT_EQ(v, 0.0f);
  s.params[2] = 1;
  Pixels round = d.draw({s}, 20, 20);
  EXPECT_EQ(round.at(10, 10)[3], 1.0f);
  EXPECT_EQ(round.at(10, 14)[3], 0.0f);
  // A hairline dot has radius 0.5 and the half width's weight.
  s.params[0] = 0.2f;
  EXPECT_FLOAT_EQ(d.draw({s}, 20, 20).at(9, 9)[3],
                  0.4f * std::clamp(0.5f - (std::sqrt(0.5f) - 0.5f), 0.0f, 1.0f));
}

TEST(Triangle, TrianglesSharingAHardEdgeNeitherOverlapNorGap) {
  Direct d;
  struct Case {
    std::array<float, 2> a, b, c, e;  // triangles a-b-c and c-b-e share b-c
  };
  const Case cases[] = {
      {{2, 3}, {30.5f, 5.25f}, {6.75f, 28}, {29, 30.5f}},
      {{0, 0}, {32, 0}, {0, 32}, {32, 32}},
      {{3, 16}, {16, 2}, {16, 30}, {29, 16}},  // a vertical shared edge
  };
  for (const Case& c : cases) {
    auto tri = [](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> cc) {
      Instance t = record(6);
      t.rect = {0, 0, 32, 32};
      t.radii = {a[0], a[1], b[0], b[1]};
      t.uv = {cc[0], cc[1], 0, 0};
      t.fill = {0.5f, 0.5f, 0.5f, 0.5f};
      t.params = {0, 6, 0, 0};
      return t;
    };
    Pixels p = d.draw({tri(c.a, c.b, c.c), tri(c.c, c.b, c.e)}, 32, 32);
    auto inside = [](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> cc,
                     float x, float y) {
      auto side = [&](std::array<float, 2> s, std::array<float, 2> e, std::array<float, 2> o) {
        float v = (e[0] - s[0]) * (y - s[1]) - (e[1] - s[1]) * (x - s[0]);
        float w = (e[0] - s[0]) * (o[1] - s[1]) - (e[1] - s[1]) * (o[0] - s[0]);
        return v * w > 0;
      };
      return side(a, b, cc) && side(b, cc, a) && side(cc, a, b);
    };
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        float alpha = p.at(x, y)[3];
        EXPECT_TRUE(alpha == 0.0f || alpha == 0.5f) << x << "," << y << ": " << alpha;
        float cx = x + 0.5f, cy = y + 0.5f;
        if (inside(c.a, c.b, c.c, cx, cy) || inside(c.c, c.b, c.e, cx, cy)) {
          EXPECT_EQ(alpha, 0.5f) << "gap at " << x << "," << y;
        }
      }
    }
  }
}

// Lanes that the shader converts to integers (edge flags, texel origins and sizes) beyond the
// 32-bit range convert as WGSL's u32() and i32() do, clamped: negative flags are no flags, and
// texels that far out of the texture read as nothing.
TEST(IntegerLanes, ConvertClampedAsWgslDoes) {
  Direct d;
  const auto triangle = [](float flags) {
    Instance t = record(6);
    t.rect = {0, 0, 16, 16};
    t.radii = {2, 2, 14, 3};
    t.uv = {4, 14, 0, 0};
    t.fill = {0.5f, 0.5f, 0.5f, 0.5f};
    t.params = {flags, 6, 0, 0};
    return t;
  };
  const auto textured = [](float kind, std::array<float, 4> uv) {
    Instance r = record(kind);
    r.rect = {2, 2, 12, 12};
    r.fill = {1, 1, 1, 1};
    r.params = {0, kind, 0, 1};
    r.uv = uv;
    return r;
  };
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Instance record;
    std::optional<Instance> same_as;  // none: draws nothing
  } cases[] = {
      {"negative edge flags", triangle(-19.5f), triangle(0)},
      {"edge flags beyond 32 bits", triangle(1e10f), triangle(7)},
      {"an image origin beyond 32 bits", textured(7, {3e9f, -3e9f, 16, 16}), std::nullopt},
      {"an image size beyond 32 bits", textured(7, {0, 0, 1e20f, -1e20f}), std::nullopt},
      {"a glyph origin that is no number", textured(2, {kNan, 1e30f, 0, 0}), std::nullopt},
  };
  const Pixels empty = d.draw({}, 16, 16);
  for (const Case& c : cases) {
    const Pixels got = d.draw({c.record}, 16, 16);
    const Pixels want = c.same_as ? d.draw({*c.same_as}, 16, 16) : empty;
    EXPECT_EQ(got.rgba, want.rgba) << c.what;
  }
}

TEST(GradientStop, EqualStopsMakeAHardStep) {
  Direct d;
  Instance g = record(11);
  g.rect = {0, 0, 40, 8};
  g.fill = {1, 0, 0, 1};
  g.border = {0, 0, 1, 1};
  g.params = {0.5f, 11, 0, 0.5f};
  g.uv = {1.0f / 40, 0, 0, 0};
  Pixels p = d.draw({g}, 40, 8);
  for (uint32_t x = 1; x < 39; ++x) {
    auto c = p.at(x, 4);
    EXPECT_EQ(c[0], x < 20 ? 1.0f : 0.0f) << x;
    EXPECT_EQ(c[2], x < 20 ? 0.0f : 1.0f) << x;
  }
}

TEST(DashedRing, ThePatternStretchesToAWholeNumberOfPeriods) {
  // A square ring with square corners: total length is 4 x (side - width) along the centre
  // line. 8 + 4 does not divide it, so the dash scales by length / (n x 12).
  Direct d;
  Instance r = record(10);
  r.rect = {0, 0, 64, 64};
  r.fill = r.border = {1, 1, 1, 1};
  r.params = {2, 10, 0, 0};
  r.uv = {8, 4, 0, 0};
  Pixels p = d.draw({r}, 64, 64);
  const float total = 4 * 62.0f, n = std::floor(total / 12 + 0.5f), k = total / (n * 12);
  // Along the top edge (row 0) the arc length is x + 0.5 - 1; dashes are centred on multiples
  // of the period.
  for (uint32_t x = 4; x < 60; ++x) {
    float s = x + 0.5f - 1;
    float period = 12 * k, m = s - 4 * k - period * std::floor((s - 4 * k) / period + 0.5f);
    float want = std::clamp(4 * k - std::fabs(m) + 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(p.at(x, 0)[3], want, 1e-5f) << x;
  }
}

TEST(Projection, ALayerTargetSeesWindowCoordinatesShifted) {
  Direct d;
  Instance b = record(0);
  b.rect = {100, 50, 10, 6};
  b.fill = {1, 1, 1, 1};
  // The target is the window's (100, 50, 200, 80) rectangle: the box lands at its top-left.
  Pixels p = d.draw({b}, 200, 80, {100, 50, 200, 80}, 1000, 1000);
  // p is interpolated from vertices snapped to the rasterizer's 1/256 pixel grid.
  EXPECT_NEAR(p.at(0, 0)[3], 1.0f, 1e-3f);
  EXPECT_NEAR(p.at(9, 5)[3], 1.0f, 1e-3f);
  EXPECT_EQ(p.at(10, 5)[3], 0.0f);
  EXPECT_EQ(p.at(9, 6)[3], 0.0f);
  // A zero projection draws in window pixels over the viewport.
  Pixels w = d.draw({b}, 200, 80);
  EXPECT_EQ(w.at(0, 0)[3], 0.0f);
  EXPECT_EQ(w.at(100, 50)[3], 1.0f);
}

// The vertex entry's call for an instance's vertices gives each one the bits of its own call:
// records of every kind and of values between kinds, turned ones, shadows cut by their uv, in
// window pixels and in a layer target's.
TEST(VertexEntry, AnInstancesVerticesAtOnceAreEachVertexsOwnBits) {
  namespace sg = os::softgpu;
  uber::register_ports();
  uint32_t seed = 12345;
  const auto next = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  std::vector<Instance> records;
  for (int k = 0; k < 400; ++k) {
    Instance r = record(k % 3 == 0 ? next(-0.5f, 13.5f) : float(k % 14));
    r.rect = {next(-50, 300), next(-50, 200), next(0, 120), next(0, 80)};
    r.radii = {next(-8, 8), next(0, 8), next(0, 8), next(-8, 8)};
    r.fill = {next(0, 1), next(0, 1), next(0, 1), next(0, 1)};
    r.border = {next(0, 1), k % 2 ? next(-3, 3) : 0.0f, next(0, 200), next(0, 100)};
    r.params[0] = k % 4 ? next(-3, 3) : 0.0f;
    r.params[2] = next(0, 6);
    r.uv = {next(-10, 10), next(-10, 10), k % 5 < 2 ? next(-60, 0) : next(0, 60), next(0, 60)};
    r.fade = {seed, seed * 3u, seed * 7u, k % 7 ? 0u : seed};
    records.push_back(r);
  }
  static_assert(sizeof(Instance) == 8 * 16);
  const auto buffer = [](const void* data, size_t size) {
    auto b = std::make_shared<sg::Buffer>(size);
    std::memcpy(b->bytes().data(), data, size);
    return sg::BufferBinding{b, 0, size};
  };
  for (const std::string* source : {&uber::plain_source(), &uber::spring_source()}) {
    const auto port = sg::find_entry(sg::module_identity(*source), "vs");
    ASSERT_TRUE(port && std::holds_alternative<sg::VertexEntry>(*port));
    const auto& entry = std::get<sg::VertexEntry>(*port);
    ASSERT_TRUE(entry.instance);
    const size_t stride = 4 + entry.varying_count;
    for (const std::array<float, 4> projection :
         {std::array<float, 4>{}, std::array<float, 4>{3.5f, 2.25f, 160, 100}}) {
      const uber::Globals g{{320, 240}, {0, 0}, {0, 0, 0, 0}};
      sg::Bindings b;
      b.set(0, 0, buffer(&g, sizeof g));
      b.set(0, 3, buffer(projection.data(), sizeof projection));
      for (size_t k = 0; k < records.size(); ++k) {
        sg::VertexInput in;
        std::memcpy(in.words.data(), &records[k], sizeof(Instance));
        const uint32_t vertices[] = {0, 1, 2, 3};
        std::vector<float> packed(4 * stride);
        entry.instance(b, in, vertices, packed.data(), stride);
        for (const uint32_t v : vertices) {
          in.vertex_index = v;
          sg::VertexOutput own;
          entry.run(b, in, own);
          const float* got = packed.data() + v * stride;
          for (size_t i = 0; i < stride; ++i) {
            const float want = i < 4 ? own.position[int(i)] : own.varyings[i - 4];
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want))
                << "record " << k << ", vertex " << v << ", float " << i;
          }
        }
      }
    }
  }
}

TEST(LayerComposite, ADissolveLayerClampsItsSumsBeforeTheOpacity) {
  Direct d;
  d.images = d.texture(4, 4, TextureFormat::Rgba16Float);
  std::vector<uint16_t> texels(4 * 4 * 4, os::softgpu::float_to_half(1.7f));
  d.t.queue.write_texture({d.images}, std::as_bytes(std::span(texels)), {0, 32, 4}, {4, 4, 1});
  Instance l = record(8);
  l.rect = {2, 2, 4, 4};
  l.fill = {0, 0, 0, 0.5f};
  Pixels plain = d.draw({l}, 8, 8);
  EXPECT_NEAR(plain.at(3, 3)[3], 0.85f, 1e-3f);
  l.params[0] = 1;
  Pixels dissolve = d.draw({l}, 8, 8);
  EXPECT_EQ(dissolve.at(3, 3)[3], 0.5f);
  EXPECT_EQ(dissolve.at(1, 1)[3], 0.0f);  // outside the layer
}

TEST(LayerComposite, ATurnedLayerPicture) {
  Direct d;
  d.images = d.texture(32, 24, TextureFormat::Rgba8UnormSrgb);
  std::vector<uint8_t> texels(32 * 24 * 4);
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      uint8_t* p = &texels[(y * 32 + x) * 4];
      bool edge = x == 0 || y == 0 || x == 31 || y == 23;
      p[0] = uint8_t(edge ? 20 : 8 * x);
      p[1] = uint8_t(edge ? 20 : 10 * y);
      p[2] = 160;
      p[3] = 255;
    }
  }
  d.t.queue.write_texture({d.images}, std::as_bytes(std::span(texels)), {0, 128, 24}, {32, 24, 1});
  Instance l = record(8);
  l.rect = {16, 12, 32, 24};
  l.fill = {0, 0, 0, 1};
  l.border = {0, std::numbers::pi_v<float> / 7, 32, 24};
  Instance stretched = record(8);
  stretched.rect = {4, 40, 56, 20};
  stretched.fill = {0, 0, 0, 0.8f};
  stretched.uv = {0, 0, 32, 24};
  Pixels p = d.draw({l, stretched}, 64, 64);
  Image image{64, 64, std::vector<uint8_t>(64 * 64 * 4)};
  for (size_t i = 0; i < p.rgba.size(); ++i) {
    float v = i % 4 == 3 ? p.rgba[i] : os::softgpu::linear_to_srgb(p.rgba[i]);
    image.rgba[i] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  }
  expect_golden(image, "kind08_layer_composites");
}

TEST(Springs, AtRestTheInstanceSitsAtItsGoalOffset) {
  Direct d;
  d.use_springs();
  uber::SpringNode node{};
  node.x.goal = 6;
  node.y.goal = -3;
  node.opacity.goal = 0.5f;
  d.nodes = {node};
  d.ids = {0};
  Instance b = record(0);
  b.rect = {4, 8, 6, 6};
  b.fill = {1, 1, 1, 1};
  Pixels p = d.draw({b}, 24, 24);
  EXPECT_EQ(p.at(10, 5)[3], 0.5f);
  EXPECT_EQ(p.at(15, 10)[3], 0.5f);
  EXPECT_EQ(p.at(9, 5)[3], 0.0f);
  EXPECT_EQ(p.at(5, 9)[3], 0.0f);
}

TEST(Springs, AnUnderDampedTrackFollowsItsClosedForm) {
  Direct d;
  d.use_springs();
  uber::SpringNode node{};
  node.opacity.goal = 1;
  node.y.goal = 0;
  node.x = {{-8, 2, 0, 0}, {3, 9}, 0, 1, {100, 0.25f}, 5, 0};
  d.nodes = {node};
  d.ids = {0};
  d.clock[0] = 100;
  d.clock[1] = 0.5f;  // t = 0.25 s after the start
  float t = 0.25f;
  float x = std::exp(-3 * t) * (-8 * std::cos(9 * t) + 2 * std::sin(9 * t));
  Instance b = record(0);
  b.rect = {20, 2, 8, 4};
  b.fill = {1, 1, 1, 1};
  Pixels p = d.draw({b}, 40, 8);
  // The box's left edge moved to 20 + x: the pixel it crosses holds the fraction covered (to
  // the rasterizer's 1/256 pixel vertex grid, which p is interpolated on).
  float edge = 20 + x;
  uint32_t px = uint32_t(std::floor(edge));
  EXPECT_NEAR(p.at(px, 3)[3], px + 1 - edge, 2e-3f);
}

}  // namespace
}  // namespace quon::render::testing

namespace quon::render::testing {
namespace {

namespace sg = os::softgpu;

// What the fragment stage `fs` claims of one record in a window of w x h pixels (its globals'
// viewport), drawn with `projection`.
sg::OpaqueClaim claim_of(const sg::FragmentEntry& fs, const Instance& record,
                         const std::array<float, 4>& projection, uint32_t w, uint32_t h,
                         uint32_t viewport_w, uint32_t viewport_h) {
  uber::Globals g{{float(viewport_w), float(viewport_h)}, {0, 0}, {0, 0, 0, 0}};
  auto uniform = [](const void* data, size_t n) {
    auto b = std::make_shared<sg::Buffer>(n);
    std::memcpy(b->bytes().data(), data, n);
    return sg::BufferBinding{b, 0, n};
  };
  sg::Bindings bindings;
  bindings.set(0, 0, uniform(&g, sizeof g));
  bindings.set(0, 3, uniform(projection.data(), 16));
  float varyings[2 + 32] = {};
  static_assert(sizeof(Instance) == 128);
  std::memcpy(varyings + 2, &record, sizeof(Instance));
  sg::OpaqueClaim claim;
  fs.opaque(bindings, {varyings, 0, 0, float(w), float(h)}, claim);
  return claim;
}

// The pixels a rounded box claims as opaque must all come out with alpha 1 or more (the
// rasterizer then skips what lies below them), and as exactly the claim's colour where it is
// solid (the rasterizer then stores that colour without shading); plain opaque boxes claim
// their inside up to a pixel from where the coverage falls below 1 (past the softness and
// border from a side, past a corner's reach: its radius, or 1.53 radii for a continuous one),
// and records whose alpha could fall below 1 anywhere claim nothing.
TEST(OpaqueClaim, EveryClaimedPixelIsOpaque) {
  uber::register_ports();
  auto entry = sg::find_entry(sg::module_identity(uber::plain_source()), "fs");
  ASSERT_TRUE(entry);
  const auto& fs = std::get<sg::FragmentEntry>(*entry);
  ASSERT_TRUE(fs.opaque);

  struct Case {
    const char* name;
    Instance record;
    std::array<float, 4> projection;
    uint32_t viewport_w, viewport_h;  // of the globals; 0: the target's
    bool claims;
  };
  auto box = [](std::array<float, 4> radii) {
    Instance r = record(0);
    r.rect = {10.3f, 7.6f, 130, 86};
    r.radii = radii;
    r.fill = {0.2f, 0.5f, 0.7f, 1};
    return r;
  };
  std::vector<Case> cases;
  cases.push_back({"round", box({12, 12, 12, 12}), {}, 0, 0, true});
  cases.push_back({"continuous", box({-20, -20, -20, -20}), {}, 0, 0, true});
  cases.push_back({"mixed corners", box({0, 20, -8, 4}), {}, 0, 0, true});
  Instance border = box({10, 10, 10, 10});
  border.border = {0.9f, 0.1f, 0.1f, 1};
  border.params[0] = 6;
  cases.push_back({"border", border, {}, 0, 0, true});
  Instance soft = box({6, 6, 6, 6});
  soft.params[2] = 9;
  cases.push_back({"soft", soft, {}, 0, 0, true});
  Instance bright = box({6, 6, 6, 6});
  bright.fill = {1.5f, 1.2f, 1.1f, 1.25f};
  cases.push_back({"alpha above 1", bright, {}, 0, 0, true});
  Instance clipped = box({4, 4, 4, 4});
  clipped.clip = {40.5f, 20, 110, 80.25f};
  clipped.fade[0] = uint32_t(0x4a00) | (uint32_t(0xcd00) << 16);  // 12 wide left, -20 top
  clipped.fade[2] = uint32_t(128) << 8;
  cases.push_back({"clipped with fades", clipped, {}, 0, 0, true});
  cases.push_back({"projected", box({8, 8, 8, 8}), {5, 3, 150, 90}, 0, 0, true});
  cases.push_back({"scaled viewport", box({8, 8, 8, 8}), {}, 100, 50, true});
  cases.push_back({"uneven scale", box({5, 0, 7, 3}), {0.3f, -0.45f, 97, 61}, 0, 0, true});
  cases.push_back({"square", box({0, 0, 0, 0}), {}, 0, 0, true});
  cases.push_back({"pill", box({1e4f, 1e4f, 1e4f, 1e4f}), {}, 0, 0, true});
  // A continuous curve 1.53 radii long on either side leaves no straight part to claim.
  cases.push_back({"continuous pill", box({-1e4f, -1e4f, -1e4f, -1e4f}), {}, 0, 0, false});
  cases.push_back(
      {"continuous and round", box({-10, 30, -10, 0}), {0, 0.5f, 150, 100}, 0, 0, true});
  Instance far = box({9, 9, 9, 9});
  far.rect[0] += 6000.25f;
  far.rect[1] += 3000.5f;
  cases.push_back({"far from the origin", far, {6000, 3000, 150, 100}, 0, 0, true});
  Instance hard = box({12, 12, -12, 0});
  hard.border = {0.9f, 0.1f, 0.1f, 1};
  hard.params[0] = 2.5f;
  hard.params[2] = 0.2f;  // softness below half a pixel counts as half
  hard.clip = {25.5f, -3, 126.75f, 70};
  hard.fade[0] = uint32_t(0x3c00) << 16;  // 1 wide at the top
  hard.fade[1] = uint32_t(0xc500) << 16;  // -5 at the bottom
  hard.fade[2] = uint32_t(0x40) << 24;
  cases.push_back({"border, hard clip edges", hard, {}, 0, 0, true});
  Instance translucent = box({8, 8, 8, 8});
  translucent.fill[3] = 0.999f;
  cases.push_back({"translucent", translucent, {}, 0, 0, false});
  // Rounded clips: one whose corners cut the box's, the box's own (a panel clipping itself and
  // its children), continuous and mixed corners packed by parts, with fades.
  Instance rounded_clip = box({8, 8, 8, 8});
  rounded_clip.clip = {0, 0, 140, 90};
  rounded_clip.fade[3] = std::bit_cast<uint32_t>(10.0f);
  cases.push_back({"rounded clip", rounded_clip, {}, 0, 0, true});
  Instance own_clip = box({12, 12, 12, 12});
  own_clip.clip = {own_clip.rect[0], own_clip.rect[1], own_clip.rect[0] + own_clip.rect[2],
                   own_clip.rect[1] + own_clip.rect[3]};
  own_clip.fade[3] = std::bit_cast<uint32_t>(12.0f);
  cases.push_back({"clipped by its own rounded box", own_clip, {}, 0, 0, true});
  Instance continuous_clip = box({0, 0, 0, 0});
  continuous_clip.clip = {20.25f, 12, 135.5f, 88};
  // Parts of 0.5 with the sign bit: continuous corners of 24, 6, 0 and 20 device pixels.
  continuous_clip.fade[3] = 0x80000000u | 0x60000000u | 48u | (12u << 7) | (0u << 14) | (40u << 21);
  continuous_clip.fade[0] = uint32_t(0x4a00);  // 12 wide at the left
  cases.push_back({"continuous clip corners with a fade", continuous_clip, {}, 0, 0, true});
  Instance clip_pill = box({8, 8, 8, 8});
  clip_pill.clip = {0, 0, 150, 100};
  clip_pill.fade[3] = std::bit_cast<uint32_t>(1e4f);
  cases.push_back({"pill clip", clip_pill, {}, 0, 0, true});
  Instance shadow = box({8, 8, 8, 8});
  shadow.params[1] = 1;
  cases.push_back({"shadow", shadow, {}, 0, 0, false});
  Instance broken = box({8, 8, 8, 8});
  broken.border[1] = std::numeric_limits<float>::infinity();
  broken.params[0] = 2;
  cases.push_back({"infinite border", broken, {}, 0, 0, false});

  constexpr uint32_t kW = 150, kH = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sg::OpaqueClaim claim =
        claim_of(fs, c.record, c.projection, kW, kH, c.viewport_w ? c.viewport_w : kW,
                 c.viewport_h ? c.viewport_h : kH);
    int claimed = claim.count;
    const auto& rects = claim.rects;
    ASSERT_EQ(claimed > 0, c.claims);
    if (!claimed) continue;
    Direct d;
    Pixels p = d.draw({c.record}, kW, kH, c.projection, c.viewport_w, c.viewport_h);
    // Where the point at a pixel's centre lies a unit past the softness and border from the
    // box's sides and past the clip's fades, and a unit past the corners' reach along one axis.
    const Instance& r = c.record;
    const float half_w = r.rect[2] / 2, half_h = r.rect[3] / 2;
    const float edge = std::max(r.params[2], 0.5f) + std::max(r.params[0], 0.0f) + 1;
    float reach = 0;
    for (float radius : r.radii) {
      float rr = std::min(std::fabs(radius), std::min(half_w, half_h));
      reach = std::max(reach, radius < 0 ? 1.52866483f * rr : rr);
    }
    reach += 1;
    const uber::ClipFade fade = uber::decode_fade_port(r.fade.data());
    // A rounded clip's corners reach as a box's do, from the clip's sides.
    float clip_reach = 0;
    if (fade.rounded) {
      const float m = std::min(r.clip[2] - r.clip[0], r.clip[3] - r.clip[1]) / 2;
      for (int i = 0; i < 4; ++i) {
        const float radius = fade.radii[i], rr = std::min(std::fabs(radius), m);
        clip_reach = std::max(clip_reach, radius < 0 ? 1.52866483f * rr : rr);
      }
      clip_reach += 1;
    }
    const auto deep = [&](uint32_t x, uint32_t y) {
      const float scale_x = c.projection[2] > 0 ? c.projection[2] / float(kW)
                            : c.viewport_w      ? float(c.viewport_w) / float(kW)
                                                : 1.0f;
      const float scale_y = c.projection[2] > 0 ? c.projection[3] / float(kH)
                            : c.viewport_h      ? float(c.viewport_h) / float(kH)
                                                : 1.0f;
      const float px = c.projection[0] + (float(x) + 0.5f) * scale_x;
      const float py = c.projection[1] + (float(y) + 0.5f) * scale_y;
      const float in_x = std::min(px - r.rect[0], r.rect[0] + r.rect[2] - px);
      const float in_y = std::min(py - r.rect[1], r.rect[1] + r.rect[3] - py);
      const float clip[4] = {px - r.clip[0], py - r.clip[1], r.clip[2] - px, r.clip[3] - py};
      for (int i = 0; i < 4; ++i) {
        if (!(clip[i] >= fade.inside[i] + 1)) return false;
      }
      // Clear of the box's corners and the clip's along one axis.
      const float clip_x = std::min(clip[0], clip[2]), clip_y = std::min(clip[1], clip[3]);
      return in_x >= edge && in_y >= edge &&
             ((in_x >= reach && clip_x >= clip_reach) || (in_y >= reach && clip_y >= clip_reach));
    };
    size_t deep_pixels = 0;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        if (!deep(x, y)) continue;
        ++deep_pixels;
        bool in_a_rect = false;
        for (int i = 0; i < claimed; ++i) {
          const sg::PixelRect& rect = rects[i];
          in_a_rect = in_a_rect || (int32_t(x) >= rect.x0 && int32_t(x) <= rect.x1 &&
                                    int32_t(y) >= rect.y0 && int32_t(y) <= rect.y1);
        }
        ASSERT_TRUE(in_a_rect) << x << ", " << y << " is not claimed";
      }
    }
    // Not a token case: the box has a deep inside in the target.
    EXPECT_GE(deep_pixels, 500u);
    for (int i = 0; i < claimed; ++i) {
      const sg::PixelRect& rect = rects[i];
      // The rasterizer takes the claim where the triangles cover the target.
      for (int32_t y = std::max(rect.y0, 0); y <= std::min(rect.y1, int32_t{kH} - 1); ++y) {
        for (int32_t x = std::max(rect.x0, 0); x <= std::min(rect.x1, int32_t{kW} - 1); ++x) {
          auto colour = p.at(uint32_t(x), uint32_t(y));
          ASSERT_GE(colour[3], 1.0f) << i << ": " << x << ", " << y;
          if (!claim.solid) continue;
          for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(std::bit_cast<uint32_t>(colour[k]), std::bit_cast<uint32_t>(claim.colour[k]))
                << i << ": " << x << ", " << y << " channel " << k;
          }
        }
      }
    }
  }
}

// A frame's pixels that are drawn, and those whose centre lies outside one of the claim's reach
// planes, each of which must be a transparent zero (either sign).
std::pair<size_t, size_t> zeros_outside_reach(const sg::OpaqueClaim& claim, const Pixels& p) {
  size_t drawn = 0, outside = 0, coloured = 0;
  std::string first;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const auto colour = p.at(x, y);
      drawn += colour[3] != 0.0f;
      bool out = false;
      for (int i = 0; i < claim.reach_count; ++i) {
        const sg::ReachPlane& r = claim.reach[size_t(i)];
        out = out || double{r.a} * (x + 0.5) + double{r.b} * (y + 0.5) + r.c < 0;
      }
      if (!out) continue;
      ++outside;
      if (colour == std::array<float, 4>{}) continue;  // -0 equals 0
      if (coloured++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
    }
  }
  EXPECT_EQ(coloured, 0u) << "outside the reach and not zero, the first at " << first;
  return {drawn, outside};
}

// A triangle record's reach: every pixel whose centre lies outside one of its planes comes out
// as a transparent zero (the rasterizer then runs none of them over an 8-bit target), for every
// choice of soft and hard edges and both windings, thin slivers of a fan as a chart's area is
// cut, a clip with fades and one with rounded corners, far from the origin; records whose
// edges the stage cannot be sure of (a vertex that is NaN, an edge of zero length, three
// points on a line) or whose values are not finite or huge have none.
TEST(OpaqueClaim, TrianglesAreTransparentZerosOutsideTheirReach) {
  uber::register_ports();
  auto entry = sg::find_entry(sg::module_identity(uber::plain_source()), "fs");
  ASSERT_TRUE(entry);
  const auto& fs = std::get<sg::FragmentEntry>(*entry);
  ASSERT_TRUE(fs.opaque);
  struct Case {
    std::string name;
    Instance record;
    std::array<float, 4> projection;
    bool reaches;
  };
  std::vector<Case> cases;
  const std::vector<Instance> list = triangles();
  // triangles()'s: its edge of zero length, points on a line and NaN vertices have no reach.
  for (size_t i = 0; i < list.size(); ++i) {
    const bool unsure = i == 16 || i == 17 || i == 19 || i == 20;
    cases.push_back({"triangle " + std::to_string(i), list[i], {}, !unsure});
  }
  const auto tri = [](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c) {
    Instance t = record(6);
    t.rect = {std::min({a[0], b[0], c[0]}), std::min({a[1], b[1], c[1]}), 0, 0};
    t.rect[2] = std::max({a[0], b[0], c[0]}) - t.rect[0];
    t.rect[3] = std::max({a[1], b[1], c[1]}) - t.rect[1];
    t.radii = {a[0], a[1], b[0], b[1]};
    t.uv = {c[0], c[1], 0, 0};
    t.fill = {0.2f, 0.6f, 0.5f, 0.8f};
    t.params = {7, 6, 0, 0};
    return t;
  };
  for (int i = 0; i < 6; ++i) {
    const float x = 30.25f + 19.5f * float(i), x_next = x + 19.5f;
    const auto curve = [](float x) { return 40 + 18 * std::sin(x * 0.05f); };
    Instance sliver = tri({8.5f, 92.75f}, {x, curve(x)}, {x_next, curve(x_next)});
    sliver.params[0] = float(i % 2 ? 6 : 0);
    cases.push_back({"fan sliver " + std::to_string(i), sliver, {}, true});
  }
  Instance far = tri({6010.5f, 3004.25f}, {6140.75f, 3030.5f}, {6022, 3097.5f});
  cases.push_back({"far from the origin", far, {6000, 3000, 150, 100}, true});
  Instance infinite = tri({10, 10}, {80, 20}, {30, 70});
  infinite.fill[1] = std::numeric_limits<float>::infinity();
  cases.push_back({"infinite fill", infinite, {}, false});
  Instance huge = tri({10, 10}, {80, 20}, {3e5f, 70});
  cases.push_back({"huge", huge, {}, false});

  constexpr uint32_t kW = 150, kH = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sg::OpaqueClaim claim = claim_of(fs, c.record, c.projection, kW, kH, kW, kH);
    ASSERT_EQ(claim.reach_count > 0, c.reaches);
    EXPECT_EQ(claim.count, 0);
    if (claim.reach_count == 0) continue;
    Direct d;
    const Pixels p = d.draw({c.record}, kW, kH, c.projection);
    const auto [drawn, outside] = zeros_outside_reach(claim, p);
    // Not a token case: the triangle is drawn and its reach leaves pixels out.
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(outside, 0u);
  }
}

// Records of the kinds whose colour is finite are transparent zeros past their clip's sides,
// and a linear gradient's stop segments past their open stops: every pixel whose centre lies
// outside one of the reach's planes comes out as zero, for hard sides, fades of every kind
// (soft, faded to an opacity, wide) and rounded corners, a shadow past a panel's own clip, a
// layer target's origin and a scaled viewport, segments open below, above or on both sides
// along a slanted direction; unclipped records, pictures, layers, a glyph whose exponent is not
// above 0, non-finite clips and radial or closed segments have none.
TEST(OpaqueClaim, ClipsAndOpenStopsLeaveTransparentZerosOutsideTheReach) {
  uber::register_ports();
  auto entry = sg::find_entry(sg::module_identity(uber::plain_source()), "fs");
  ASSERT_TRUE(entry);
  const auto& fs = std::get<sg::FragmentEntry>(*entry);
  struct Case {
    std::string name;
    Instance record;
    std::array<float, 4> projection = {};
    uint32_t viewport_w = 0, viewport_h = 0;  // of the globals; 0: the target's
    bool reaches = true;
  };
  const auto clipped = [](Instance r, std::array<float, 4> clip,
                          std::array<uint32_t, 4> fade = {}) {
    r.clip = clip;
    r.fade = fade;
    return r;
  };
  Instance box = record(0);
  box.rect = {6.3f, 5.6f, 120, 80};
  box.radii = {10, 10, 10, 10};
  box.fill = {0.2f, 0.5f, 0.7f, 1};
  Instance shadow = record(1);
  shadow.rect = {20, 20, 100, 60};
  shadow.radii = {12, 12, 12, 12};
  shadow.params[2] = 8;
  shadow.fill = {0, 0, 0, 0.35f};
  Instance stop = record(11);
  stop.rect = {10, 8, 120, 80};
  stop.fill = {0.9f, 0.1f, 0.2f, 1};
  stop.border = {0.1f, 0.2f, 0.9f, 0.5f};
  stop.params = {0, 11, 0, 1};
  stop.uv = {40, 30, 60, 40};  // radial
  Instance inset = record(3);
  inset.rect = {12, 10, 110, 70};
  inset.fill = {0.1f, 0.1f, 0.1f, 0.8f};
  inset.params = {2, 3, 6, 0};
  Instance gradient = record(4);
  gradient.rect = {8, 6, 130, 84};
  gradient.fill = {0.8f, 0.3f, 0.1f, 1};
  gradient.uv = {0.1f, 0.3f, 0.8f, 0.6f};
  Instance glyph = record(2);
  glyph.rect = {4, 4, 140, 90};
  glyph.fill = {0.1f, 0.2f, 0.6f, 0.9f};
  glyph.params = {0, 2, 1, 1};
  glyph.uv = {0, 0, 16, 16};  // the atlas scaled over the whole record
  Instance far = box;         // in a layer target whose origin is far from the window's
  far.rect[0] += 4000;
  far.rect[1] += 3000;
  const std::array<float, 4> inner = {30.5f, 20.25f, 110.75f, 72};
  constexpr uint32_t kFades = 0x4a004a00u;  // 12 points at either side
  std::vector<Case> cases = {
      {"box, hard sides", clipped(box, inner)},
      {"box, 12-point fades", clipped(box, inner, {kFades, kFades, 0, 0})},
      {"box, fades to 40 % and negative widths",
       clipped(box, inner, {0xca00ca00u, 0xca00ca00u, 0x66666666u, 0})},
      {"box, rounded clip", clipped(box, inner, {0, 0, 0, std::bit_cast<uint32_t>(9.0f)})},
      {"shadow past a panel's own clip",
       clipped(shadow, {20, 12, 120, 80}, {0, 0, 0, std::bit_cast<uint32_t>(12.0f)})},
      {"radial stop", clipped(stop, inner, {kFades, 0, 0, 0})},
      {"inset shadow", clipped(inset, inner)},
      {"gradient", clipped(gradient, inner, {0, kFades, 0, 0})},
      {"glyph", clipped(glyph, inner)},
      {"into a layer", clipped(far, {4030.5f, 3020.25f, 4110.75f, 3072}), {4000, 3000, 150, 100}},
      {"scaled viewport", clipped(box, inner), {}, 100, 50},
      {"unclipped", box, {}, 0, 0, false},
      {"a clip wider than the record", clipped(box, {0, 0, 140, 95}), {}, 0, 0, false},
      {"NaN clip", clipped(box, {std::nanf(""), 20, 110, 72}), {}, 0, 0, false},
  };
  Instance picture = clipped(record(7), inner);
  picture.rect = box.rect;
  picture.fill = {0, 0, 0, 1};
  picture.uv = {0, 0, 24, 20};
  cases.push_back({"picture", picture, {}, 0, 0, false});
  Instance layer = clipped(record(8), inner);
  layer.rect = box.rect;
  layer.fill = {0, 0, 0, 1};
  cases.push_back({"layer", layer, {}, 0, 0, false});
  // A linear gradient's segments across the box, t from 0 to 1 along a slanted direction: a
  // stop's t plus 2 marks it open.
  const auto segment = [&](float t0, float t1) {
    Instance r = record(11);
    r.rect = {10, 8, 120, 80};
    r.fill = {0.9f, 0.1f, 0.2f, 1};
    r.border = {0.1f, 0.2f, 0.9f, 0.5f};
    r.params = {t0, 11, 0, t1};
    r.uv = {0.006f, 0.0035f, 0, 0};
    return r;
  };
  cases.push_back({"segment open above", segment(0, 2.3f)});
  cases.push_back({"segment open below", segment(2.6f, 1)});
  cases.push_back({"segment open on both sides", segment(2.35f, 2.55f)});
  cases.push_back({"segment open on both sides, clipped", clipped(segment(2.3f, 2.6f), inner)});
  cases.push_back({"closed segment", segment(0.3f, 0.6f), {}, 0, 0, false});
  Instance radial = segment(0, 2.3f);
  radial.uv = {60, 40, 50, 30};
  cases.push_back({"radial segment", radial, {}, 0, 0, false});
  Instance flat = clipped(glyph, inner);
  flat.params[3] = 0;  // coverage to the power 0: 0 to the power 0 is 1, and a NaN stays NaN
  cases.push_back({"glyph with exponent 0", flat, {}, 0, 0, false});

  std::vector<uint8_t> atlas(Direct::kGlyphSize * Direct::kGlyphSize);
  for (size_t i = 0; i < atlas.size(); ++i)
    atlas[i] = uint8_t(40 + i * 37 % 200);
  constexpr uint32_t kW = 150, kH = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sg::OpaqueClaim claim =
        claim_of(fs, c.record, c.projection, kW, kH, c.viewport_w ? c.viewport_w : kW,
                 c.viewport_h ? c.viewport_h : kH);
    ASSERT_EQ(claim.reach_count > 0, c.reaches);
    if (claim.reach_count == 0) continue;
    Direct d;
    d.glyph_texels = atlas;
    const Pixels p = d.draw({c.record}, kW, kH, c.projection, c.viewport_w, c.viewport_h);
    const auto [drawn, outside] = zeros_outside_reach(claim, p);
    // Not a token case: the record is drawn and its reach leaves pixels out.
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(outside, 0u);
  }
}

// The fragment entry without its opaque claims while this lives: every pixel is shaded and
// nothing is hidden. Pipelines made meanwhile take it.
class WithoutClaims {
 public:
  WithoutClaims() {
    uber::register_ports();
    port_ = *sg::find_entry(sg::module_identity(uber::plain_source()), "fs");
    sg::EntryPoint bare = port_;
    std::get<sg::FragmentEntry>(bare).opaque = nullptr;
    sg::register_entry(uber::plain_source(), "fs", bare);
  }
  ~WithoutClaims() { sg::register_entry(uber::plain_source(), "fs", port_); }
  WithoutClaims(const WithoutClaims&) = delete;
  WithoutClaims& operator=(const WithoutClaims&) = delete;

 private:
  sg::EntryPoint port_;
};

// Opaque boxes over their drop shadows, drawn by the renderer as a window draws them: where the
// boxes' claims hide the shadows below and store the fill without shading, the bytes are those
// of the same frame shaded pixel by pixel, into sRGB and linear targets, on one thread and on
// eight.
TEST(OpaqueClaim, HidingAndSolidFillsChangeNoByte) {
  std::vector<Instance> scene;
  struct Box {
    std::array<float, 4> rect, radii;
    float border, softness;
    std::array<float, 4> clip;
    std::array<uint32_t, 4> fade;
  };
  constexpr std::array<float, 4> kAll = {-1e6f, -1e6f, 1e6f, 1e6f};
  const Box boxes[] = {
      {{10.3f, 7.6f, 60, 40}, {12, 12, 12, 12}, 1, 0, kAll, {}},  // a card
      {{80.55f, 6.2f, 50.5f, 30.25f}, {-10, -10, -10, -10}, 0, 0, kAll, {}},
      {{140, 8, 40, 30}, {0, 0, 0, 0}, 0, 0, kAll, {}},
      {{8.75f, 60.4f, 46, 36}, {0, 20, -8, 4}, 2.5f, 0, kAll, {}},
      {{64.2f, 54.9f, 40, 30}, {8, 8, 8, 8}, 0, 3, kAll, {}},
      {{112.5f, 50.5f, 70, 40}, {1e4f, 1e4f, 1e4f, 1e4f}, 6, 0, kAll, {}},
      // Clipped with fades: 12 wide at the left, -20 at the top, the bottom half faded.
      {{20.1f, 100.3f, 90, 15.5f},
       {4, 4, 4, 4},
       0,
       0,
       {30.5f, 101, 95.25f, 118},
       {uint32_t(0x4a00) | (uint32_t(0xcd00) << 16), 0, uint32_t(128) << 8, 0}},
      // A panel clipped by its own rounded box, and a card inside it clipped by the panel, its
      // corner under the panel's: round, then continuous corners.
      {{120.4f, 94.3f, 76, 24},
       {10, 10, 10, 10},
       0,
       0,
       {120.4f, 94.3f, 196.4f, 118.3f},
       {0, 0, 0, std::bit_cast<uint32_t>(10.0f)}},
      {{122.1f, 95.8f, 30, 20},
       {3, 3, 3, 3},
       0,
       0,
       {120.4f, 94.3f, 196.4f, 118.3f},
       {0, 0, 0, 0x80000000u | 0x60000000u | 20u | (20u << 7) | (20u << 14) | (20u << 21)}},
  };
  for (const Box& b : boxes) {
    Instance shadow = record(1);
    shadow.rect = {b.rect[0], b.rect[1] + 3, b.rect[2], b.rect[3]};
    shadow.radii = b.radii;
    shadow.params[2] = 4;
    shadow.fill = {0, 0, 0, 0.3f};
    // Clipped as its box is: past the clip, neither runs (the clip's reach).
    shadow.clip = b.clip;
    shadow.fade = b.fade;
    scene.push_back(shadow);
    Instance box = record(0);
    box.rect = b.rect;
    box.radii = b.radii;
    box.fill = {0.98f, 0.98f, 0.99f, 1};
    box.border = {0.8f, 0.2f, 0.1f, 1};
    box.params[0] = b.border;
    box.params[2] = b.softness;
    box.clip = b.clip;
    box.fade = b.fade;
    scene.push_back(box);
  }
  const gpu::Color paper{0.9f, 0.9f, 0.92f, 1};
  for (TextureFormat format : {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm}) {
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(::testing::Message() << int(format) << ", " << threads << " threads");
      RenderContext claimed(format, threads);
      const Image want = claimed.render(scene, 200, 120, paper);
      WithoutClaims shaded_only;
      RenderContext shaded(format, threads);
      const Image got = shaded.render(scene, 200, 120, paper);
      ASSERT_EQ(got.rgba.size(), want.rgba.size());
      size_t differ = 0;
      for (size_t i = 0; i < got.rgba.size(); ++i)
        differ += got.rgba[i] != want.rgba[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

}  // namespace
}  // namespace quon::render::testing
