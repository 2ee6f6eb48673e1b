// The rich text model's values: inline marks over byte ranges of the text, one block per
// paragraph, and what a paragraph query reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quon::edit::model {

enum MarkKind : uint8_t {
  kBold = 0,
  kItalic = 1,
  kUnderline = 2,
  kStrike = 3,
  kCode = 4,
  kLinkMark = 5,  // value: the target
  kPill = 6,      // value: the pill's data
};
inline constexpr uint8_t kMarkKinds = 7;

// Equal when the kinds are equal and, for links and pills, the payloads too.
struct Mark {
  uint8_t kind = kBold;
  std::string value;
  bool operator==(const Mark&) const = default;
};

struct MarkRange {
  Mark mark;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const MarkRange&) const = default;
};

// A paragraph's block kind; painting takes 4 and any larger value as a code block.
enum BlockKind : uint8_t {
  kParagraph = 0,
  kBulletList = 1,
  kNumberedList = 2,
  kQuote = 3,
  kCodeBlock = 4
};
inline constexpr uint8_t kMaxListLevel = 3;

// One paragraph's block: its kind and, for the two list kinds, its nesting level.
struct Block {
  uint8_t kind = kParagraph;
  uint8_t level = 0;
  // The paragraph's indent in points: lists by level (levels past 3 as 3), quotations and
  // code blocks by the font size, plain paragraphs none.
  float indent_pt(float font_size) const;
  bool is_list() const { return kind == kBulletList || kind == kNumberedList; }
  bool operator==(const Block&) const = default;
};

struct ParagraphInfo {
  size_t index = 0;
  size_t start = 0;  // byte range without the line feed
  size_t end = 0;
  Block block;
  bool joined = false;
};

}  // namespace quon::edit::model
