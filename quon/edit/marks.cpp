// Marks and blocks: the mark list's normal form, the edit's invariants, the marks in force at
// the selection, and the keyboard's mark, block and list-level operations.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quon/edit/text_edit.h"

namespace quon::edit {

namespace {

using model::Mark;

bool by_position(const MarkRange& a, const MarkRange& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Sorts by position and merges each mark into the open run of its group when it starts at or
// before that run's end; the group is the link target, or one group for the plain kinds.
void merge_runs(std::vector<MarkRange>& list, bool by_target) {
  std::stable_sort(list.begin(), list.end(), by_position);
  std::vector<MarkRange> out;
  std::unordered_map<std::string_view, size_t> open;  // target -> its run; views into `list`
  size_t last = 0;
  for (const MarkRange& m : list) {
    size_t* run = nullptr;
    if (!by_target) {
      run = out.empty() ? nullptr : &last;
    } else if (const auto it = open.find(m.mark.value); it != open.end()) {
      run = &it->second;
    }
    if (run && m.start <= out[*run].end) {
      out[*run].end = std::max(out[*run].end, m.end);
      continue;
    }
    (by_target ? open[m.mark.value] : last) = out.size();
    out.push_back(m);
  }
  list = std::move(out);
}

// Each link cuts what it covers out of the links placed before it, so the later link wins.
void resolve_link_overlaps(std::vector<MarkRange>& links) {
  std::vector<MarkRange> sorted = links;
  std::stable_sort(sorted.begin(), sorted.end(), by_position);
  bool overlap = false;
  for (size_t i = 1; i < sorted.size(); ++i)
    overlap = overlap || sorted[i].start < sorted[i - 1].end;
  if (!overlap) return;
  std::vector<MarkRange> placed;
  for (MarkRange& link : links) {
    std::vector<MarkRange> kept;
    for (MarkRange& p : placed) {
      if (p.end <= link.start || link.end <= p.start) {
        kept.push_back(std::move(p));
        continue;
      }
      if (p.start < link.start) kept.push_back({p.mark, p.start, link.start});
      if (link.end < p.end) kept.push_back({p.mark, link.end, p.end});
    }
    kept.push_back(std::move(link));
    placed = std::move(kept);
  }
  links = std::move(placed);
}

}  // namespace

bool TextEdit::mark_allowed(uint8_t kind) const {
  return !allowed_marks || (kind < 16 && (*allowed_marks >> kind & 1) != 0);
}

void TextEdit::normalize_marks() {
  std::erase_if(marks, [&](const MarkRange& m) { return !mark_allowed(m.mark.kind); });
  if (marks.empty()) return;
  for (MarkRange& m : marks) {
    m.start = uint32_t(floor_boundary(m.start));
    m.end = uint32_t(floor_boundary(m.end));
  }
  std::erase_if(marks, [](const MarkRange& m) { return m.start >= m.end; });

  std::vector<std::pair<size_t, size_t>> code;
  const auto is_code = [](const Block& b) { return b.kind == kCodeBlock; };
  if (std::any_of(blocks.begin(), blocks.end(), is_code)) {
    for (const model::ParagraphInfo& p : paragraphs()) {
      if (is_code(p.block)) code.emplace_back(p.start, std::min(p.end + 1, text.size()));
    }
  }
  if (!code.empty()) {
    std::vector<MarkRange> cut;
    for (MarkRange& m : marks) {
      size_t start = m.start;
      // The code ranges ascend and do not overlap: only those from the first ending after the
      // mark's start can cut it.
      auto c = std::upper_bound(code.begin(), code.end(), start,
                                [](size_t at, const auto& range) { return at < range.second; });
      for (; c != code.end() && c->first < m.end; ++c) {
        if (start < c->first) cut.push_back({m.mark, uint32_t(start), uint32_t(c->first)});
        start = c->second;
      }
      if (start < m.end) cut.push_back({std::move(m.mark), uint32_t(start), m.end});
    }
    marks = std::move(cut);
  }

  std::array<std::vector<MarkRange>, model::kMarkKinds> by_kind;
  for (MarkRange& m : marks) {
    if (m.start < m.end && m.mark.kind < model::kMarkKinds)
      by_kind[m.mark.kind].push_back(std::move(m));
  }
  for (uint8_t k = model::kBold; k <= model::kCode; ++k)
    merge_runs(by_kind[k], false);
  std::vector<MarkRange>& links = by_kind[model::kLinkMark];
  resolve_link_overlaps(links);
  merge_runs(links, true);
  std::vector<MarkRange>& pills = by_kind[model::kPill];
  std::stable_sort(pills.begin(), pills.end(), by_position);
  std::vector<MarkRange> kept_pills;
  for (MarkRange& p : pills) {
    const bool clear = kept_pills.empty() || p.start >= kept_pills.back().end;
    if (clear && std::string_view(text).substr(p.start, p.end - p.start).find('\n') ==
                     std::string_view::npos)
      kept_pills.push_back(std::move(p));
  }
  pills = std::move(kept_pills);

  marks.clear();
  for (std::vector<MarkRange>& list : by_kind)
    std::move(list.begin(), list.end(), std::back_inserter(marks));
  std::stable_sort(marks.begin(), marks.end(), [](const MarkRange& a, const MarkRange& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.mark.kind < b.mark.kind;
  });
}

void TextEdit::sync_invariants() {
  anchor = floor_boundary(anchor);
  caret = floor_boundary(caret);
  if (secure) {
    marks.clear();
    blocks.clear();
    joined.clear();
    pending_marks.reset();
    return;
  }
  const size_t count = count_newlines(text) + 1;
  blocks.resize(count);
  if (allowed_blocks) {
    for (Block& b : blocks) {
      if (b.kind >= 8 || (*allowed_blocks >> b.kind & 1) == 0) b.kind = kParagraph;
    }
  }
  std::sort(joined.begin(), joined.end());
  joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
  std::erase_if(joined, [&](uint32_t p) { return p == 0 || p >= count; });
  normalize_marks();
  snap_to_pills();
  if (pending_marks) {
    const bool here = pending_marks->anchor == anchor && pending_marks->caret == caret &&
                      block_of(line_of_byte(anchor)).kind != kCodeBlock;
    if (!here) {
      pending_marks.reset();
    } else {
      std::erase_if(pending_marks->marks, [&](const Mark& m) { return !mark_allowed(m.kind); });
    }
  }
}

std::vector<Mark> TextEdit::typing_marks(size_t o) const {
  if (marks.empty()) return {};
  const size_t line = line_of_byte(o);
  if (block_of(line).kind == kCodeBlock) return {};
  if (o == 0 || text[o - 1] == '\n') return {};
  std::vector<Mark> out;
  for (const MarkRange& m : marks) {
    if (m.mark.kind == model::kPill || !(m.start < o && o <= m.end)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const Mark& t) { return t.kind == m.mark.kind; }))
      continue;
    out.push_back(m.mark);
  }
  return out;
}

