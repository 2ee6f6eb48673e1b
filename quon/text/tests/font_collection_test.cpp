// Face choice: chains that follow every change of faces, families and aliases, and the face
// picked for each character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/text/font_collection.h"
#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

TEST(FontChains, FollowEveryChangeOfFacesFamiliesAndAliases) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(kInter)));
  fonts.set_text_family("Inter");
  Font body;
  body.family = "Body";
  auto first = [&](bool monospace) {
    return fonts.face(fonts.chain(body, 400, false, monospace).front()).family();
  };
  // Each step changes what the chain of the same font must start with.
  EXPECT_EQ(first(false), "Inter");  // an unknown family falls to the text family
  fonts.alias("Body", "DejaVu Sans");
  EXPECT_EQ(first(false), "Inter");  // the alias names a family not loaded yet
  ASSERT_TRUE(fonts.add_file(font_file(kDejaVu)));
  EXPECT_EQ(first(false), "DejaVu Sans");
  fonts.alias("Body", "Inter");
  EXPECT_EQ(first(false), "Inter");
  body.family = "";
  fonts.set_text_family("DejaVu Sans");
  EXPECT_EQ(first(false), "DejaVu Sans");
  fonts.set_code_family("Inter");
  EXPECT_EQ(first(true), "Inter");
  fonts.set_code_family("DejaVu Sans");
  EXPECT_EQ(first(true), "DejaVu Sans");
  fonts.set_text_family("Nowhere");
  fonts.set_fallback_chain({"Inter"});
  EXPECT_EQ(first(false), "Inter");
  fonts.set_fallback_chain({"DejaVu Sans", "Inter"});
  EXPECT_EQ(first(false), "DejaVu Sans");
}

TEST(FontChains, EveryCharacterGoesToTheFirstFaceThatHasItsGlyph) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(kInter)));
  ASSERT_TRUE(fonts.add_file(font_file(kDejaVu)));
  const std::vector<uint16_t> chain{0, 1};
  auto expected = [&](uint32_t cp) -> uint16_t {
    for (uint16_t f : chain) {
      if (fonts.face(f).has_glyph(cp)) return f;
    }
    return chain.front();
  };
  std::vector<uint32_t> cps;
  for (uint32_t cp = 0; cp <= 0xFFFF; ++cp)
    cps.push_back(cp);
  for (uint32_t cp : {0x10000u, 0x1D400u, 0x1F600u, 0x10FFFFu})
    cps.push_back(cp);
  // Asked twice: once looked up, once remembered.
  for (int pass = 0; pass < 2; ++pass) {
    size_t second_face = 0;
    for (uint32_t cp : cps) {
      const uint16_t want = expected(cp);
      ASSERT_EQ(fonts.face_for(cp, chain), want) << std::hex << cp << " pass " << pass;
      second_face += want == 1;
    }
    EXPECT_GT(second_face, 1000u);  // DejaVu Sans fills in for many characters Inter lacks
  }
}

}  // namespace
}  // namespace quon::text
