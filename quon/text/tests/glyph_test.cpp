// Glyph emission: glyph records, atlas reuse, sub-pixel phases and the emission options, run
// glyphs, page recycling and invalidation, icons.
#include <gtest/gtest.h>

#include <cmath>

#include "quon/text/ink_levels.h"
#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

class GlyphTest : public TextTest {
 protected:
  uint32_t coverage(const GlyphQuad& q) {
    const AtlasPage& p = ts->atlas().page(quad_page(q));
    uint32_t sum = 0;
    for (uint32_t y = 0; y < q.height; ++y) {
      for (uint32_t x = 0; x < q.width; ++x) {
        sum += p.pixels[(static_cast<uint32_t>(quad_row(q)) + y) * Atlas::kWidth +
                        static_cast<uint32_t>(q.u) + x];
      }
    }
    return sum;
  }
};

TEST_F(GlyphTest, EveryInkedGlyphBecomesOneQuadOnPageOne) {
  auto l = lay("Hi there");
  std::vector<GlyphQuad> quads;
  ts->glyphs_for_layout(*l, 10, 20, quads);
  EXPECT_EQ(quads.size(), 7u);  // the space has no ink
  for (const GlyphQuad& q : quads) {
    EXPECT_EQ(quad_page(q), 1u);
    EXPECT_GT(coverage(q), 0u);
    EXPECT_EQ(q.image, 0u);
    // The quad sits around its glyph's pen position on the baseline.
    EXPECT_LT(q.y, 20 + l->lines[0].baseline);
    EXPECT_GT(q.y + q.height, 20 + l->lines[0].baseline - 2);
  }
  EXPECT_EQ(quads[0].cluster, 0u);
  EXPECT_EQ(quads[2].cluster, 3u);
  EXPECT_TRUE(ts->atlas().primary.dirty);
}

TEST_F(GlyphTest, RepeatedEmissionReusesTheRasters) {
  auto l = lay("Hello Hello");
  std::vector<GlyphQuad> a, b;
  ts->glyphs_for_layout(*l, 0, 0, a);
  uint64_t made = ts->glyph_cache().rasterised();
  EXPECT_GE(made, 4u);  // H e l o, each at the sub-pixel phases it falls on
  EXPECT_LE(made, 8u);
  ts->glyphs_for_layout(*l, 0, 0, b);
  EXPECT_EQ(ts->glyph_cache().rasterised(), made);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].u, b[i].u);
    EXPECT_EQ(a[i].v, b[i].v);
  }
}

TEST_F(GlyphTest, SubPixelPhaseIsPartOfTheKeyAndWholePixelsAreNot) {
  auto l = lay("H");
  std::vector<GlyphQuad> q0, q1, q2;
  ts->glyphs_for_layout(*l, 0, 0, q0);
  ts->glyphs_for_layout(*l, 1, 0, q1);  // a whole pixel further: the same raster
  EXPECT_EQ(ts->glyph_cache().rasterised(), 1u);
  EXPECT_EQ(q1[0].x, q0[0].x + 1);
  EXPECT_EQ(q1[0].u, q0[0].u);
  ts->glyphs_for_layout(*l, 0, 0, q2, {.offset = {0.25f, 0}});
  EXPECT_EQ(ts->glyph_cache().rasterised(), 2u);
  EXPECT_EQ(q2[0].x, q0[0].x);
  EXPECT_NE(q2[0].u, q0[0].u);
}

TEST_F(GlyphTest, GlyphSwitchChangesTheOptionsAndTheRasters) {
  auto l = lay("H");
  std::vector<GlyphQuad> q;
  GlyphEmitOptions emit;
  ts->glyphs_for_layout(*l, 0, 0, q, emit);
  // Emission's default options are the switch's off state.
  EXPECT_EQ(emit.options, glyph_switch_options(false));
  emit.options = glyph_switch_options(true);
  EXPECT_EQ(emit.options, (GlyphOptions{0, 1, 1}));
  ts->glyphs_for_layout(*l, 0, 0, q, emit);
  EXPECT_EQ(ts->glyph_cache().rasterised(), 2u);
  EXPECT_EQ(glyph_switch_options(false), (GlyphOptions{1, 1, 1}));
}