std::vector<Mark> TextEdit::active_marks() const {
  const auto [s, e] = range();
  if (s == e) {
    if (block_of(line_of_byte(s)).kind == kCodeBlock) return {};
    if (pending_marks && pending_marks->anchor == anchor && pending_marks->caret == caret)
      return pending_marks->marks;
    return typing_marks(s);
  }
  std::vector<Mark> out;
  for (const MarkRange& m : marks) {
    if (!(m.start <= s && m.end >= e)) continue;
    const bool payload = m.mark.kind == model::kLinkMark || m.mark.kind == model::kPill;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Mark& t) {
      return payload ? t == m.mark : t.kind == m.mark.kind;
    });
    if (!seen) out.push_back(m.mark);
  }
  return out;
}

std::vector<const MarkRange*> TextEdit::marks_in_range(size_t a, size_t b) const {
  std::vector<const MarkRange*> out;
  for (const MarkRange& m : marks) {
    if (m.mark.kind != model::kPill && m.start < b && a < m.end) out.push_back(&m);
  }
  return out;
}

std::vector<Mark> TextEdit::marks_at(size_t offset) const {
  std::vector<Mark> out;
  for (const MarkRange& m : marks) {
    if (m.start <= offset && offset < m.end) out.push_back(m.mark);
  }
  return out;
}

void TextEdit::pend_mark(Mark m, bool toggle) {
  if (m.kind == model::kPill || block_of(line_of_byte(caret)).kind == kCodeBlock) return;
  std::vector<Mark> next = active_marks();
  const auto same =
      std::find_if(next.begin(), next.end(), [&](const Mark& t) { return t.kind == m.kind; });
  if (same == next.end()) {
    next.push_back(std::move(m));
  } else if (!toggle ||
             (m.kind == model::kLinkMark && !m.value.empty() && same->value != m.value)) {
    *same = std::move(m);
  } else {
    next.erase(same);
  }
  pending_marks = PendingMarks{anchor, caret, std::move(next)};
}

