// Cache hits and misses by text identity, releases at the end of a commit, concealed text.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "quon/text/families.h"
#include "quon/text/tests/text_fixture.h"
#include "quon/text/text_hash.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

class CacheTest : public ::testing::Test {
 protected:
  std::unique_ptr<TextSystem> ts = make_system(kInter, "Inter");
  Font font;
  LayoutRequest req(std::string_view text, float width = 100) {
    LayoutRequest r = request(text, font, 2);
    r.max_width = width;
    r.has_limit = true;
    r.wrap = true;
    return r;
  }
};

TEST_F(CacheTest, SameIdentityAndParametersHitsTheSameLayout) {
  auto a = ts->layout_cached(req("hello"));
  std::string copy = "hello";
  auto b = ts->layout_cached(req(copy));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(ts->cache_hits(), 1u);
  EXPECT_EQ(ts->cache_misses(), 1u);
}

TEST_F(CacheTest, AnyChangeOfTextWidthAlignmentOrScaleMisses) {
  auto base = ts->layout_cached(req("hello"));
  EXPECT_NE(ts->layout_cached(req("hellO")).get(), base.get());
  EXPECT_NE(ts->layout_cached(req("hello", 90)).get(), base.get());
  LayoutRequest centred = req("hello");
  centred.align = kAlignCenter;
  EXPECT_NE(ts->layout_cached(centred).get(), base.get());
  LayoutRequest scaled = req("hello");
  scaled.scale = 1;
  EXPECT_NE(ts->layout_cached(scaled).get(), base.get());
  EXPECT_EQ(ts->cache_hits(), 0u);
}

// Layouts equal in every field a reader of them uses, whatever their serials.
void expect_same_layout(const TextLayout& a, const TextLayout& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  ASSERT_EQ(a.lines.size(), b.lines.size());
  for (size_t i = 0; i < a.lines.size(); ++i) {
    EXPECT_EQ(a.lines[i].x, b.lines[i].x) << "line " << i;
    EXPECT_EQ(a.lines[i].advance, b.lines[i].advance) << "line " << i;
    EXPECT_EQ(a.lines[i].start, b.lines[i].start) << "line " << i;
    EXPECT_EQ(a.lines[i].end, b.lines[i].end) << "line " << i;
    EXPECT_EQ(a.lines[i].soft_wrap, b.lines[i].soft_wrap) << "line " << i;
  }
  ASSERT_EQ(a.runs.size(), b.runs.size());
  for (size_t i = 0; i < a.runs.size(); ++i)
    EXPECT_EQ(a.runs[i].x, b.runs[i].x) << "run " << i;
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_EQ(a.glyphs[i].id, b.glyphs[i].id) << "glyph " << i;
    EXPECT_EQ(a.glyphs[i].x, b.glyphs[i].x) << "glyph " << i;
  }
  ASSERT_EQ(a.graphemes.size(), b.graphemes.size());
  for (size_t i = 0; i < a.graphemes.size(); ++i)
    EXPECT_EQ(a.graphemes[i].x, b.graphemes[i].x) << "grapheme " << i;
}

TEST_F(CacheTest, LimitsShareALayoutOnlyWhereTheyCannotMoveALine) {
  struct Case {
    bool wrap;
    uint8_t align;
    bool shared;
  };
  const Case cases[] = {
      {false, kAlignStart, true}, {false, kAlignJustify, true}, {false, kAlignCenter, false},
      {false, kAlignEnd, false},  {true, kAlignStart, false},   {true, kAlignJustify, false},
  };
  const std::vector<float> indents{0, 12};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wrap " << c.wrap << " align " << int(c.align));
    ts->caches().clear();
    const auto at = [&](std::optional<float> limit) {
      LayoutRequest r = request("hello wide world\nsecond line", font, 2);
      r.wrap = c.wrap;
      r.align = c.align;
      r.indents = indents;
      r.has_limit = limit.has_value();
      r.max_width = limit.value_or(0);
      return r;
    };
    const SharedLayout unlimited = ts->layout_cached(at(std::nullopt));
    for (float limit : {0.0f, 60.0f, 1000.0f}) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit);
      const SharedLayout cached = ts->layout_cached(at(limit));
      expect_same_layout(*cached, *ts->layout_uncached(at(limit)));
      EXPECT_EQ(cached.get() == unlimited.get(), c.shared);
    }
  }
}

TEST_F(CacheTest, TheCallersCachedIdentityIsTheKey) {
  uint64_t id = hash::text_identity("hello", {}, font, 2, 0, {});
  auto a = ts->layout_cached(req("hello"));
  LayoutRequest with_id = req("hello");
  with_id.identity = id;
  EXPECT_EQ(ts->layout_cached(with_id).get(), a.get());
}