TEST_F(GlyphTest, LighterInksRasteriseHeavierWhenDarkening) {
  auto l = lay("H");
  std::vector<GlyphQuad> dark, light;
  ts->set_glyph_inks(Color{0, 0, 0, 1}, {});
  ts->glyphs_for_layout(*l, 0, 0, dark);
  ts->set_glyph_inks(Color{1, 1, 1, 1}, {});
  ts->glyphs_for_layout(*l, 0, 0, light);
  EXPECT_GT(coverage(light[0]), coverage(dark[0]));
}

TEST_F(GlyphTest, ItalicWithoutAnItalicFaceIsSlantedWhenRasterised) {
  Span it;
  it.start = 1;
  it.end = 2;
  it.italic = true;
  std::vector<Span> spans{it};
  LayoutRequest r = request("II", font, 2);
  r.spans = spans;
  auto l = ts->layout_cached(r);
  ASSERT_EQ(l->runs.size(), 2u);
  EXPECT_FALSE(l->runs[0].oblique);
  EXPECT_TRUE(l->runs[1].oblique);
  std::vector<GlyphQuad> q;
  ts->glyphs_for_layout(*l, 0, 0, q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_GT(q[1].width, q[0].width + 2);  // the upright I is narrower than the slanted one
}

TEST_F(GlyphTest, BandKeepsOnlyTheLinesItMeets) {
  auto l = lay("aaa bbb ccc", 0);
  ASSERT_EQ(l->lines.size(), 3u);
  std::vector<GlyphQuad> q;
  const LayoutLine& mid = l->lines[1];
  ts->glyphs_in_band(*l, 0, 0, true, q, 1, mid.top + 1, mid.bottom - 1);
  ASSERT_EQ(q.size(), 3u);
  for (const GlyphQuad& g : q) {
    EXPECT_GE(g.cluster, 4u);
    EXPECT_LT(g.cluster, 7u);
  }
}

TEST_F(GlyphTest, CachedEmissionGivesTheSameQuads) {
  auto l = lay("cached text");
  std::vector<GlyphQuad> a, b;
  ts->glyphs_in_band_cached(*l, 3, 4, true, a, 1, -INFINITY, INFINITY);
  uint64_t made = ts->glyph_cache().rasterised();
  ts->glyphs_in_band_cached(*l, 3, 4, true, b, 1, -INFINITY, INFINITY);
  EXPECT_EQ(ts->glyph_cache().rasterised(), made);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].x, b[i].x);
}

TEST_F(GlyphTest, InlineImagesBecomeImageQuadsOnlyWhenListed) {
  std::string text = "a\uFFFCb";
  std::vector<InlineBox> boxes{{1, 10, 1}};
  LayoutRequest r = request(text, font, 2);
  r.boxes = boxes;
  auto l = ts->layout_cached(r);
  std::vector<GlyphQuad> quads;
  ts->glyphs_for_layout(*l, 0, 0, quads);
  EXPECT_EQ(quads.size(), 2u);  // no image listed: only the glyphs
  std::vector<InlineImage> images{InlineImage{7, 4, 4, nullptr}};
  quads.clear();
  ts->glyphs_for_layout(*l, 0, 0, quads, {.inline_images = images});
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[1].image, 1u);
  EXPECT_EQ(quads[1].cluster, 1u);
  EXPECT_FLOAT_EQ(quads[1].width, 20);
}

