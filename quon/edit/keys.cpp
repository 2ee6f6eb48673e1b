// Editing keys: one key press applied to the model (moves, deletions, line breaks with the
// list, quote and code-block rules, list levels, formatting, undo, copy and cut), the
// Control-letter bindings and the vertical caret target.
#include <algorithm>

#include "quon/edit/text_edit.h"
#include "quon/text/cursor.h"
#include "quon/text/text_layout.h"

namespace quon::edit {

namespace {

using K = Key::Kind;

bool command_held(const Modifiers& m) {
  return m.cmd || m.logo;
}

bool any_modifier(const Modifiers& m) {
  return m.shift || m.cmd || m.logo || m.alt || m.ctrl;
}

bool is_move(K k) {
  return k == K::Left || k == K::Right || k == K::Up || k == K::Down || k == K::Home || k == K::End;
}

bool is_code(const Block& b) {
  return b.kind >= kCodeBlock;
}

// The visual line whose extent holds the middle of the caret at the offset; the last line
// when none does, the first when the middle lies above the layout.
size_t caret_line(const text::TextLayout& layout, size_t offset, double* caret_x) {
  const text::cursor::Rect r = text::cursor::cursor_geometry(
      text::cursor::cursor_at_byte(layout, uint32_t(offset), false), layout, 0);
  if (caret_x) *caret_x = r.left;
  const double y = (r.top + r.bottom) / 2;
  if (y < 0) return 0;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    if (layout.lines[i].top <= y && y < layout.lines[i].bottom) return i;
  }
  return layout.lines.size() - 1;
}

}  // namespace

std::optional<char> KeyEvent::control_binding() const {
  if (!is(K::Text) || !modifiers.ctrl || modifiers.cmd || modifiers.logo || modifiers.alt)
    return {};
  if (key.text.size() != 1) return {};
  char c = key.text[0];
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (std::string_view("abefpndhk").find(c) == std::string_view::npos) return {};
  return c;
}

std::optional<size_t> TextEdit::vertical_target(const text::TextLayout& layout, size_t caret,
                                                bool down) {
  if (layout.lines.empty()) return {};
  double x = 0;
  const text::cursor::Rect r = text::cursor::cursor_geometry(
      text::cursor::cursor_at_byte(layout, uint32_t(caret), false), layout, 0);
  if ((r.top + r.bottom) / 2 < 0 && !down) return 0;
  const size_t line = caret_line(layout, caret, &x);
  if (down && line + 1 >= layout.lines.size()) return {};
  if (!down && line == 0) return 0;
  const text::LayoutLine& target = layout.lines[down ? line + 1 : line - 1];
  return text::cursor::cursor_from_point(layout, x, (target.top + target.bottom) / 2.0).index;
}

