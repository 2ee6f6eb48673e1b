// The rich text editing model behind every text input, as far as the element model reads it:
// the model text, its marks and paragraph blocks, the selection, the input-method composition
// and the secure flags. The editing operations themselves live with text editing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::edit {

enum class LineMode : uint8_t { Unset = 0, SingleLine = 1, MultiLine = 2 };

namespace model {

enum MarkKind : uint8_t {
  kBold = 0,
  kItalic = 1,
  kUnderline = 2,
  kStrike = 3,
  kCode = 4,
  kLink = 5,  // value: the target
  kPill = 6,  // value: the pill's identifier
};

struct Mark {
  uint8_t kind = kBold;
  std::string value;
  bool operator==(const Mark&) const = default;
};

}  // namespace model

struct MarkRange {
  model::Mark mark;
  uint32_t start = 0;
  uint32_t end = 0;
};

// A paragraph's block kind; 4 and any larger value is a code block.
enum BlockKind : uint8_t {
  kParagraph = 0,
  kBulletItem = 1,
  kNumberedItem = 2,
  kQuote = 3,
  kCodeBlock = 4
};

// One paragraph's block: its kind and its list or quote level.
struct Block {
  uint8_t kind = kParagraph;
  uint8_t level = 0;
  // The paragraph's indent in points: lists by level (levels past 3 as 3), quotations and
  // code blocks by the font size, plain paragraphs none.
  float indent_pt(float font_size) const;
  bool operator==(const Block&) const = default;
};

// The input method's composition, shown at the selection in place of the selected text.
struct Preedit {
  std::string text;
  std::optional<std::pair<uint32_t, uint32_t>> cursor;
};

// Marks chosen at a collapsed caret for the next typed text.
struct PendingMarks {
  size_t anchor = 0;
  size_t caret = 0;
  std::vector<model::Mark> marks;
};

inline constexpr std::string_view kBullet = "\u2022";
inline constexpr size_t kLengthHidingBullets = 12;

// The undo history that an edit shares with its copies; text editing gives it its contents.
struct History {};

class TextEdit {
 public:
  TextEdit() = default;
  // A plain edit of the text: one paragraph block per line, the caret at the end.
  explicit TextEdit(std::string_view text);
  TextEdit(const TextEdit& other);
  TextEdit& operator=(const TextEdit& other);
  TextEdit(TextEdit&& other) noexcept;
  TextEdit& operator=(TextEdit&& other) noexcept;
  // The text and the composition are zeroed before their memory is freed.
  ~TextEdit();

  std::string text;
  std::optional<Preedit> preedit;
  std::vector<MarkRange> marks;
  std::vector<Block> blocks;
  std::vector<uint32_t> joined;  // paragraphs that continue the previous paragraph's block
  std::optional<PendingMarks> pending_marks;
  size_t anchor = 0;
  size_t caret = 0;
  bool focused = false;
  bool secure = false;
  bool revealed = false;
  bool rich = false;
  bool edited = false;
  LineMode line_mode = LineMode::Unset;
  std::shared_ptr<History> history;

  // Whether this edit holds that history.
  bool matches_history(const History* other) const { return history && history.get() == other; }

  // Whether the display is a mask of the text.
  bool masked() const { return secure && !revealed; }
  // The shown string, and where the composition sits in it.
  std::pair<std::string, std::optional<std::pair<uint32_t, uint32_t>>> display() const;
  // floor(min) and floor(max) of the selection ends.
  std::pair<size_t, size_t> range() const;
  // The marks that text typed at the caret would get.
  std::vector<model::Mark> active_marks() const;
  // Drops the input method's composition, zeroing its bytes first.
  void clear_preedit();
  // A secure edit shows its mask again; the shown text follows from `display`.
  void conceal();
  // Selection ends on character boundaries; a secure edit holds no marks, blocks, joins or
  // pending marks; otherwise exactly one block per paragraph.
  void sync_invariants();

  // The offset moved back to the first byte of its character, or to the text's length.
  size_t floor_boundary(size_t offset) const;
  size_t line_of_byte(size_t offset) const;
};

// Overwrites every byte the string owns, then empties it.
void zero_string(std::string& s);

}  // namespace quon::edit
