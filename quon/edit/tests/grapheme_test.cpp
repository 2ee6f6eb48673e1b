// Grapheme steps against the Unicode segmentation test file: from every boundary of every case
// the forward step reaches the next boundary and the backward step the previous one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/unicode_char.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

constexpr const char* kBreakTests = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// "÷ 0020 × 0308 ÷" into the UTF-8 text and its boundaries (both ends included); false for
// comments and for cases with surrogate code points, which UTF-8 cannot hold.
bool parse(const std::string& line, std::string& text, std::vector<size_t>& breaks) {
  const std::string body = line.substr(0, line.find('#'));
  if (body.find_first_not_of(" \t") == std::string::npos) return false;
  text.clear();
  breaks.clear();
  std::istringstream in(body);
  std::string token;
  while (in >> token) {
    if (token == "\u00f7") {
      breaks.push_back(text.size());
    } else if (token != "\u00d7") {
      const auto cp = char32_t(std::stoul(token, nullptr, 16));
      if (cp >= 0xD800 && cp <= 0xDFFF) return false;
      text += base::encode_utf8(std::u32string(1, cp));
    }
  }
  return true;
}

TEST(GraphemeSteps, MatchEveryBoundaryOfTheUnicodeTestFile) {
  std::ifstream in(kBreakTests);
  ASSERT_TRUE(in) << "unicode-data is not installed";
  std::string line, text;
  std::vector<size_t> breaks;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!parse(line, text, breaks)) continue;
    ++checked;
    for (size_t i = 0; i < breaks.size(); ++i) {
      const size_t next = i + 1 < breaks.size() ? breaks[i + 1] : text.size();
      ASSERT_EQ(next_grapheme(text, breaks[i]), next) << line;
      const std::optional<size_t> prev = prev_grapheme(text, breaks[i]);
      if (i == 0) {
        ASSERT_FALSE(prev) << line;
      } else {
        ASSERT_EQ(prev, breaks[i - 1]) << line;
      }
    }
  }
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace quon::edit
