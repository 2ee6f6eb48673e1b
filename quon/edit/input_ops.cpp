// Text that reaches an edit from outside the keyboard: input-method events, plain pastes and
// rich pastes of HTML with a plain alternative.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "quon/edit/html.h"
#include "quon/edit/ime.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {

namespace input_ops_detail {

bool only_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const html::Utf8Char c = html::decode_utf8(s, i);
    if (!html::white_space(c.cp)) return false;
    i += c.len;
  }
  return true;
}

// The parsed text on one line, with the flattened offset of each parsed byte offset
// (map[i] for i in 0..size, inclusive).
struct Flattened {
  std::string text;
  std::vector<size_t> map;
  ~Flattened() { zero_string(text); }
};

void flatten(std::string_view parsed, Flattened& out) {
  out.map.assign(parsed.size() + 1, 0);
  size_t i = 0;
  while (i < parsed.size()) {
    const html::Utf8Char c = html::decode_utf8(parsed, i);
    for (size_t k = 0; k < c.len; ++k)
      out.map[i + k] = out.text.size();
    if (c.cp == '\n') {
      if (!out.text.empty() && out.text.back() != ' ') out.text += ' ';
    } else if (c.cp >= 0x20 && !(c.cp >= 0x7F && c.cp <= 0x9F) && c.cp != 0x2028 &&
               c.cp != 0x2029) {
      out.text.append(parsed.substr(i, c.len));
    }
    i += c.len;
  }
  out.map[parsed.size()] = out.text.size();
}

}  // namespace input_ops_detail

namespace iod = input_ops_detail;

EditOutcome TextEdit::ime(const Ime& event) {
  if (secure) {
    clear_preedit();
    return {};
  }
  sync_invariants();
  break_history_group();
  if (const auto* p = std::get_if<Ime::Preedit>(&event.value)) {
    clear_preedit();
    if (p->text.empty()) return {};
    preedit.emplace();
    preedit->text.assign(p->text.data(), p->text.size());
    if (p->cursor)
      preedit->cursor = std::pair{uint32_t(p->cursor->first), uint32_t(p->cursor->second)};
    return {};
  }
  if (const auto* c = std::get_if<Ime::Commit>(&event.value)) {
    clear_preedit();
    std::string cleaned = sanitize_text({c->text.data(), c->text.size()}, secure, line_mode);
    const auto [start, end] = range();
    replace_range(start, end, cleaned, false);
    zero_string(cleaned);
    return {};
  }
  // An input method switched off leaves no composition on screen.
  if (std::holds_alternative<Ime::Disabled>(event.value)) clear_preedit();
  return {};
}

EditOutcome TextEdit::paste(std::string_view plain) {
  if (hides_length()) {
    const bool collapsed = anchor == caret;
    caret = text.size();
    anchor = collapsed ? text.size() : 0;
  }
  std::string cleaned = sanitize_text(plain, secure, line_mode);
  const auto [start, end] = range();
  replace_range(start, end, cleaned, false);
  zero_string(cleaned);
  return {};
}

EditOutcome TextEdit::paste_html(std::string_view html, std::string_view plain) {
  return insert_html(html, plain, false);
}

EditOutcome TextEdit::paste_html_with_pills(std::string_view html, std::string_view plain) {
  return insert_html(html, plain, true);
}

EditOutcome TextEdit::insert_html(std::string_view html, std::string_view plain, bool keep_pills) {
  if (secure || iod::only_white_space(html)) return paste(plain);
  TextEdit parsed = html::parse_rich(html);
  parsed.rich = true;
  if (!keep_pills)
    std::erase_if(parsed.marks, [](const MarkRange& m) { return m.mark.kind == model::kPill; });
  parsed.allowed_marks = allowed_marks;
  parsed.allowed_blocks = allowed_blocks;
  parsed.sync_invariants();
  const std::string_view fallback = plain.empty() ? std::string_view(parsed.text) : plain;
  const bool plain_paragraphs =
      parsed.marks.empty() && std::all_of(parsed.blocks.begin(), parsed.blocks.end(),
                                          [](const Block& b) { return b.kind == kParagraph; });
  if (!plain.empty() && (parsed.text.empty() || plain_paragraphs)) return paste(plain);
  if (!rich) return paste(fallback);
  sync_invariants();
  if (line_mode != LineMode::SingleLine && block_of(line_of_byte(range().first)).kind == kCodeBlock)
    return paste(fallback);

  break_history_group();
  std::optional<history::Snapshot> before = snapshot_now();
  const auto [start, end] = range();
  const size_t parsed_size = parsed.text.size();
  if (line_mode == LineMode::SingleLine) {
    iod::Flattened flat;
    iod::flatten(parsed.text, flat);
    apply_text_and_attr_replace(start, end, flat.text, {}, std::nullopt, 0, false);
    for (MarkRange& m : parsed.marks) {
      const size_t s = flat.map[std::min<size_t>(m.start, parsed_size)];
      const size_t e = flat.map[std::min<size_t>(m.end, parsed_size)];
      if (s >= e) continue;
      marks.push_back({std::move(m.mark), uint32_t(start + s), uint32_t(start + e)});
    }
    pending_marks.reset();
    normalize_marks();
    record_change(std::move(before), false);
    return {};
  }

  if (start < end) apply_text_and_attr_replace(start, end, "", {}, std::nullopt, 0, false);
  const size_t t = line_of_byte(start);
  const auto [line_start, line_end] = line_range(t);
  const Block line_block = block_of(t);
  const bool line_empty = line_start == line_end;
  const bool line_paragraph = line_block.kind == kParagraph;
  apply_text_and_attr_replace(start, start, parsed.text, {}, std::nullopt, 0, false);
  const std::vector<Block>& from = parsed.blocks;
  if (from.size() > 1) {
    if (line_paragraph && (line_empty || start == line_start)) blocks[t] = from[0];
    for (size_t j = 1; j < from.size() && t + j < blocks.size(); ++j)
      blocks[t + j] = from[j];
    for (uint32_t v : parsed.joined)
      if (t + v != 0) joined.push_back(uint32_t(t + v));
  } else if (from.size() == 1 && line_empty && line_paragraph && from[0].kind != kParagraph) {
    blocks[t] = from[0];
  }
  for (MarkRange& m : parsed.marks)
    marks.push_back({std::move(m.mark), uint32_t(start + m.start), uint32_t(start + m.end)});
  pending_marks.reset();
  sync_invariants();
  record_change(std::move(before), false);
  return {};
}

}  // namespace quon::edit
