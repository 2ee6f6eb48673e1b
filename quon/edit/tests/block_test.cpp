// Paragraph indents by block kind, level and font size.
#include <gtest/gtest.h>

#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

TEST(Block, IndentFollowsKindLevelAndSize) {
  struct Case {
    Block block;
    float size;
    float points;
  };
  const Case cases[] = {
      {{1, 1}, 13, 38},  // max(round(18.85), 18) x 2
      {{2, 0}, 16, 23},  // round(23.2)
      {{1, 0}, 10, 18},  // the list floor
      {{1, 7}, 13, 76},  // levels past 3 indent as 3
      {{3, 0}, 13, 14},  // quotation: max(round(14.3), 14)
      {{3, 2}, 20, 22},  // a quotation's level does not count
      {{4, 0}, 13, 10},  // code block: max(round(9.75), 10)
      {{9, 0}, 20, 15},  // larger kinds are code blocks
      {{0, 2}, 13, 0},   // plain paragraphs have none
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.block.indent_pt(c.size), c.points)
        << int(c.block.kind) << "/" << int(c.block.level) << " at " << c.size;
}

}  // namespace
}  // namespace quon::edit
