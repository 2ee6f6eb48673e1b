// The rich text editing model behind every text input: the model text, its marks and paragraph
// blocks, the selection, the input-method composition, the secure flags and a shared handle to
// the undo history, with the operations that edit them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/edit/history/history.h"
#include "quon/edit/key_event.h"
#include "quon/edit/model/model.h"

namespace quon::text {
struct TextLayout;
}

namespace quon::edit {

struct Ime;

using model::Block;
using model::kBulletList;
using model::kCodeBlock;
using model::kNumberedList;
using model::kParagraph;
using model::kQuote;
using model::MarkRange;
using History = history::History;

enum class LineMode : uint8_t { Unset = 0, SingleLine = 1, MultiLine = 2 };

// The input method's composition, shown at the selection in place of the selected text.
struct Preedit {
  std::string text;
  std::optional<std::pair<uint32_t, uint32_t>> cursor;
  ~Preedit();
};

// Marks chosen at a collapsed caret for the next typed text.
struct PendingMarks {
  size_t anchor = 0;
  size_t caret = 0;
  std::vector<model::Mark> marks;
};

// What an editing operation hands back to its caller: text for the clipboard, and requests to
// submit the field or to release the focus.
struct EditOutcome {
  std::optional<ZeroingText> copy;
  bool submit = false;
  bool blur = false;
  bool empty() const { return !copy && !submit && !blur; }
};

inline constexpr std::string_view kBullet = "\u2022";
inline constexpr size_t kLengthHidingBullets = 12;

class TextEdit {
 public:
  // An empty edit; its one paragraph block comes with the first `sync_invariants`.
  TextEdit();
  // A plain edit of the text: one paragraph block per line, the caret at the end.
  explicit TextEdit(std::string_view text);
  // Rich parts from an importer: list levels above 3 capped, invariants restored.
  static TextEdit from_parts(std::string text, std::vector<MarkRange> marks,
                             std::vector<Block> blocks);
  // Rich text read from an HTML fragment.
  static TextEdit from_html(std::string_view html);
  // Copies share the history until one of them writes to it.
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
  std::shared_ptr<History> history;
  size_t anchor = 0;
  size_t caret = 0;
  std::optional<uint16_t> allowed_marks;  // bit k: mark kind k; none: all
  std::optional<uint8_t> allowed_blocks;  // bit k: block kind k; none: all
  bool focused = false;
  bool secure = false;
  bool revealed = false;
  bool rich = false;
  bool edited = false;
  LineMode line_mode = LineMode::Unset;

  // Whole-text changes.
  void set_text(std::string new_text);
  void set_secure(bool on);
  // A secure edit's text becomes the mask it shows, so the copy holds no secret.
  void conceal();

  // Whether the display is a mask of the text; and whether that mask hides the length.
  bool masked() const { return secure && !revealed; }
  bool hides_length() const { return masked() && line_mode == LineMode::MultiLine; }
  // The shown string, and where the composition sits in it.
  std::pair<std::string, std::optional<std::pair<uint32_t, uint32_t>>> display() const;
  size_t model_index(size_t display_offset) const;
  size_t display_index(size_t model_offset) const;
  std::pair<size_t, size_t> display_selection_range(size_t start, size_t end) const;

  // floor(min) and floor(max) of the selection ends.
  std::pair<size_t, size_t> range() const;
  std::string_view selected() const;
  // The selection as an HTML fragment; empty when it is collapsed or the edit is secure.
  std::string selected_html() const;
  void set_selection(size_t new_anchor, size_t new_caret);
  void set_caret(size_t offset);
  void snap_to_pills();
  void clear_preedit();
  void clear_pending() { pending_marks.reset(); }

  std::pair<size_t, size_t> line_range(size_t line) const;
  size_t line_of_byte(size_t offset) const;
  std::vector<model::ParagraphInfo> paragraphs() const;
  std::pair<size_t, size_t> selected_paragraphs() const;
  size_t next_word_end(size_t offset) const;
  size_t prev_word_start(size_t offset) const;
  // The offset moved back to the first byte of its character, or to the text's length.
  size_t floor_boundary(size_t offset) const;