TEST_F(GlyphTest, TheSystemsOwnInlineImagesAreHandedOutByNumber) {
  std::string text = "a\uFFFCb\uFFFC";
  const uint64_t first = ts->add_inline_image(InlineImage{7, 4, 4, nullptr});
  const uint64_t second = ts->add_inline_image(InlineImage{9, 2, 2, nullptr});
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  // The same identity again is the same image, not a second entry.
  EXPECT_EQ(ts->add_inline_image(InlineImage{7, 4, 4, nullptr}), 1u);
  ASSERT_EQ(ts->inline_images().size(), 2u);
  EXPECT_EQ(ts->inline_image(1)->id, 9u);
  EXPECT_EQ(ts->inline_image(2), nullptr);

  std::vector<InlineBox> boxes{{1, 10, second}, {5, 6, 3}};  // the second names no image
  LayoutRequest r = request(text, font, 1);
  r.boxes = boxes;
  auto l = ts->layout_cached(r);
  for (const bool cached : {false, true}) {
    std::vector<GlyphQuad> quads;
    if (cached) {
      ts->glyphs_in_band_cached(*l, 0, 0, true, quads, 1, -INFINITY, INFINITY);
    } else {
      ts->glyphs_in_band(*l, 0, 0, true, quads, 1, -INFINITY, INFINITY);
    }
    std::vector<uint32_t> images;
    for (const GlyphQuad& q : quads) {
      if (q.image) images.push_back(q.image);
    }
    EXPECT_EQ(images, std::vector<uint32_t>{2}) << (cached ? "cached" : "uncached");
  }
}

TEST_F(GlyphTest, ALayoutNamingAFaceThisSystemLacksEmitsNothingForIt) {
  TextLayout l = *lay("ab");
  for (LayoutRun& r : l.runs)
    r.face = 60000;
  std::vector<GlyphQuad> quads;
  ts->glyphs_for_layout(l, 0, 0, quads);
  EXPECT_TRUE(quads.empty());
}

TEST_F(GlyphTest, CachedEmissionNeverHandsOutAnImageNoLongerListed) {
  std::string text = "a\uFFFCb";
  std::vector<InlineBox> boxes{{1, 10, 1}};
  LayoutRequest r = request(text, font, 2);
  r.boxes = boxes;
  auto l = ts->layout_cached(r);
  std::vector<InlineImage> images{InlineImage{7, 4, 4, nullptr}};
  auto emit = [&] {
    std::vector<GlyphQuad> quads;
    ts->glyphs_in_band_cached(*l, 0, 0, false, quads, 1, -INFINITY, INFINITY,
                              {.inline_images = images});
    return quads;
  };
  ASSERT_EQ(emit().size(), 3u);
  images.clear();
  for (const GlyphQuad& q : emit())
    EXPECT_LE(q.image, images.size());
}

TEST_F(GlyphTest, RunGlyphsFromAPieceSitAtTheLayoutsPixelPositions) {
  TextRun run{"Hello world", {0, 6}, {}};
  auto r = ts->run_layout(run, font, 2);
  float x6 = *r->x(6);
  // The run is laid out in device pixels already; the pixel scale must not scale it again.
  std::vector<GlyphQuad> piece, all;
  ts->glyphs_in(*r, 6, -x6, 0, piece, 2);
  ts->glyphs_in_band(*r->layout, -x6, 0, true, all, 1, -INFINITY, INFINITY);
  std::erase_if(all, [](const GlyphQuad& q) { return q.cluster < 6; });
  ASSERT_EQ(piece.size(), all.size());
  ASSERT_FALSE(piece.empty());
  for (size_t i = 0; i < piece.size(); ++i) {
    EXPECT_EQ(piece[i].x, all[i].x);
    EXPECT_EQ(piece[i].width, all[i].width);
    EXPECT_EQ(piece[i].u, all[i].u);
  }
  EXPECT_LT(std::fabs(piece[0].x), 3);
}

TEST(Atlas, PagesAreRecycledOnlyWhenUnpinnedAndUnusedThisFrame) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(kInter)));
  GlyphCache cache(fonts, 1);
  auto key = [](uint32_t glyph) {
    GlyphKey k;
    k.glyph = glyph;
    k.size_px = 400;
    return k;
  };
  // Fill the single page within one frame: it cannot be recycled while in use.
  uint32_t g = 40;
  while (cache.glyph(key(g)) != nullptr)
    ++g;
  uint32_t full_at = g;
  EXPECT_GT(full_at, 45u);
  EXPECT_EQ(cache.recycled_pages(), 0u);
  cache.begin_frame(1u << 1);  // page 1 pinned
  EXPECT_EQ(cache.glyph(key(full_at)), nullptr);
  cache.begin_frame(0);
  const GlyphRaster* r = cache.glyph(key(full_at));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->slot.page, 1u);
  EXPECT_EQ(cache.recycled_pages(), 1u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.atlas().primary.dirty);
  EXPECT_EQ(cache.atlas().primary.dirty_from, 0u);
  EXPECT_EQ(cache.atlas().primary.dirty_to, kAtlasRows);
}

