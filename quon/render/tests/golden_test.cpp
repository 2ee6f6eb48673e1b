// One picture per record kind through the renderer, pixel for pixel against committed goldens.
#include <cmath>
#include <numbers>

#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace golden_test {
namespace {

constexpr gpu::Color kPaper{0.93f, 0.93f, 0.95f, 1};

Instance box(float x, float y, float w, float h, std::array<float, 4> radii,
             std::array<float, 4> fill) {
  Instance r = record(0);
  r.rect = {x, y, w, h};
  r.radii = radii;
  r.fill = fill;
  return r;
}

std::array<float, 4> premul(float r, float g, float b, float a) {
  return {r * a, g * a, b * a, a};
}

// A 24 x 24 icon of coverage bytes: a ring with a bar across, antialiased.
void put_icon(text::AtlasPage& page, uint32_t ox, uint32_t oy) {
  page.pixels.resize(size_t{text::Atlas::kWidth} * 2048);
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 24; ++x) {
      float dx = x + 0.5f - 12, dy = y + 0.5f - 12;
      float d = std::fabs(std::sqrt(dx * dx + dy * dy) - 8.5f) - 2.0f;
      float bar = std::max(std::fabs(dx) - 9.0f, std::fabs(dy) - 1.5f);
      float c = std::clamp(0.5f - std::min(d, bar), 0.0f, 1.0f);
      page.pixels[size_t{oy + y} * text::Atlas::kWidth + ox + x] = uint8_t(std::lround(c * 255));
    }
  }
  page.dirty = true;
  page.dirty_from = 0;
  page.dirty_to = 2048;
}

media::ImagePage checker_page(uint32_t w, uint32_t h) {
  media::ImagePage page;
  page.width = w;
  page.height = h;
  page.pixels.resize(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &page.pixels[(size_t{y} * w + x) * 4];
      bool dark = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = uint8_t(dark ? 40 : 230);
      p[1] = uint8_t(x * 255 / (w - 1));
      p[2] = uint8_t(y * 255 / (h - 1));
      p[3] = uint8_t(x < w / 2 ? 255 : 120);
    }
  }
  page.mark_all_dirty();
  return page;
}

struct KindPicture {
  std::string name;
  std::vector<Instance> (*scene)();
};

std::vector<Instance> rounded_boxes() {
  std::vector<Instance> out;
  out.push_back(box(8, 8, 64, 44, {0, 6, 14, 22}, premul(0.1f, 0.4f, 0.9f, 1)));
  Instance ring = box(84, 8, 68, 44, {12, 12, 12, 12}, premul(0.95f, 0.8f, 0.2f, 1));
  ring.border = premul(0.2f, 0.2f, 0.25f, 1);
  ring.params[0] = 4;
  out.push_back(ring);
  out.push_back(box(8, 64, 64, 48, {-16, -16, -16, -16}, premul(0.2f, 0.7f, 0.3f, 0.8f)));
  Instance soft = box(92, 70, 52, 36, {8, 8, 8, 8}, premul(0.8f, 0.1f, 0.3f, 1));
  soft.params[2] = 5;
  out.push_back(soft);
  return out;
}

std::vector<Instance> shadows() {
  std::vector<Instance> out;
  Instance s = record(1);
  s.rect = {14, 16, 56, 40};
  s.radii = {10, 0, 0, 0};
  s.fill = premul(0, 0, 0, 0.6f);
  s.params[2] = 6;
  out.push_back(s);
  out.push_back(box(14, 12, 56, 40, {10, 10, 10, 10}, premul(1, 1, 1, 1)));
  Instance hole = record(1);
  hole.rect = {88, 14, 60, 46};
  hole.radii = {12, 0, 0, 12};
  hole.fill = premul(0.1f, 0.1f, 0.5f, 0.8f);
  hole.params[2] = 4;
  hole.uv = {10, 10, 40, 26};
  out.push_back(hole);
  // A large shadow cut in two bands that meet without a seam.
  for (float split : {0.0f, 1.0f}) {
    Instance band = record(1);
    band.rect = {20, 72, 120, 36};
    band.radii = {14, 0, 0, 0};
    band.fill = premul(0.6f, 0.1f, 0.1f, 0.7f);
    band.params[2] = 3;
    band.uv = split == 0 ? std::array<float, 4>{-20, -20, -60, 56}
                         : std::array<float, 4>{60, -20, -140, 56};
    out.push_back(band);
  }
  return out;
}

