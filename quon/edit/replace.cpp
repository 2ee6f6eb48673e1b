// Replacing text: the cleaning of incoming text, one recorded user edit, and the splice that
// keeps blocks, joins and marks consistent with the new text.
#include <algorithm>

#include "quon/edit/text_edit.h"

namespace quon::edit {

namespace {

size_t char_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// U+0000..U+001F, U+007F..U+009F.
bool control(std::string_view c) {
  const auto b = static_cast<unsigned char>(c[0]);
  return b < 0x20 || b == 0x7F ||
         (c.size() == 2 && b == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0);
}

// U+2028 and U+2029.
bool separator(std::string_view c) {
  return c == "\u2028" || c == "\u2029";
}

// Calls f with each character of the text, a truncated last one included.
template <typename F>
void each_char(std::string_view text, F f) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::min(char_length(static_cast<unsigned char>(text[i])), text.size() - i);
    f(text.substr(i, n));
    i += n;
  }
}

// Replaces [start, end) of s; a buffer that must grow is zeroed before it is freed.
void splice(std::string& s, size_t start, size_t end, std::string_view with) {
  const size_t size = s.size() - (end - start) + with.size();
  if (size <= s.capacity()) {
    s.replace(start, end - start, with);
    return;
  }
  std::string grown;
  grown.reserve(std::max(size, 2 * s.capacity()));
  grown.append(s, 0, start).append(with).append(s, end);
  zero_string(s);
  s = std::move(grown);
}

}  // namespace

void TextEdit::filter_single_line(std::string_view text, std::string& out) {
  each_char(text, [&](std::string_view c) {
    if (!control(c) && !separator(c)) out.append(c);
  });
}

std::string sanitize_text(std::string_view text, bool secure, LineMode mode) {
  std::string out;
  out.reserve(text.size());
  if (mode == LineMode::SingleLine || (secure && mode == LineMode::Unset)) {
    TextEdit::filter_single_line(text, out);
  } else if (secure) {
    bool after_cr = false;
    each_char(text, [&](std::string_view c) {
      const bool cr = c == "\r";
      if (cr) {
        out += '\n';
      } else if (c == "\n") {
        if (!after_cr) out += '\n';
      } else if (c == "\t" || (!control(c) && !separator(c))) {
        out.append(c);
      }
      after_cr = cr;
    });
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
  }
  return out;
}

bool has_insertable(std::string_view text, bool secure, LineMode mode) {
  const bool breaks = secure ? mode == LineMode::MultiLine : mode != LineMode::SingleLine;
  bool found = false;
  each_char(text, [&](std::string_view c) {
    found = found || !control(c) || (breaks && (c == "\t" || c == "\n" || c == "\r"));
  });
  return found;
}

void TextEdit::insert(std::string_view new_text) {
  const auto [s, e] = range();
  replace_range(s, e, new_text, false);
}

void TextEdit::replace_range(size_t start, size_t end, std::string_view new_text, bool coalesce) {
  if (hides_length() && !text.empty() && !edited) {
    start = 0;
    end = text.size();
  }
  start = floor_boundary(start);
  end = std::max(start, floor_boundary(end));
  if (secure) {
    std::string next;
    next.reserve(text.size() - (end - start) + new_text.size());
    next.append(text, 0, start).append(new_text).append(text, end);
    set_text(std::move(next));
    anchor = caret = start + new_text.size();
    edited = true;
    return;
  }
  sync_invariants();
  if (start == end) {
    if (const MarkRange* p = pill_holding(start)) start = end = p->end;
  } else {
    if (const MarkRange* p = pill_holding(start)) start = p->start;
    if (const MarkRange* p = pill_holding(end)) end = p->end;
  }
  if (!coalesce) break_history_group();
  const bool pill_in_range = std::any_of(marks.begin(), marks.end(), [&](const MarkRange& m) {
    return m.mark.kind == model::kPill && m.start < end && start < m.end;
  });
  if (std::string_view(text).substr(start, end - start) == new_text && !pending_marks &&
      !pill_in_range) {
    anchor = caret = start + new_text.size();
    clear_preedit();
    edited = true;
    return;
  }
  std::optional<history::Snapshot> before = snapshot_now();
  std::vector<model::Mark> new_marks;
  if (!new_text.empty()) {
    std::optional<PendingMarks> pending = std::move(pending_marks);
    pending_marks.reset();
    if (pending && pending->anchor == anchor && pending->caret == caret) {
      new_marks = std::move(pending->marks);
    } else if (start < end) {
      if (block_of(line_of_byte(start)).kind != kCodeBlock) new_marks = marks_at(start);
    } else {
      new_marks = typing_marks(start);
    }
  } else {
    pending_marks.reset();
  }
  apply_text_and_attr_replace(start, end, new_text, new_marks, std::nullopt, 0, false);
  record_change(std::move(before), coalesce);
}

