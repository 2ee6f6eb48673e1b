// Shaping against HarfBuzz's own hb-shape for the same font, size and text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "base/file.h"
#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

struct OracleGlyph {
  uint32_t id;
  uint32_t cluster;
  int ax, dx, dy;
};

std::vector<OracleGlyph> hb_shape(const std::string& font, std::string_view text, int scale) {
  auto dir = base::private_temp_dir("quon-text-tests");
  EXPECT_TRUE(dir.has_value());
  std::string path = (*dir / ("shape-" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string cmd = "hb-shape --no-glyph-names --utf8-clusters --output-format=json --font-size=" +
                    std::to_string(scale) + " '" + font + "' --text-file='" + path + "'";
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      output.append(buf, n);
    ::pclose(p);
  }
  std::remove(path.c_str());
  std::vector<OracleGlyph> out;
  auto json = nlohmann::json::parse(output, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << output;
  if (json.is_discarded()) return out;
  for (const auto& g : json) {
    out.push_back({g["g"].get<uint32_t>(), g["cl"].get<uint32_t>(), g["ax"].get<int>(),
                   g["dx"].get<int>(), g["dy"].get<int>()});
  }
  return out;
}

struct Case {
  const char* name;
  const std::string* font_path;
  const char* family;
  std::string text;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ShapingAgainstHbShape : public ::testing::TestWithParam<Case> {};

// Every run of our layout must carry exactly the glyphs hb-shape gives for the run's text
// in the run's face: ids, byte clusters, advances and offsets in 26.6 units.
TEST_P(ShapingAgainstHbShape, RunsMatchOracle) {
  const Case& c = GetParam();
  auto ts = make_system(*c.font_path, c.family);
  Font font;
  font.size = 13;
  auto layout = ts->layout_cached(request(c.text, font, 2));
  ASSERT_EQ(layout->lines.size(), 1u);
  ASSERT_FALSE(layout->runs.empty());
  std::map<std::string, std::string> paths{
      {"Inter", kInter}, {"DejaVu Sans", kDejaVu}, {"DejaVu Sans Mono", kDejaVuMono}};
  for (const LayoutRun& run : layout->runs) {
    const std::string& fam = ts->fonts().face(run.face).family();
    ASSERT_TRUE(paths.contains(fam)) << fam;
    int scale = static_cast<int>(std::lround(run.size_px * 64));
    auto want = hb_shape(paths[fam],
                         std::string_view(c.text).substr(run.start, run.end - run.start), scale);
    ASSERT_EQ(run.glyph_end - run.glyph_begin, want.size()) << c.name << " run at " << run.start;
    float pen = run.x;
    for (size_t i = 0; i < want.size(); ++i) {
      const LayoutGlyph& g = layout->glyphs[run.glyph_begin + i];
      SCOPED_TRACE(::testing::Message() << c.name << " glyph " << i);
      EXPECT_EQ(g.id, want[i].id);
      EXPECT_EQ(g.cluster, run.start + want[i].cluster);
      EXPECT_EQ(std::lround(g.advance * 64), want[i].ax);
      EXPECT_EQ(std::lround((g.x - pen) * 64), want[i].dx);
      EXPECT_EQ(std::lround(-g.y * 64), want[i].dy);
      pen += g.advance;
    }
  }
}

const Case kCases[] = {
    {"latin_accents", &kInter, "Inter", "naïve café résumé Ærøskøbing"},
    {"combining_marks", &kInter, "Inter", "e\u0301 a\u0300 n\u0303o"},
    {"portuguese", &kInter, "Inter", "Olá, coração! Ações não são exceção."},
    {"kerning", &kInter, "Inter", "AVATAR To Wa Yo"},
    {"ligatures", &kDejaVu, "DejaVu Sans", "office affine fluffy"},
    {"emoji", &kDejaVu, "DejaVu Sans", "smile \U0001F600 heart \u2764"},
    {"mixed_scripts", &kInter, "Inter", "Hello Привет Γειά σου"},
    {"fallback_emoji", &kInter, "Inter", "ok \U0001F600 ok"},
    {"hebrew", &kDejaVu, "DejaVu Sans", "\u05E9\u05DC\u05D5\u05DD"},
    {"monospace", &kDejaVuMono, "DejaVu Sans Mono", "fn main() { x != y }"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ShapingAgainstHbShape, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fallback, EmojiMissingFromInterComesFromDejaVu) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  auto layout = ts->layout_cached(request("ok \U0001F600 ok", font));
  ASSERT_EQ(layout->runs.size(), 3u);
  EXPECT_EQ(ts->fonts().face(layout->runs[0].face).family(), "Inter");
  EXPECT_EQ(ts->fonts().face(layout->runs[1].face).family(), "DejaVu Sans");
  EXPECT_EQ(ts->fonts().face(layout->runs[2].face).family(), "Inter");
  for (const LayoutGlyph& g : layout->glyphs)
    EXPECT_NE(g.id, 0u) << "notdef at " << g.cluster;
}

TEST(Fallback, UiMonospaceResolvesToDejaVuSansMono) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  font.family = "ui-monospace";
  auto layout = ts->layout_cached(request("abc", font));
  EXPECT_EQ(ts->fonts().face(layout->runs[0].face).family(), "DejaVu Sans Mono");
  Span mono;
  mono.start = 0;
  mono.end = 1;
  mono.monospace = true;
  Font plain;
  LayoutRequest r = request("abc", plain);
  std::vector<Span> spans{mono};
  r.spans = spans;
  auto mixed = ts->layout_cached(r);
  ASSERT_EQ(mixed->runs.size(), 2u);
  EXPECT_EQ(ts->fonts().face(mixed->runs[0].face).family(), "DejaVu Sans Mono");
  EXPECT_EQ(ts->fonts().face(mixed->runs[1].face).family(), "Inter");
}

TEST(Fallback, WeightPicksTheNearestBuiltInFace) {
  TextSystem ts({}, "Inter", "ui-monospace", TextSystemOptions{.system_fallback = false});
  auto pick = [&](float w) {
    return ts.fonts().face(*ts.fonts().match("Inter", w, false)).weight();
  };
  EXPECT_EQ(pick(400), 400);
  EXPECT_EQ(pick(500), 500);
  EXPECT_EQ(pick(600), 600);
  EXPECT_EQ(pick(700), 600);
  EXPECT_EQ(pick(300), 400);
}

}  // namespace
}  // namespace quon::text
