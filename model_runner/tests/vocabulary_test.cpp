#include "model_runner/vocabulary.h"
#include "base/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::expected<Vocabulary, Error> load_text(const std::string& text) {
  base::testing::TempDir temp("vorlane-vocab-");
  const fs::path p = temp / "vocab.txt";
  std::ofstream(p, std::ios::binary) << text;
  return load_vocabulary(p);
}

TEST(Vocabulary, GrowsToTheHighestIdAndFindsTheBlank) {
  auto v = load_text("a 0\n<blk> 3\n");
  ASSERT_TRUE(v);
  EXPECT_THAT(v->tokens, ElementsAre("a", "", "", "<blk>"));
  EXPECT_EQ(v->blank_id, 3u);
}

TEST(Vocabulary, WithoutABlankOrWithItAtZeroTheLastIdIsBlank) {
  EXPECT_EQ(load_text("a 0\nb 1\nc 2")->blank_id, 2u);
  EXPECT_EQ(load_text("<blank> 0\nb 1\nc 2\n")->blank_id, 2u);
  EXPECT_EQ(load_text("")->blank_id, 0u);
}

TEST(Vocabulary, SkipsLinesWithoutExactlyTwoPartsAndStripsLineEnds) {
  auto v = load_text("hello world 5\n\nx  1\n\xE2\x96\x81it 1\r\nz +2\nb 0\nb2 0\n");
  ASSERT_TRUE(v);
  EXPECT_THAT(v->tokens, ElementsAre("b2", "\xE2\x96\x81it", "z"));
}

TEST(Vocabulary, FailuresAreConfigErrors) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"x 1e3\n", "Config error: Invalid token ID in vocab: invalid digit found in string"},
      {"x -1\n", "Config error: Invalid token ID in vocab: invalid digit found in string"},
      {"x \n", "Config error: Invalid token ID in vocab: cannot parse integer from empty string"},
      // A sign without digits is a bad digit, not an empty number.
      {"x +\n", "Config error: Invalid token ID in vocab: invalid digit found in string"},
      // Only a line feed ends a line, so a last line without one keeps its carriage return.
      {"a 0\r\nb 1\r", "Config error: Invalid token ID in vocab: invalid digit found in string"},
      {"x 99999999999999999999\n",
       "Config error: Invalid token ID in vocab: number too large to fit in target type"},
      {"x 99999999999\n",
       "Config error: Invalid token ID in vocab: token id 99999999999 is above the limit of "
       "16777216"},
      {"a 0\n\xff 1\n",
       "Config error: Failed to read vocab file: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto v = load_text(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message);
  }
  auto missing = load_vocabulary("/nonexistent/vocab.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Config error: Failed to open vocab file: No such file or directory");
}

}  // namespace
}  // namespace vorlane::model_runner