void TextEdit::toggle_mark(Mark m) {
  if (secure || !mark_allowed(m.kind)) return;
  sync_invariants();
  const auto [s, e] = range();
  if (s == e) {
    pend_mark(std::move(m), true);
    return;
  }
  const bool covered = std::any_of(marks.begin(), marks.end(), [&](const MarkRange& r) {
    if (r.mark.kind != m.kind || r.start > s || r.end < e) return false;
    if (m.kind == model::kPill || (m.kind == model::kLinkMark && !m.value.empty()))
      return r.mark.value == m.value;
    return true;
  });
  if (covered) {
    remove_mark(m);
  } else {
    set_mark(std::move(m));
  }
}

void TextEdit::set_mark(Mark m) {
  if (secure || !mark_allowed(m.kind)) return;
  sync_invariants();
  const auto [s, e] = range();
  if (s == e) {
    pend_mark(std::move(m), false);
    return;
  }
  break_history_group();
  std::optional<history::Snapshot> before = snapshot_now();
  if (m.kind == model::kPill) {
    std::erase_if(marks, [&](const MarkRange& r) {
      return r.mark.kind == model::kPill && r.start < e && s < r.end;
    });
  }
  marks.push_back({std::move(m), uint32_t(s), uint32_t(e)});
  pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

void TextEdit::remove_mark(const Mark& m) {
  if (secure) return;
  sync_invariants();
  const auto [s, e] = range();
  if (s == e) {
    std::vector<Mark> next = active_marks();
    std::erase_if(next, [&](const Mark& t) { return t.kind == m.kind; });
    pending_marks = PendingMarks{anchor, caret, std::move(next)};
    return;
  }
  break_history_group();
  std::optional<history::Snapshot> before = snapshot_now();
  std::vector<MarkRange> kept;
  for (MarkRange& r : marks) {
    if (r.mark.kind != m.kind || !(r.start < e && s < r.end)) {
      kept.push_back(std::move(r));
      continue;
    }
    if (r.mark.kind == model::kPill) continue;
    if (r.start < s) kept.push_back({r.mark, r.start, uint32_t(s)});
    if (e < r.end) kept.push_back({r.mark, uint32_t(e), r.end});
  }
  marks = std::move(kept);
  pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

Block TextEdit::active_block() const {
  return block_of(selected_paragraphs().first);
}

void TextEdit::set_block(uint8_t kind, uint8_t level) {
  if (secure || line_mode == LineMode::SingleLine) return;
  if (allowed_blocks && (kind >= 8 || (*allowed_blocks >> kind & 1) == 0)) return;
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> before = snapshot_now();
  const Block block{kind, Block{kind, 0}.is_list() ? std::min(level, model::kMaxListLevel) : level};
  const auto [first, last] = selected_paragraphs();
  for (size_t p = first; p <= last && p < blocks.size(); ++p)
    blocks[p] = block;
  if (kind == kCodeBlock) pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

namespace {

bool change_list_levels(TextEdit& e, int step) {
  if (e.secure || e.line_mode == LineMode::SingleLine) return false;
  e.sync_invariants();
  if (!e.selection_in_list()) return false;
  e.break_history_group();
  std::optional<history::Snapshot> before = e.snapshot_now();
  const auto [first, last] = e.selected_paragraphs();
  for (size_t p = first; p <= last && p < e.blocks.size(); ++p) {
    Block& b = e.blocks[p];
    if (!b.is_list()) continue;
    if (step > 0) b.level = std::min<uint8_t>(b.level + 1, model::kMaxListLevel);
    if (step < 0 && b.level > 0) --b.level;
  }
  e.record_change(std::move(before), false);
  return true;
}

}  // namespace

bool TextEdit::indent_list() {
  return change_list_levels(*this, 1);
}

bool TextEdit::outdent_list() {
  return change_list_levels(*this, -1);
}

bool TextEdit::selection_in_list() const {
  const auto [first, last] = selected_paragraphs();
  for (size_t p = first; p <= last; ++p) {
    if (block_of(p).is_list()) return true;
  }
  return false;
}

std::optional<uint8_t> TextEdit::format_chord(const KeyEvent& event) const {
  if (!event.is(Key::Kind::Command) || event.modifiers.shift || event.modifiers.alt) return {};
  if (!rich || secure) return {};
  const char32_t c = event.key.character;
  const std::optional<uint8_t> kind = c == U'b'   ? std::optional<uint8_t>(model::kBold)
                                      : c == U'i' ? std::optional<uint8_t>(model::kItalic)
                                      : c == U'u' ? std::optional<uint8_t>(model::kUnderline)
                                                  : std::nullopt;
  if (!kind || !mark_allowed(*kind)) return {};
  return kind;
}

}  // namespace quon::edit