std::vector<Instance> glyphs() {
  std::vector<Instance> out;
  for (int i = 0; i < 4; ++i) {
    Instance g = record(2);
    g.rect = {8.0f + i * 30, 10, 24, 24};
    g.fill = premul(0.1f + 0.25f * i, 0.2f, 0.6f, 1);
    g.params = {0, 2, 1, 0.6f + 0.4f * i};
    g.uv = {4, 4, 0, 0};
    out.push_back(g);
  }
  Instance turned = record(2);
  turned.rect = {20, 60, 24, 24};
  turned.fill = premul(0.8f, 0.2f, 0.1f, 1);
  turned.params = {std::numbers::pi_v<float> / 5, 2, 1, 1};
  turned.uv = {4, 4, 0, 0};
  out.push_back(turned);
  Instance scaled = record(2);
  scaled.rect = {70, 46, 60, 60};
  scaled.fill = premul(0.1f, 0.5f, 0.2f, 1);
  scaled.params = {0, 2, 1, 1};
  scaled.uv = {4, 4, 24, 24};
  out.push_back(scaled);
  return out;
}

std::vector<Instance> inset_shadows() {
  std::vector<Instance> out;
  out.push_back(box(10, 12, 64, 48, {12, 12, 12, 12}, premul(1, 1, 1, 1)));
  Instance s = record(3);
  s.rect = {10, 12, 64, 48};
  s.radii = {12, 12, 12, 12};
  s.fill = premul(0, 0, 0, 0.5f);
  s.params = {2, 3, 4, 0};
  s.uv = {3, 4, 0, 0};
  out.push_back(s);
  out.push_back(box(86, 12, 64, 48, {-14, -14, -14, -14}, premul(0.9f, 0.95f, 1, 1)));
  Instance hard = record(3);
  hard.rect = {86, 12, 64, 48};
  hard.radii = {-14, -14, -14, -14};
  hard.fill = premul(0.1f, 0.2f, 0.6f, 0.7f);
  hard.params = {5, 3, 0, 0};
  hard.uv = {-4, 2, 0, 0};
  out.push_back(hard);
  return out;
}

std::vector<Instance> gradients() {
  std::vector<Instance> out;
  Instance g = record(4);
  g.rect = {10, 10, 60, 100};
  g.radii = {16, 16, 4, 4};
  g.fill = premul(1, 0.6f, 0.1f, 1);
  g.uv = premul(0.4f, 0.1f, 0.7f, 1);
  out.push_back(g);
  Instance ring = record(4);
  ring.rect = {86, 10, 64, 100};
  ring.radii = {20, 20, 20, 20};
  ring.fill = premul(0.95f, 0.95f, 0.95f, 1);
  ring.border = premul(0.1f, 0.7f, 0.9f, 1);
  ring.uv = premul(0.9f, 0.1f, 0.4f, 1);
  ring.params[0] = 5;
  out.push_back(ring);
  return out;
}

std::vector<Instance> strokes() {
  std::vector<Instance> out;
  auto stroke = [&](float ax, float ay, float bx, float by, float hw, bool round,
                    std::array<float, 4> colour) {
    Instance s = record(5);
    s.rect = {std::min(ax, bx) - hw, std::min(ay, by) - hw, std::fabs(bx - ax) + 2 * hw,
              std::fabs(by - ay) + 2 * hw};
    s.radii = {ax, ay, bx, by};
    s.fill = colour;
    s.params = {hw, 5, round ? 1.0f : 0.0f, 0};
    out.push_back(s);
  };
  // A zigzag polyline with round joins, a butt-capped fan and hairlines.
  float px[] = {12, 40, 68, 96, 124, 148};
  float py[] = {60, 16, 56, 20, 52, 24};
  for (int i = 0; i + 1 < 6; ++i)
    stroke(px[i], py[i], px[i + 1], py[i + 1], 4, true, premul(0.1f, 0.3f, 0.8f, 0.9f));
  for (int i = 0; i < 5; ++i) {
    float a = i * 0.35f;
    stroke(20, 110, 20 + 60 * std::cos(a), 110 - 60 * std::sin(a), 2.5f, false,
           premul(0.8f, 0.3f, 0.1f, 1));
  }
  for (int i = 0; i < 4; ++i)
    stroke(96, 74.0f + i * 10.3f, 150, 70.0f + i * 12, 0.25f + 0.25f * i, false,
           premul(0.1f, 0.1f, 0.1f, 1));
  stroke(130, 100, 130, 100, 5, true, premul(0.2f, 0.6f, 0.2f, 1));
  stroke(140, 100, 140, 100, 5, false, premul(1, 0, 0, 1));  // draws nothing
  return out;
}

