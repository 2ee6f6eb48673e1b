#include <gtest/gtest.h>

#include "base/saturating.h"
#include "base/unicode.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(Unicode, TrimRemovesWhiteSpacePropertyCharactersOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"  abc \t\n", "abc"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},      // no-break space, em space
      {"\xE3\x80\x80y\xE2\x80\xA8", "y"},  // ideographic space, line separator
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // zero-width space is not White_Space
      {" a b ", "a b"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::trim(c.in), c.out) << c.in;
}

TEST(Unicode, AsciiLowerLeavesOtherLettersAlone) {
  EXPECT_EQ(base::ascii_lower("FoRMal ÉÇ"), "formal ÉÇ");
}

TEST(Unicode, FullLowerHandlesNonAsciiAndFinalSigma) {
  EXPECT_EQ(base::to_lower("ÉÇÃO"), "éção");
  EXPECT_EQ(base::to_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(base::to_lower("İ"), "i\xCC\x87");  // locale-independent: i + combining dot
  EXPECT_EQ(base::to_upper("straße"), "STRASSE");
}

TEST(Unicode, ScalarCountCountsCodePoints) {
  EXPECT_EQ(base::scalar_count(""), 0u);
  EXPECT_EQ(base::scalar_count("ação"), 4u);
  EXPECT_EQ(base::scalar_count("👍🏽"), 2u);
}

TEST(Unicode, ValidationAndLossyDecoding) {
  EXPECT_TRUE(base::is_valid_utf8("olá 👍"));
  EXPECT_FALSE(base::is_valid_utf8("\xC3"));
  EXPECT_FALSE(base::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(base::is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(base::utf8_lossy("a\xFF"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(SaturatingCast, ClampsAndMapsNanToZero) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(base::saturating_cast<int32_t>(std::nanf("")), 0);
  EXPECT_EQ(base::saturating_cast<int32_t>(inf), INT32_MAX);
  EXPECT_EQ(base::saturating_cast<int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(base::saturating_cast<int32_t>(3e9f), INT32_MAX);
  EXPECT_EQ(base::saturating_cast<int32_t>(-2.9f), -2);
  EXPECT_EQ(base::saturating_cast<uint8_t>(-1.0), 0);
  EXPECT_EQ(base::saturating_cast<uint8_t>(255.9), 255);
  EXPECT_EQ(base::saturating_cast<int64_t>(1e300), INT64_MAX);
  EXPECT_EQ(base::saturating_cast<uint32_t>(int64_t{-5}), 0u);
  EXPECT_EQ(base::saturating_cast<int16_t>(uint64_t{1} << 40), INT16_MAX);
}

}  // namespace