TEST(Atlas, AGlyphTooBigForAPageIsRefusedWithoutRecyclingOne) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(kInter)));
  GlyphCache cache(fonts, 1);
  GlyphKey small;
  small.glyph = 40;
  small.size_px = 20;
  ASSERT_NE(cache.glyph(small), nullptr);
  cache.begin_frame(0);
  for (float size : {5000.0f, 1e9f, INFINITY, NAN, -20.0f}) {
    GlyphKey big = small;
    big.size_px = size;
    EXPECT_EQ(cache.glyph(big), nullptr) << size;
  }
  // The resident glyph survives: nothing was made room for.
  EXPECT_EQ(cache.recycled_pages(), 0u);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(Atlas, NewPagesAreNumberedFromTwoAndInvalidateDirtiesEveryRow) {
  Atlas atlas(3);
  auto a = atlas.allocate(2048, 2048);
  auto b = atlas.allocate(10, 10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->page, 1u);
  EXPECT_EQ(b->page, 2u);
  std::vector<uint8_t> px(100, 255);
  atlas.write(*b, px.data(), 10);
  EXPECT_TRUE(atlas.page(2).dirty);
  EXPECT_EQ(atlas.page(2).dirty_from, b->y);
  EXPECT_EQ(atlas.page(2).dirty_to, b->y + 10);
  atlas.page(2).dirty = false;
  atlas.primary.dirty = false;
  atlas.invalidate();
  for (uint32_t n = 1; n <= atlas.page_count(); ++n) {
    EXPECT_TRUE(atlas.page(n).dirty);
    EXPECT_EQ(atlas.page(n).dirty_from, 0u);
    EXPECT_EQ(atlas.page(n).dirty_to, 2048u);
  }
}

TEST(GlyphQuadFields, PageAndRowSplitFromV) {
  GlyphQuad q;
  q.v = 4096.5f;
  EXPECT_EQ(quad_page(q), 2u);
  EXPECT_FLOAT_EQ(quad_row(q), 0.5f);
}

TEST(InkLevels, LuminanceInFiveSteps) {
  struct Case {
    Color c;
    uint8_t level;
  } cases[] = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 4}, {{0.5f, 0.5f, 0.5f, 1}, 2},
               {{0, 1, 0, 1}, 3}, {{0, 0, 1, 1}, 0}, {{1, 0, 0, 1}, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> levels;
    glyph_ink_levels(levels, c.c, {});
    EXPECT_EQ(levels, std::vector<uint8_t>{c.level});
  }
  Span red, plain;
  red.color = Color{1, 0, 0, 1};
  std::vector<Span> spans{red, plain};
  std::vector<uint8_t> levels;
  glyph_ink_levels(levels, Color{1, 1, 1, 1}, spans);
  EXPECT_EQ(levels, (std::vector<uint8_t>{4, 1, 4}));
}

constexpr Icon kCheck{"check",
                      R"(<path d="M20 6 9 17l-5-5" stroke="currentColor" stroke-width="2" )"
                      R"(stroke-linecap="round" stroke-linejoin="round"/>)"};