  // Marks and blocks.
  void normalize_marks();
  // Selection ends on character boundaries; a secure edit holds no marks, blocks, joins or
  // pending marks; otherwise one block per paragraph, joins in range, marks normalised, the
  // selection outside pills, pending marks only where they were chosen.
  void sync_invariants();
  std::vector<model::Mark> typing_marks(size_t offset) const;
  std::vector<model::Mark> active_marks() const;
  std::vector<const MarkRange*> marks_in_range(size_t start, size_t end) const;
  std::vector<model::Mark> marks_at(size_t offset) const;
  void toggle_mark(model::Mark m);
  void set_mark(model::Mark m);
  void remove_mark(const model::Mark& m);
  Block active_block() const;
  void set_block(uint8_t kind, uint8_t level);
  bool indent_list();
  bool outdent_list();
  bool selection_in_list() const;
  std::optional<uint8_t> format_chord(const KeyEvent& event) const;

  // Undo history.
  history::Snapshot snapshot_now() const;
  void record_change(std::optional<history::Snapshot> before, bool coalesce);
  void break_history_group();
  void undo();
  void redo();
  std::weak_ptr<History> weak_history() const { return history; }
  bool matches_history(const std::weak_ptr<History>& handle) const;
  // Whether this edit holds that history object.
  bool matches_history(const History* other) const { return history && history.get() == other; }

  // Replacing text.
  void insert(std::string_view new_text);
  void replace_range(size_t start, size_t end, std::string_view new_text, bool coalesce);
  void apply_text_and_attr_replace(size_t start, size_t end, std::string_view new_text,
                                   const std::vector<model::Mark>& new_marks,
                                   std::optional<uint8_t> kind, uint8_t level, bool join);

  // Input from outside the keyboard: an input method's event, a pasted plain text replacing
  // the selection, and pasted HTML with its plain alternative, with or without its pills.
  // Their outcomes are always empty.
  EditOutcome ime(const Ime& event);
  EditOutcome paste(std::string_view plain);
  EditOutcome paste_html(std::string_view html, std::string_view plain);
  EditOutcome paste_html_with_pills(std::string_view html, std::string_view plain);
  EditOutcome insert_html(std::string_view html, std::string_view plain, bool keep_pills);

  // Editing keys; the layout is that of the shown text, when the input has been laid out.
  EditOutcome key(const KeyEvent& event, const text::TextLayout* layout);
  void move_or_collapse(size_t target, bool extend);
  void move_caret_to(size_t target, bool extend);
  size_t line_boundary(const text::TextLayout* layout, bool end) const;
  void insert_newline(uint8_t kind, uint8_t level, bool join);
  bool ends_in_quote_or_code() const;
  void append_paragraph();

  // The display offset one visual line up or down at the caret's x; none going down from the
  // last line or in a layout without lines.
  static std::optional<size_t> vertical_target(const text::TextLayout& layout, size_t caret,
                                               bool down);
  // Appends the text without control characters and line or paragraph separators.
  static void filter_single_line(std::string_view text, std::string& out);

 private:
  History& writable_history();
  void restore(const history::Snapshot& s);
  void delete_range(size_t start, size_t end);
  // Deletes a selection, or the whole text of a length-hiding field never edited; false when
  // there is neither.
  bool delete_selection_first();
  void pend_mark(model::Mark m, bool toggle);
  void step_history(bool back);
  bool typed(const KeyEvent& event);
  EditOutcome enter(const KeyEvent& event);
  void backspace(const KeyEvent& event);
  void forward_delete(const KeyEvent& event);
  void kill(const text::TextLayout* layout);
  void tab(const KeyEvent& event);
  void vertical(const KeyEvent& event, const text::TextLayout* layout);
  Block block_of(size_t paragraph) const;
  const MarkRange* pill_holding(size_t offset) const;  // start < offset < end
  bool mark_allowed(uint8_t kind) const;
};

// Number of line-feed bytes.
size_t count_newlines(std::string_view text);
// The grapheme boundary after the next cluster (the offset itself at the end), or before the
// previous one (none at 0); the offset must be a character boundary.
size_t next_grapheme(std::string_view text, size_t offset);
std::optional<size_t> prev_grapheme(std::string_view text, size_t offset);
// The cleaning of text entering an edit, by line mode and secure flag.
std::string sanitize_text(std::string_view text, bool secure, LineMode mode);
// Whether the text holds a character the field accepts.
bool has_insertable(std::string_view text, bool secure, LineMode mode);

// Overwrites every byte the string owns, then empties it.
void zero_string(std::string& s);

}  // namespace quon::edit