std::vector<Instance> triangles() {
  std::vector<Instance> out;
  auto tri = [&](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c, int flags,
                 std::array<float, 4> colour) {
    Instance t = record(6);
    float x0 = std::min({a[0], b[0], c[0]}), y0 = std::min({a[1], b[1], c[1]});
    float x1 = std::max({a[0], b[0], c[0]}), y1 = std::max({a[1], b[1], c[1]});
    t.rect = {x0, y0, x1 - x0, y1 - y0};
    t.radii = {a[0], a[1], b[0], b[1]};
    t.uv = {c[0], c[1], 0, 0};
    t.fill = colour;
    t.params = {float(flags), 6, 0, 0};
    out.push_back(t);
  };
  tri({10, 60}, {40, 8}, {72, 52}, 7, premul(0.9f, 0.5f, 0.1f, 1));
  // A translucent hexagon fanned from its centre: the shared edges must neither double nor gap.
  float cx = 116, cy = 60, r = 36;
  for (int i = 0; i < 6; ++i) {
    float a0 = i * std::numbers::pi_v<float> / 3, a1 = (i + 1) * std::numbers::pi_v<float> / 3;
    tri({cx, cy}, {cx + r * std::cos(a0), cy + r * std::sin(a0)},
        {cx + r * std::cos(a1), cy + r * std::sin(a1)}, 2, premul(0.1f, 0.4f, 0.9f, 0.5f));
  }
  tri({12, 112}, {70, 76}, {60, 114}, 5, premul(0.3f, 0.7f, 0.2f, 1));
  return out;
}

std::vector<Instance> images() {
  std::vector<Instance> out;
  Instance a = record(7);
  a.rect = {8, 8, 64, 48};
  a.radii = {10, 10, 10, 10};
  a.fill = {0, 0, 0, 1};
  a.params = {0, 7, 0, 1};
  a.uv = {0, 0, 16, 12};
  out.push_back(a);
  Instance b = record(7);
  b.rect = {84, 8, 70, 100};
  b.radii = {-20, -20, -20, -20};
  b.fill = {0, 0, 0, 0.7f};
  b.params = {0, 7, 0, 1};
  b.uv = {16, 0, 16, 24};
  out.push_back(b);
  Instance c = record(7);
  c.rect = {10, 66, 60, 44};
  c.fill = {0, 0, 0, 1};
  c.params = {0, 7, 0, 1};
  c.uv = {2, 14, 6, 4};
  out.push_back(c);
  return out;
}

std::vector<Instance> dashed_rings() {
  std::vector<Instance> out;
  Instance d = record(10);
  d.rect = {10, 10, 66, 50};
  d.radii = {12, 12, 12, 12};
  d.fill = premul(0.1f, 0.3f, 0.9f, 1);
  d.border = premul(0.9f, 0.2f, 0.3f, 1);
  d.params = {3, 10, 0, 0};
  d.uv = {8, 5, 0, 0};
  out.push_back(d);
  Instance e = record(10);
  e.rect = {90, 10, 60, 100};
  e.radii = {28, 4, 28, 0};
  e.fill = premul(0.2f, 0.2f, 0.2f, 1);
  e.border = premul(0.2f, 0.2f, 0.2f, 1);
  e.params = {2, 10, 0, 0};
  e.uv = {3, 3, 1.5f, 0};
  out.push_back(e);
  Instance f = record(10);
  f.rect = {12, 72, 62, 38};
  f.radii = {-14, -14, -14, -14};
  f.fill = premul(0.1f, 0.6f, 0.3f, 1);
  f.border = premul(0.1f, 0.6f, 0.3f, 1);
  f.params = {4, 10, 0.5f, 0};
  f.uv = {14, 6, 0, 0};
  out.push_back(f);
  return out;
}

std::vector<Instance> gradient_stops() {
  std::vector<Instance> out;
  // A three-stop angled linear gradient, one record per segment with open inner boundaries.
  std::array<float, 4> colours[] = {premul(0.9f, 0.2f, 0.2f, 1), premul(0.9f, 0.8f, 0.1f, 1),
                                    premul(0.1f, 0.5f, 0.9f, 1)};
  float stops[] = {0.0f, 0.4f, 1.0f};
  for (int i = 0; i < 2; ++i) {
    Instance s = record(11);
    s.rect = {8, 8, 80, 56};
    s.radii = {10, 10, 10, 10};
    s.fill = colours[i];
    s.border = colours[i + 1];
    s.params = {stops[i] + (i > 0 ? 2.0f : 0.0f), 11, 0, stops[i + 1] + (i == 0 ? 2.0f : 0.0f)};
    s.uv = {0.007f, 0.011f, 0, 0};
    out.push_back(s);
  }
  // Radial, and a hard stop.
  Instance r = record(11);
  r.rect = {100, 8, 52, 56};
  r.fill = premul(1, 1, 1, 1);
  r.border = premul(0.3f, 0.1f, 0.6f, 1);
  r.params = {0, 11, 0, 1};
  r.uv = {26, 28, 30, 30};
  out.push_back(r);
  Instance h = record(11);
  h.rect = {8, 76, 144, 36};
  h.radii = {18, 18, 18, 18};
  h.fill = premul(0.2f, 0.2f, 0.2f, 1);
  h.border = premul(0.95f, 0.6f, 0.1f, 1);
  h.params = {0.5f, 11, 0, 0.5f};
  h.uv = {1.0f / 144, 0, 0, 0};
  out.push_back(h);
  return out;
}