void TextEdit::apply_text_and_attr_replace(size_t start, size_t end, std::string_view new_text,
                                           const std::vector<model::Mark>& new_marks,
                                           std::optional<uint8_t> kind, uint8_t level, bool join) {
  const size_t r_end = start + new_text.size();
  const bool plain = new_marks.empty() && marks.empty() && joined.empty() && !join &&
                     (!kind || *kind == kParagraph) &&
                     std::all_of(blocks.begin(), blocks.end(),
                                 [](const Block& b) { return b.kind == kParagraph; });
  if (plain) {
    const size_t removed = count_newlines(std::string_view(text).substr(start, end - start));
    const size_t added = count_newlines(new_text);
    splice(text, start, end, new_text);
    blocks.resize(std::max<size_t>(1, blocks.size() + added - std::min(removed, blocks.size())));
    anchor = caret = r_end;
    clear_preedit();
    edited = true;
    return;
  }

  const size_t paragraph_count = count_newlines(text) + 1;
  if (blocks.size() < paragraph_count) blocks.resize(paragraph_count);
  const size_t v = line_of_byte(start);
  const size_t w = v + count_newlines(std::string_view(text).substr(start, end - start));
  const size_t v_start = start == 0 ? 0 : text.rfind('\n', start - 1) + 1;
  const size_t v_end = std::min(text.find('\n', v_start), text.size());
  const size_t w_start = end == 0 ? 0 : text.rfind('\n', end - 1) + 1;
  const auto joined_has = [&](size_t p) {
    return std::binary_search(joined.begin(), joined.end(), uint32_t(p));
  };
  const bool takes_next = v < w && start == v_start && v_start >= v_end && end == w_start;
  const Block merged = takes_next ? block_of(w) : block_of(v);
  const bool merged_joined = takes_next ? joined_has(w) && v != 0 : joined_has(v);
  const size_t n = count_newlines(new_text);

  blocks.erase(blocks.begin() + std::ptrdiff_t(v + 1), blocks.begin() + std::ptrdiff_t(w + 1));
  blocks[v] = merged;
  const Block added = kind                        ? Block{*kind, level}
                      : merged.kind == kCodeBlock ? Block{kCodeBlock, 0}
                                                  : Block{};
  blocks.insert(blocks.begin() + std::ptrdiff_t(v + 1), n, added);

  std::vector<uint32_t> joins;
  for (uint32_t j : joined) {
    if (j < v) joins.push_back(j);
    if (j > w) joins.push_back(uint32_t(j + v + n - w));
  }
  if (v != 0 && merged_joined) joins.push_back(uint32_t(v));
  if (join) {
    for (size_t p = v + 1; p <= v + n; ++p)
      joins.push_back(uint32_t(p));
  }
  joined = std::move(joins);

  std::vector<MarkRange> kept;
  for (MarkRange& m : marks) {
    if (m.end <= start) {
      kept.push_back(std::move(m));
    } else if (m.start >= end) {
      kept.push_back(
          {std::move(m.mark), uint32_t(m.start + r_end - end), uint32_t(m.end + r_end - end)});
    } else if (m.mark.kind != model::kPill) {
      if (m.start < start) kept.push_back({m.mark, m.start, uint32_t(start)});
      if (m.end > end) kept.push_back({m.mark, uint32_t(r_end), uint32_t(m.end + r_end - end)});
    }
  }
  const size_t carried = kept.size();
  for (const model::Mark& m : new_marks) {
    if (m.kind == model::kPill) continue;
    if (new_text == "\n") {
      const bool continues =
          std::any_of(kept.begin(), kept.begin() + std::ptrdiff_t(carried),
                      [&](const MarkRange& k) { return k.mark == m && k.start >= r_end; });
      if (!continues) continue;
    }
    kept.push_back({m, uint32_t(start), uint32_t(r_end)});
  }
  marks = std::move(kept);

  splice(text, start, end, new_text);
  anchor = caret = r_end;
  clear_preedit();
  sync_invariants();
  edited = true;
}

}  // namespace quon::edit