TEST_F(CacheTest, InlineBoxesOfOtherImagesAreOtherLayouts) {
  // The identity only knows whether a box has an image; the layout records which one.
  std::vector<InlineBox> first{{1, 10, 1}}, second{{1, 10, 2}};
  LayoutRequest a = req("a b");
  a.boxes = first;
  LayoutRequest b = req("a b");
  b.boxes = second;
  auto la = ts->layout_cached(a);
  auto lb = ts->layout_cached(b);
  auto image_of = [](const TextLayout& l) {
    for (const LayoutRun& r : l.runs)
      if (r.inline_box) return r.image;
    return 0u;
  };
  EXPECT_EQ(image_of(*la), 1u);
  EXPECT_EQ(image_of(*lb), 2u);
  EXPECT_EQ(ts->layout_cached(a).get(), la.get());
}

TEST_F(CacheTest, ConcealedTextNeverEntersTheCache) {
  LayoutRequest r = req("secret");
  r.cacheable = false;
  auto a = ts->layout_cached(r);
  auto b = ts->layout_cached(r);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(ts->caches().size(), 0u);
  EXPECT_EQ(ts->cache_hits() + ts->cache_misses(), 0u);
}

TEST_F(CacheTest, ReleasedIdentityLeavesAtCommitEndUnlessUsedInThatCommit) {
  uint64_t hello = hash::text_identity("hello", {}, font, 2, 0, {});
  uint64_t world = hash::text_identity("world", {}, font, 2, 0, {});
  ts->layout_cached(req("hello"));
  ts->layout_cached(req("world"));
  ts->end_commit();
  ts->layout_cached(req("world"));  // used in this commit
  ts->release(hello);
  ts->release(world);
  ts->end_commit();
  EXPECT_EQ(ts->caches().size(), 1u);
  EXPECT_TRUE(ts->caches().release_set().empty());
  ts->layout_cached(req("world"));
  EXPECT_EQ(ts->cache_hits(), 2u);
}

TEST_F(CacheTest, ElisionCacheTrimsOldEntriesPastItsBudget) {
  LayoutCache& c = ts->caches();
  auto layout = ts->layout_cached(req("x"));
  // 1,600 entries of 2,112 weight are over the 3 MiB budget.
  for (uint64_t k = 0; k < 1600; ++k)
    c.insert_elision(k, {layout, 1, 2, 7, 0, 2112});
  ts->end_commit();
  EXPECT_EQ(c.elision_size(), 1600u);  // all used in the commit that just ended
  ts->end_commit();
  EXPECT_EQ(c.elision_size(), 1600u);  // ...and in the previous one
  c.find_elision(5);
  ts->end_commit();
  // Entry 5 was used in the previous commit; the stale rest is trimmed to the budget.
  EXPECT_LT(c.elision_size(), 1600u);
  EXPECT_LE((c.elision_size() - 1) * 2112, LayoutCache::kElisionBudget);
  EXPECT_GT(c.elision_size() * 2112, LayoutCache::kElisionBudget - 2112);
  EXPECT_NE(c.find_elision(5), nullptr);
}

TEST_F(CacheTest, EndCommitAdvancesTheGeneration) {
  uint32_t g = ts->generation();
  ts->end_commit();
  EXPECT_EQ(ts->generation(), g + 1);
}

TEST(TextIdentity, WidthIsNotPartOfTheIdentityButScaleAndSpansAre) {
  Font f;
  uint64_t h = hash::text_identity("abc", {}, f, 2, 0, {});
  EXPECT_EQ(h, hash::text_hash("abc", {}, f, 0, 2));
  EXPECT_NE(h, hash::text_identity("abc", {}, f, 1, 0, {}));
  Span s;
  s.end = 1;
  s.weight = 600;
  std::vector<Span> spans{s};
  EXPECT_NE(h, hash::text_identity("abc", spans, f, 2, 0, {}));
  EXPECT_NE(h, hash::text_identity("abc", {}, f, 2, kLayoutSecureInput, {}));
  std::vector<InlineBox> boxes{{1, 10, 0}};
  std::vector<InlineBox> image{{1, 10, 3}};
  uint64_t with_box = hash::text_identity("abc", {}, f, 2, 0, boxes);
  EXPECT_NE(h, with_box);
  EXPECT_NE(with_box, hash::text_identity("abc", {}, f, 2, 0, image));
  EXPECT_EQ(hash::extend_identity(h, 0, {}), h);
}

