#include <gtest/gtest.h>

#include "base/unicode_char.h"

namespace {

TEST(UnicodeChar, DecodeEncodeRoundTripAndReplaceIllFormedBytes) {
  EXPECT_EQ(base::decode_utf8("aé😀"), (std::u32string{U'a', U'é', U'😀'}));
  EXPECT_EQ(base::encode_utf8(U"aé😀"), "aé😀");
  EXPECT_EQ(base::decode_utf8("a\xFF"), (std::u32string{U'a', 0xFFFD}));
  EXPECT_EQ(base::encode_utf8(std::u32string{0xD800}), "\xEF\xBF\xBD");
}

TEST(UnicodeChar, PropertiesFollowUnicode) {
  EXPECT_TRUE(base::is_alphanumeric(U'ç'));
  EXPECT_TRUE(base::is_alphanumeric(U'٣'));  // Arabic-Indic digit three
  EXPECT_TRUE(base::is_alphanumeric(U'½'));  // No
  EXPECT_FALSE(base::is_alphanumeric(U'—'));
  EXPECT_FALSE(base::is_alphanumeric(U'&'));
  EXPECT_TRUE(base::is_uppercase(U'É'));
  EXPECT_FALSE(base::is_uppercase(U'1'));
  EXPECT_TRUE(base::is_white_space(U'\u00A0'));
  EXPECT_FALSE(base::is_white_space(U'\u200B'));
}

TEST(UnicodeChar, CaseMappingsOfOneCharacterAreFullAndContextFree) {
  EXPECT_EQ(base::lower_mapping(U'Σ'), U"σ");
  EXPECT_EQ(base::lower_mapping(U'İ'), U"i\u0307");
  EXPECT_EQ(base::upper_mapping(U'ß'), U"SS");
  EXPECT_EQ(base::upper_mapping(U'i'), U"I");
  EXPECT_EQ(base::upper_mapping(U'1'), U"1");
}

}  // namespace