std::vector<Instance> slots() {
  // Effect and backdrop slots and a scope end between two boxes: the slots cover nothing.
  std::vector<Instance> out;
  out.push_back(box(10, 10, 60, 60, {8, 8, 8, 8}, premul(0.2f, 0.5f, 0.9f, 1)));
  Instance effect = record(12);
  effect.rect = {20, 20, 100, 80};
  effect.fill = {0, 0, 0, 1};
  effect.params = {1, 12, 30, 2};
  out.push_back(effect);
  Instance backdrop = record(13);
  backdrop.rect = {40, 30, 100, 80};
  backdrop.fill = {0, 0, 0, 1};
  backdrop.params = {8, 13, 0, 1};
  out.push_back(backdrop);
  out.push_back(box(90, 50, 60, 60, {8, 8, 8, 8}, premul(0.9f, 0.4f, 0.1f, 0.8f)));
  return out;
}

std::vector<Instance> clipped() {
  // The clip lane on a large box: a rounded clip, soft edges of both ramp kinds, offsets.
  std::vector<Instance> out;
  Instance a = box(0, 0, 160, 120, {0, 0, 0, 0}, premul(0.1f, 0.4f, 0.8f, 1));
  a.clip = {10, 10, 74, 110};
  a.fade[3] = std::bit_cast<uint32_t>(16.0f);
  out.push_back(a);
  Instance b = box(0, 0, 160, 120, {0, 0, 0, 0}, premul(0.9f, 0.3f, 0.2f, 1));
  b.clip = {86, 10, 150, 110};
  // Left edge smoothstep over 12 px, bottom edge linear over 20 px starting 10 px outside.
  b.fade[0] = uint32_t(0x4a00);                                            // 12.0 as a half float
  b.fade[1] = uint32_t(0xcd00) << 16;                                      // -20.0
  b.fade[2] = uint32_t(128) << 24;                                         // bottom offset 0.5
  b.fade[3] = 0x60000000u | (20u) | (0u << 7) | (20u << 14) | (0u << 21);  // 10, 0, 10, 0
  out.push_back(b);
  return out;
}

const KindPicture kPictures[] = {
    {"kind00_rounded_boxes", rounded_boxes},
    {"kind01_shadows", shadows},
    {"kind02_glyphs", glyphs},
    {"kind03_inset_shadows", inset_shadows},
    {"kind04_gradients", gradients},
    {"kind05_strokes", strokes},
    {"kind06_triangles", triangles},
    {"kind07_images", images},
    {"kind10_dashed_rings", dashed_rings},
    {"kind11_gradient_stops", gradient_stops},
    {"kind12_13_slots", slots},
    {"clip_and_fade", clipped},
};

struct KindGolden : ::testing::TestWithParam<KindPicture> {};

TEST_P(KindGolden, MatchesTheCommittedPicture) {
  RenderContext t(gpu::TextureFormat::Rgba8UnormSrgb);
  put_icon(t.atlas.primary, 4, 4);
  t.images.pages.push_back(checker_page(32, 24));
  Image image = t.render(GetParam().scene(), 160, 120, kPaper);
  expect_golden(image, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindGolden, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return info.param.name; });

TEST(ThreadCount, OneAndEightRasterizerThreadsDrawTheSamePixels) {
  std::vector<Instance> scene;
  for (const KindPicture& p : kPictures)
    for (const Instance& r : p.scene())
      scene.push_back(r);
  RenderContext one(gpu::TextureFormat::Rgba8UnormSrgb, 1);
  RenderContext eight(gpu::TextureFormat::Rgba8UnormSrgb, 8);
  for (RenderContext* t : {&one, &eight}) {
    put_icon(t->atlas.primary, 4, 4);
    t->images.pages.push_back(checker_page(32, 24));
  }
  EXPECT_TRUE(one.render(scene, 160, 120, kPaper).rgba ==
              eight.render(scene, 160, 120, kPaper).rgba);
}

}  // namespace
}  // namespace golden_test
}  // namespace quon::render::testing
