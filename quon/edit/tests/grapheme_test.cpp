// Grapheme steps against the Unicode segmentation test file: from every boundary of every case
// the forward step reaches the next boundary and the backward step the previous one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/break_test_file.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

constexpr const char* kBreakTests = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

TEST(GraphemeSteps, MatchEveryBoundaryOfTheUnicodeTestFile) {
  std::ifstream in(kBreakTests);
  ASSERT_TRUE(in) << "unicode-data is not installed";
  std::string line, text;
  std::vector<uint32_t> breaks;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!base::testing::parse_break_case(line, text, breaks)) continue;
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
