// The editing model's record: construction and copies, whole-text changes, the display string
// and its offset mappings, the selection setters, line and paragraph queries and word steps.
#include "quon/edit/text_edit.h"

#include <string.h>
#include <algorithm>

#include <cstring>

namespace quon::edit {

namespace {

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t code_points(std::string_view s) {
  return size_t(std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

void zero_preedit(std::optional<Preedit>& p) {
  if (p) zero_string(p->text);
  p.reset();
}

std::string bullets(size_t n) {
  std::string out;
  out.reserve(n * kBullet.size());
  for (size_t i = 0; i < n; ++i)
    out.append(kBullet);
  return out;
}

// Tab, line feed, form feed, carriage return and space; not vertical tab.
bool word_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

void zero_string(std::string& s) {
  explicit_bzero(s.data(), s.capacity());
  s.clear();
}

size_t count_newlines(std::string_view text) {
  // Eight bytes at a time: a byte of w ^ 0x0A.. is zero exactly where w holds a line feed, and
  // each such byte adds one to its lane of `lanes`, summed before a lane can pass 255.
  constexpr uint64_t kLf = 0x0A0A0A0A0A0A0A0AULL, kLow = 0x7F7F7F7F7F7F7F7FULL,
                     kOnes = 0x0101010101010101ULL, kPairs = 0x00FF00FF00FF00FFULL;
  const char* p = text.data();
  size_t n = text.size(), count = 0;
  while (n >= 8) {
    uint64_t lanes = 0;
    for (size_t words = 0; words < 255 && n >= 8; ++words, p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t x = w ^ kLf;
      lanes += (~(((x & kLow) + kLow) | x) >> 7) & kOnes;
    }
    const uint64_t pairs = (lanes & kPairs) + ((lanes >> 8) & kPairs);
    count += size_t((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (; n > 0; ++p, --n)
    count += *p == '\n';
  return count;
}

Preedit::~Preedit() {
  zero_string(text);
}

TextEdit::TextEdit() : history(std::make_shared<History>()) {}

TextEdit::TextEdit(std::string_view t)
    : text(t),
      blocks(count_newlines(t) + 1),
      history(std::make_shared<History>()),
      anchor(t.size()),
      caret(t.size()) {}

TextEdit TextEdit::from_parts(std::string t, std::vector<MarkRange> m, std::vector<Block> b) {
  TextEdit e;
  e.text = std::move(t);
  e.marks = std::move(m);
  e.blocks = std::move(b);
  for (Block& block : e.blocks) {
    if (block.is_list()) block.level = std::min(block.level, model::kMaxListLevel);
  }
  e.anchor = e.caret = e.text.size();
  e.rich = true;
  e.sync_invariants();
  return e;
}

TextEdit::TextEdit(const TextEdit& other) = default;

TextEdit& TextEdit::operator=(const TextEdit& other) {
  if (this == &other) return *this;
  TextEdit copy(other);
  *this = std::move(copy);
  return *this;
}

TextEdit::TextEdit(TextEdit&& other) noexcept = default;

TextEdit& TextEdit::operator=(TextEdit&& other) noexcept {
  if (this == &other) return *this;
  zero_string(text);
  zero_preedit(preedit);
  text = std::move(other.text);
  preedit = std::move(other.preedit);
  marks = std::move(other.marks);
  blocks = std::move(other.blocks);
  joined = std::move(other.joined);
  pending_marks = std::move(other.pending_marks);
  history = std::move(other.history);
  anchor = other.anchor;
  caret = other.caret;
  allowed_marks = other.allowed_marks;
  allowed_blocks = other.allowed_blocks;
  focused = other.focused;
  secure = other.secure;
  revealed = other.revealed;
  rich = other.rich;
  edited = other.edited;
  line_mode = other.line_mode;
  return *this;
}

TextEdit::~TextEdit() {
  zero_string(text);
  zero_preedit(preedit);
}

void TextEdit::set_text(std::string new_text) {
  zero_string(text);
  text = std::move(new_text);
  anchor = caret = text.size();
  marks.clear();
  blocks.clear();
  if (!secure) blocks.resize(count_newlines(text) + 1);
  joined.clear();
  pending_marks.reset();
  zero_preedit(preedit);
  edited = false;
  history = std::make_shared<History>();
}

void TextEdit::set_secure(bool on) {
  if (!on || secure) {
    secure = on;
    return;
  }
  secure = true;
  history = std::make_shared<History>();
  marks.clear();
  blocks.clear();
  joined.clear();
  pending_marks.reset();
  zero_preedit(preedit);
}

void TextEdit::conceal() {
  if (!secure) return;
  revealed = false;
  std::string mask = display().first;
  set_text(std::move(mask));
}

std::pair<std::string, std::optional<std::pair<uint32_t, uint32_t>>> TextEdit::display() const {
  if (masked()) {
    if (text.empty()) return {};
    return {bullets(hides_length() ? kLengthHidingBullets : code_points(text)), std::nullopt};
  }
  if (!preedit || secure) return {text, std::nullopt};
  const auto [s, e] = range();
  std::string out;
  out.reserve(text.size() - (e - s) + preedit->text.size());
  out.append(text, 0, s);
  out.append(preedit->text);
  out.append(text, e);
  return {std::move(out),
          std::pair<uint32_t, uint32_t>(uint32_t(s), uint32_t(s + preedit->text.size()))};
}

size_t TextEdit::model_index(size_t d) const {
  if (!masked()) return std::min(d, text.size());
  if (hides_length()) return text.size();
  size_t skip = d / kBullet.size(), i = 0;
  for (; i < text.size() && skip > 0; --skip) {
    ++i;
    while (i < text.size() && continuation(text[i]))
      ++i;
  }
  return i;
}

size_t TextEdit::display_index(size_t m) const {
  const size_t at = std::min(m, text.size());
  if (!masked()) return at;
  if (hides_length()) return text.empty() ? 0 : kLengthHidingBullets * kBullet.size();
  return kBullet.size() * code_points(std::string_view(text).substr(0, at));
}

std::pair<size_t, size_t> TextEdit::display_selection_range(size_t a, size_t b) const {
  if (hides_length()) {
    if (a == b || text.empty()) return {0, 0};
    return {0, kLengthHidingBullets * kBullet.size()};
  }
  return {display_index(a), display_index(b)};
}

size_t TextEdit::floor_boundary(size_t offset) const {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && continuation(text[offset]))
    --offset;
  return offset;
}

std::pair<size_t, size_t> TextEdit::range() const {
  return {floor_boundary(std::min(anchor, caret)), floor_boundary(std::max(anchor, caret))};
}

std::string_view TextEdit::selected() const {
  const auto [s, e] = range();
  return std::string_view(text).substr(s, e - s);
}

void TextEdit::set_selection(size_t new_anchor, size_t new_caret) {
  anchor = floor_boundary(new_anchor);
  caret = floor_boundary(new_caret);
  snap_to_pills();
  pending_marks.reset();
}

void TextEdit::set_caret(size_t offset) {
  anchor = caret = floor_boundary(offset);
  snap_to_pills();
  pending_marks.reset();
}

const MarkRange* TextEdit::pill_holding(size_t offset) const {
  for (const MarkRange& m : marks) {
    if (m.mark.kind == model::kPill && m.start < offset && offset < m.end) return &m;
  }
  return nullptr;
}

void TextEdit::snap_to_pills() {
  if (anchor == caret) {
    if (const MarkRange* p = pill_holding(caret))
      anchor = caret = caret - p->start < p->end - caret ? p->start : p->end;
    return;
  }
  const bool forward = anchor < caret;
  if (const MarkRange* p = pill_holding(anchor)) anchor = forward ? p->start : p->end;
  if (const MarkRange* p = pill_holding(caret)) caret = forward ? p->end : p->start;
}

void TextEdit::clear_preedit() {
  zero_preedit(preedit);
}

std::pair<size_t, size_t> TextEdit::line_range(size_t line) const {
  size_t start = 0;
  for (size_t n = 0; n < line; ++n) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string::npos) return {text.size(), text.size()};
    start = lf + 1;
  }
  const size_t lf = text.find('\n', start);
  return {start, lf == std::string::npos ? text.size() : lf};
}

size_t TextEdit::line_of_byte(size_t offset) const {
  return count_newlines(std::string_view(text).substr(0, std::min(offset, text.size())));
}

Block TextEdit::block_of(size_t paragraph) const {
  return paragraph < blocks.size() ? blocks[paragraph] : Block{};
}

std::vector<model::ParagraphInfo> TextEdit::paragraphs() const {
  std::vector<model::ParagraphInfo> out;
  size_t start = 0;
  for (size_t index = 0;; ++index) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf;
    out.push_back({index, start, end, block_of(index),
                   std::binary_search(joined.begin(), joined.end(), uint32_t(index))});
    if (lf == std::string::npos) return out;
    start = lf + 1;
  }
}

std::pair<size_t, size_t> TextEdit::selected_paragraphs() const {
  const auto [s, e] = range();
  const size_t first = line_of_byte(s);
  const size_t last = s < e && text[e - 1] == '\n' ? line_of_byte(e - 1) : line_of_byte(e);
  return {first, std::max(first, last)};
}

size_t TextEdit::next_word_end(size_t o) const {
  const size_t n = text.size();
  if (masked()) return n;
  size_t p = std::min(o, n);
  const auto pill_at = [&](size_t at, bool starting) -> const MarkRange* {
    for (const MarkRange& m : marks) {
      if (m.mark.kind != model::kPill) continue;
      if (starting ? m.start == at : (m.start <= at && at < m.end)) return &m;
    }
    return nullptr;
  };
  for (;;) {
    if (const MarkRange* pill = pill_at(p, false)) return pill->end;
    if (p == n) return n;
    if (!word_space(text[p])) break;
    ++p;
  }
  do
    p = next_grapheme(text, p);
  while (p < n && !word_space(text[p]) && !pill_at(p, true));
  return p;
}

size_t TextEdit::prev_word_start(size_t o) const {
  if (masked()) return 0;
  size_t i = std::min(o, text.size());
  const auto pill_at = [&](size_t at, bool ending) -> const MarkRange* {
    for (const MarkRange& m : marks) {
      if (m.mark.kind != model::kPill) continue;
      if (ending ? m.end == at : (m.start < at && at <= m.end)) return &m;
    }
    return nullptr;
  };
  for (;;) {
    if (const MarkRange* pill = pill_at(i, false)) return pill->start;
    if (i == 0) return 0;
    if (!word_space(text[i - 1])) break;
    --i;
  }
  do
    i = prev_grapheme(text, i).value_or(0);
  while (i > 0 && !word_space(text[i - 1]) && !pill_at(i, true));
  return i;
}

}  // namespace quon::edit