EditOutcome TextEdit::key(const KeyEvent& event, const text::TextLayout* layout) {
  if (event.is(K::Modifier)) return {};
  sync_invariants();
  const Modifiers& mods = event.modifiers;
  const bool shift = mods.shift;
  const size_t length = text.size();
  if (hides_length()) {
    anchor = anchor == caret ? length : 0;
    caret = length;
    if (is_move(event.key.kind)) {
      anchor = shift ? 0 : length;
      return {};
    }
  }
  if (const std::optional<char> binding = event.control_binding()) {
    if (*binding == 'k') {
      break_history_group();
      kill(layout);
      return {};
    }
    const auto replay = [&](K k, bool command) {
      KeyEvent e = KeyEvent::named(k);
      e.modifiers.shift = shift;
      e.modifiers.cmd = command;
      return key(e, layout);
    };
    switch (*binding) {
      case 'a':
        return replay(K::Left, true);
      case 'b':
        return replay(K::Left, false);
      case 'd':
        return replay(K::Delete, false);
      case 'e':
        return replay(K::Right, true);
      case 'f':
        return replay(K::Right, false);
      case 'h':
        return replay(K::Backspace, false);
      case 'n':
        return replay(K::Down, false);
      default:
        return replay(K::Up, false);
    }
  }
  if (event.is(K::Text)) {
    if (!command_held(mods) && !mods.ctrl) typed(event);
    return {};
  }

  break_history_group();
  const bool command = command_held(mods);
  EditOutcome out;
  switch (event.key.kind) {
    case K::Left:
      move_or_collapse(command    ? line_boundary(layout, false)
                       : mods.alt ? prev_word_start(caret)
                                  : prev_grapheme(text, caret).value_or(0),
                       shift);
      break;
    case K::Right:
      if (!any_modifier(mods) && ends_in_quote_or_code()) {
        append_paragraph();
        break;
      }
      move_or_collapse(command    ? line_boundary(layout, true)
                       : mods.alt ? next_word_end(caret)
                                  : next_grapheme(text, caret),
                       shift);
      break;
    case K::Down:
      if (!any_modifier(mods) && ends_in_quote_or_code()) {
        append_paragraph();
        break;
      }
      vertical(event, layout);
      break;
    case K::Up:
      vertical(event, layout);
      break;
    case K::Home:
      move_caret_to(0, shift);
      break;
    case K::End:
      move_caret_to(length, shift);
      break;
    case K::Enter:
      return enter(event);
    case K::Backspace:
      backspace(event);
      break;
    case K::Delete:
      forward_delete(event);
      break;
    case K::Tab:
      tab(event);
      break;
    case K::Escape:
      out.blur = !preedit;
      break;
    case K::Command:
      switch (event.key.character) {
        case U'a':
          anchor = 0;
          caret = length;
          pending_marks.reset();
          break;
        case U'b':
        case U'i':
        case U'u':
          if (const std::optional<uint8_t> kind = format_chord(event)) toggle_mark({*kind, {}});
          break;
        case U'c':
        case U'x': {
          // An empty selection copies nothing, so the clipboard keeps what the user had copied.
          const std::string_view chosen = selected();
          if (secure || chosen.empty()) break;
          out.copy.emplace(chosen.begin(), chosen.end());
          if (event.key.character == U'x') insert("");
          break;
        }
        case U'z':
          if (shift) {
            redo();
          } else {
            undo();
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return out;
}

bool TextEdit::typed(const KeyEvent& event) {
  const std::string_view raw = event.key.view();
  const bool breaks = raw.find_first_of("\r\n") != std::string_view::npos;
  if (breaks) break_history_group();
  if (!has_insertable(raw, secure, line_mode)) return false;
  std::string cleaned = sanitize_text(raw, secure, line_mode);
  const bool inserted = !cleaned.empty();
  if (inserted) {
    const auto [s, e] = range();
    replace_range(s, e, cleaned, cleaned.find_first_of("\r\n") == std::string::npos);
  }
  zero_string(cleaned);
  return inserted;
}

void TextEdit::move_or_collapse(size_t target, bool extend) {
  if (!extend && anchor != caret) {
    const auto [s, e] = range();
    anchor = caret = target < caret ? s : e;
    pending_marks.reset();
    return;
  }
  move_caret_to(target, extend);
}

void TextEdit::move_caret_to(size_t target, bool extend) {
  target = floor_boundary(target);
  if (const MarkRange* p = pill_holding(target)) target = target > caret ? p->end : p->start;
  caret = target;
  if (!extend) anchor = target;
  snap_to_pills();
  pending_marks.reset();
}

size_t TextEdit::line_boundary(const text::TextLayout* layout, bool end) const {
  const size_t length = text.size();
  if (masked()) return end ? length : 0;
  const size_t at = std::min(caret, length);
  if (layout && !layout->lines.empty()) {
    const text::LayoutLine& line = layout->lines[caret_line(*layout, at, nullptr)];
    if (!end) return std::min<size_t>(line.start, length);
    size_t last = std::min<size_t>(line.end, length);
    if (last > line.start) {
      if (line.soft_wrap) {
        last = floor_boundary(last - 1);
      } else if (text[last - 1] == '\n') {
        --last;
      }
    }
    return last;
  }
  if (!end) return at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
  return std::min(text.find('\n', at), length);
}

void TextEdit::vertical(const KeyEvent& event, const text::TextLayout* layout) {
  const bool down = event.is(K::Down);
  const size_t length = text.size();
  size_t target = down ? length : 0;
  if (!command_held(event.modifiers) && !masked() && layout) {
    const std::optional<size_t> step = vertical_target(*layout, display_index(caret), down);
    if (step) {
      const size_t m = std::min(model_index(*step), length);
      if (m != caret) target = m;
    } else {
      target = length;
    }
  }
  if (!event.modifiers.shift) {
    set_caret(target);
    return;
  }
  caret = floor_boundary(target);
  snap_to_pills();
  pending_marks.reset();
}

void TextEdit::delete_range(size_t start, size_t end) {
  if (start < end) replace_range(start, end, "", false);
}

bool TextEdit::delete_selection_first() {
  const auto [s, e] = range();
  // A length-hiding field whose text was never edited loses it whole on the first deletion.
  if (s == e && !(hides_length() && !text.empty() && !edited)) return false;
  insert("");
  return true;
}

EditOutcome TextEdit::enter(const KeyEvent& event) {
  EditOutcome out;
  if (preedit) return out;
  const Modifiers& mods = event.modifiers;
  if (line_mode == LineMode::SingleLine) {
    out.submit = true;
    return out;
  }
  if (secure) {
    if (line_mode == LineMode::MultiLine && !command_held(mods) && !mods.ctrl) {
      const auto [s, e] = range();
      replace_range(s, e, "\n", false);
    } else {
      out.submit = true;
    }
    return out;
  }
  const auto [s, e] = range();
  const size_t line = line_of_byte(s);
  const Block block = block_of(line);
  if (mods.shift) {
    insert_newline(block.kind, block.level, rich);
    return out;
  }
  if (mods.alt) {
    insert_newline(block.kind, block.level, false);
    return out;
  }
  if (block.kind == kParagraph) {
    out.submit = true;
    return out;
  }
  const auto [line_start, line_end] = line_range(line);
  bool leaves = line_start == line_end && s == e;
  // A code block is left only from its last line; a list item or quote from any empty one.
  if (is_code(block)) leaves = leaves && !is_code(block_of(line + 1));
  if (leaves) {
    set_block(kParagraph, 0);
  } else {
    insert_newline(block.kind, block.level, false);
  }
  return out;
}

void TextEdit::insert_newline(uint8_t kind, uint8_t level, bool join) {
  if (secure || line_mode == LineMode::SingleLine) return;
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> before = snapshot_now();
  const auto [s, e] = range();
  std::vector<model::Mark> with;
  if (pending_marks && pending_marks->anchor == anchor && pending_marks->caret == caret) {
    with = std::move(pending_marks->marks);
  } else {
    with = typing_marks(s);
  }
  pending_marks.reset();
  apply_text_and_attr_replace(s, e, "\n", with, kind, level, join);
  record_change(std::move(before), false);
}

void TextEdit::backspace(const KeyEvent& event) {
  if (delete_selection_first()) return;
  const Modifiers& mods = event.modifiers;
  const size_t c = caret;
  if (command_held(mods)) {
    if (c == 0) return;
    delete_range(masked() ? 0 : line_boundary(nullptr, false), c);
    return;
  }
  const size_t line = line_of_byte(c);
  const bool at_line_start = c == 0 || text[c - 1] == '\n';
  const auto previous = [&] {
    if (c > 0) delete_range(prev_grapheme(text, c).value_or(0), c);
  };
  if (at_line_start && !mods.alt &&
      !std::binary_search(joined.begin(), joined.end(), uint32_t(line))) {
    const Block block = block_of(line);
    if (block.is_list()) {
      if (block.level > 0) {
        set_block(block.kind, uint8_t(block.level - 1));
      } else {
        set_block(kParagraph, 0);
      }
      return;
    }
    if (block.kind == kQuote || is_code(block)) {
      const auto [line_start, line_end] = line_range(line);
      if (line_start == line_end || c == 0) {
        set_block(kParagraph, 0);
      } else {
        previous();
      }
      return;
    }
    previous();
    return;
  }
  if (c == 0) return;
  if (mods.alt) {
    delete_range(prev_word_start(c), c);
    return;
  }
  previous();
}

void TextEdit::forward_delete(const KeyEvent& event) {
  if (delete_selection_first()) return;
  if (caret >= text.size()) return;
  delete_range(caret, event.modifiers.alt ? next_word_end(caret) : next_grapheme(text, caret));
}

void TextEdit::kill(const text::TextLayout* layout) {
  if (delete_selection_first()) return;
  auto [s, e] = range();
  e = line_boundary(layout, true);
  if (e <= s) {
    if (s >= text.size()) return;
    e = next_grapheme(text, s);
  }
  delete_range(s, e);
}

void TextEdit::tab(const KeyEvent& event) {
  const Modifiers& mods = event.modifiers;
  if (command_held(mods) || mods.alt || mods.ctrl || secure || line_mode == LineMode::SingleLine)
    return;
  if (is_code(block_of(selected_paragraphs().first))) {
    if (mods.shift) {
      outdent_list();
    } else {
      const auto [s, e] = range();
      replace_range(s, e, "\t", true);
    }
    return;
  }
  if (mods.shift) {
    outdent_list();
  } else {
    indent_list();
  }
}

bool TextEdit::ends_in_quote_or_code() const {
  return !secure && line_mode != LineMode::SingleLine && !preedit && anchor == text.size() &&
         caret == text.size() && !blocks.empty() &&
         (blocks.back().kind == kQuote || is_code(blocks.back()));
}

void TextEdit::append_paragraph() {
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> before;
  if (!secure) before = snapshot_now();
  pending_marks.reset();
  apply_text_and_attr_replace(text.size(), text.size(), "\n", {}, kParagraph, 0, false);
  record_change(std::move(before), false);
}

}  // namespace quon::edit