TEST(TextIdentity, ExtensionFoldsTheFlagAndEachBoxInOrder) {
  auto F = [](uint64_t x) {
    unsigned __int128 p = static_cast<unsigned __int128>(x) * 0x9E3779B97F4A7C15ULL;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
  };
  constexpr uint64_t K = 0x243F6A8885A308D3ULL;
  const uint64_t h0 = 0x0123456789ABCDEFULL;
  std::vector<InlineBox> boxes{{5, 12.5f, 0}, {9, 3.0f, 7}};
  for (uint64_t flag : {0u, 1u}) {
    uint64_t h = F(F(h0 ^ K) ^ flag ^ K);
    for (const InlineBox& b : boxes) {
      h = F(h ^ K ^ b.at);
      h = F(uint64_t{std::bit_cast<uint32_t>(b.width)} ^ K ^ h);
      h = F(uint64_t{b.image != 0} ^ K ^ h);
    }
    EXPECT_EQ(hash::extend_identity(h0, static_cast<uint8_t>(flag), boxes), h) << flag;
  }
  EXPECT_EQ(hash::extend_identity(h0, 1, {}), F(F(h0 ^ K) ^ 1 ^ K));
}

TEST(Families, FollowChosenAdoptsANewChoiceOnceAndClearsTheCache) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  ts->layout_cached(request("abc", font));
  families::choose_families("Inter", "ui-monospace");
  families::choose_families("DejaVu Sans", "ui-monospace");
  EXPECT_TRUE(ts->families_behind());
  EXPECT_TRUE(ts->follow_chosen());
  EXPECT_FALSE(ts->families_behind());
  EXPECT_FALSE(ts->follow_chosen());
  EXPECT_EQ(ts->text_family(), "DejaVu Sans");
  EXPECT_EQ(ts->caches().size(), 0u);
  auto l = ts->layout_cached(request("abc", font));
  EXPECT_EQ(ts->fonts().face(l->runs[0].face).family(), "DejaVu Sans");
  families::choose_families("Inter", "ui-monospace");
  EXPECT_TRUE(ts->follow_chosen());
}

TEST(FontRegistry, GenerationsFollowFilesAndNames) {
  font_registry::install_thread_registry(true);
  auto a = font_file(kInter);
  auto b = font_file(kDejaVu);
  std::vector<FontFile> one{a}, other{b};
  font_registry::update(one, "Inter", "ui-monospace");
  EXPECT_EQ(font_registry::snapshot().generation, 1u);
  EXPECT_EQ(font_registry::snapshot().fonts_generation, 1u);
  font_registry::update(one, "Inter", "ui-monospace");
  EXPECT_EQ(font_registry::snapshot().generation, 1u);
  font_registry::update(one, "Geist", "ui-monospace");
  EXPECT_EQ(font_registry::snapshot().generation, 2u);
  EXPECT_EQ(font_registry::snapshot().fonts_generation, 1u);
  font_registry::update(other, "Geist", "ui-monospace");
  EXPECT_EQ(font_registry::snapshot().generation, 3u);
  EXPECT_EQ(font_registry::snapshot().fonts_generation, 3u);
  font_registry::install_thread_registry(false);
}

}  // namespace
}  // namespace quon::text

namespace quon::text {
namespace {

using namespace quon::text::testing;

TEST(Families, AWindowBuiltAfterAChoiceStartsWithTheChosenFamilies) {
  families::choose_families("DejaVu Sans", "ui-monospace");
  WindowFonts fonts;
  fonts.text_family = "Inter";
  fonts.code_family = "Inter";
  fonts.options.system_fallback = false;
  auto ts = TextSystem::for_window(fonts);
  EXPECT_EQ(ts->text_family(), "DejaVu Sans");
  EXPECT_FALSE(ts->families_behind());
  families::choose_families("Inter", "ui-monospace");
}

TEST(Families, TheApplicationsGeistIsItsTextFamily) {
  std::string path = std::string(VORLANE_SOURCE_DIR) + "/.deps/fonts/Geist-Regular.ttf";
  auto file = load_font_file(path);
  if (!file) GTEST_SKIP() << "scripts/setup fetches " << path;
  WindowFonts fonts{{*file}, "Geist", "ui-monospace", {.system_fallback = false}};
  TextSystem ts(fonts.files, fonts.text_family, fonts.code_family, fonts.options);
  Font font;
  auto l = ts.layout_cached(request("Olá \U0001F600", font));
  ASSERT_EQ(l->runs.size(), 2u);
  EXPECT_EQ(ts.fonts().face(l->runs[0].face).family(), "Geist");
  EXPECT_EQ(ts.fonts().face(l->runs[1].face).family(), "DejaVu Sans");
  Font mono;
  mono.family = "ui-monospace";
  auto m = ts.layout_cached(request("x", mono));
  EXPECT_EQ(ts.fonts().face(m->runs[0].face).family(), "DejaVu Sans Mono");
}

TEST(Fonts, AFileThatIsNotAFontIsAnError) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(64, 7));
  FontCollection fonts(CollectionOptions{false});
  auto r = fonts.add_file(bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "not a font file");
  EXPECT_FALSE(load_font_file("/nonexistent/font.ttf").has_value());
}

}  // namespace
}  // namespace quon::text