TEST_F(GlyphTest, IconsRasteriseTheirStrokesIntoTheAtlasOnce) {
  auto q = ts->icon_quad(kCheck, 24, 5, 6);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->width, 24);
  EXPECT_EQ(q->x, 5);
  const AtlasPage& p = ts->atlas().page(quad_page(*q));
  auto at = [&](int x, int y) {
    return p.pixels[(static_cast<uint32_t>(quad_row(*q)) + y) * Atlas::kWidth +
                    static_cast<uint32_t>(q->u) + x];
  };
  EXPECT_GT(at(9, 16), 128);  // on the stroke near the check's corner
  EXPECT_GT(at(19, 6), 128);  // at its upper end
  EXPECT_EQ(at(1, 1), 0);     // far from the path
  EXPECT_EQ(at(20, 20), 0);
  EXPECT_EQ(at(-1, 0), 0);  // the padding texel the filtered path reads
  uint64_t made = ts->glyph_cache().rasterised();
  auto again = ts->icon_quad(kCheck, 24, 0, 0);
  EXPECT_EQ(ts->glyph_cache().rasterised(), made);
  EXPECT_EQ(again->u, q->u);
  EXPECT_FALSE(ts->icon_quad(Icon{"empty", "<g></g>"}, 24, 0, 0).has_value());
}

TEST_F(GlyphTest, LargeIconsAreDrawnWhileAPageCanHoldThem) {
  // A big icon on a high-density screen is still an icon; only one that no page can hold
  // (the padding texels included) has no quad.
  for (uint32_t size : {600u, 2046u}) {
    auto q = ts->icon_quad(kCheck, size, 0, 0);
    ASSERT_TRUE(q.has_value()) << size;
    EXPECT_EQ(q->width, static_cast<float>(size));
  }
  EXPECT_FALSE(ts->icon_quad(kCheck, 2047, 0, 0).has_value());
  EXPECT_FALSE(ts->icon_quad(kCheck, 0, 0, 0).has_value());
}

TEST_F(GlyphTest, ADotPathIsARoundDotAtEverySize) {
  // Its step of 0.01 rounds to nothing at small sizes; it is still drawn as the caps' dot.
  const Icon dot{"dot", R"(<path d="M12 12h.01" stroke-width="4"/>)"};
  for (uint32_t size : {8u, 12u, 24u, 48u}) {
    SCOPED_TRACE(size);
    auto q = ts->icon_quad(dot, size, 0, 0);
    ASSERT_TRUE(q.has_value());
    const AtlasPage& p = ts->atlas().page(quad_page(*q));
    auto at = [&](uint32_t x, uint32_t y) {
      return p.pixels[(static_cast<uint32_t>(quad_row(*q)) + y) * Atlas::kWidth +
                      static_cast<uint32_t>(q->u) + x];
    };
    // The dot's diameter is 4 of the 24 units: its ink adds up to the disc's area (within 15 %,
    // for the flattening of so small a round cap), and nothing lies two radii off its centre.
    const float r = 2.0f * float(size) / 24;
    float ink = 0;
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x)
        ink += float(at(x, y)) / 255;
    EXPECT_NEAR(ink, 3.14159f * r * r, 0.15f * 3.14159f * r * r);
    EXPECT_EQ(at(size / 2 + uint32_t(2 * r) + 1, size / 2), 0);
    EXPECT_EQ(at(size / 2, size / 2 + uint32_t(2 * r) + 1), 0);
  }
}

TEST_F(GlyphTest, IconArcsAndCirclesFillTheirShape) {
  Icon dot{"dot", R"(<circle cx="12" cy="12" r="6" fill="currentColor" stroke="none"/>)"};
  Icon arc{"arc",
           R"(<path d="M6 12a6 6 0 1 0 12 0a6 6 0 1 0-12 0z" fill="currentColor" stroke="none"/>)"};
  for (const Icon& icon : {dot, arc}) {
    auto q = ts->icon_quad(icon, 24, 0, 0);
    ASSERT_TRUE(q.has_value()) << icon.name;
    const AtlasPage& p = ts->atlas().page(quad_page(*q));
    auto at = [&](int x, int y) {
      return p.pixels[(static_cast<uint32_t>(quad_row(*q)) + y) * Atlas::kWidth +
                      static_cast<uint32_t>(q->u) + x];
    };
    EXPECT_EQ(at(12, 12), 255) << icon.name;
    EXPECT_EQ(at(12, 4), 0) << icon.name;
    EXPECT_EQ(at(2, 12), 0) << icon.name;
  }
}

}  // namespace
}  // namespace quon::text
