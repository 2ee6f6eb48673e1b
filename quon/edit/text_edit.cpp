// The editing model's value semantics, display string and invariants.
#include "quon/edit/text_edit.h"

#include <algorithm>
#include <cmath>

namespace quon::edit {

namespace {

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t code_points(std::string_view s) {
  return size_t(std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

size_t paragraph_count(std::string_view s) {
  return size_t(std::count(s.begin(), s.end(), '\n')) + 1;
}

void zero_preedit(std::optional<Preedit>& p) {
  if (p) zero_string(p->text);
  p.reset();
}

}  // namespace

float Block::indent_pt(float font_size) const {
  if (kind == kParagraph) return 0;
  if (kind <= kNumberedItem)
    return std::max(std::round(1.45f * font_size), 18.0f) * float(std::min<uint8_t>(level, 3) + 1);
  if (kind == kQuote) return std::max(std::round(1.1f * font_size), 14.0f);
  return std::max(std::round(0.75f * font_size), 10.0f);
}

void zero_string(std::string& s) {
  volatile char* bytes = s.data();
  for (size_t i = 0; i < s.capacity(); ++i)
    bytes[i] = 0;
  s.clear();
}

TextEdit::TextEdit(std::string_view t)
    : text(t),
      blocks(paragraph_count(t)),
      anchor(t.size()),
      caret(t.size()),
      line_mode(LineMode::MultiLine) {}

TextEdit::TextEdit(const TextEdit& other) = default;

TextEdit& TextEdit::operator=(const TextEdit& other) {
  if (this == &other) return *this;
  zero_string(text);
  zero_preedit(preedit);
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
  anchor = other.anchor;
  caret = other.caret;
  focused = other.focused;
  secure = other.secure;
  revealed = other.revealed;
  rich = other.rich;
  edited = other.edited;
  line_mode = other.line_mode;
  history = std::move(other.history);
  return *this;
}

TextEdit::~TextEdit() {
  zero_string(text);
  zero_preedit(preedit);
}

size_t TextEdit::floor_boundary(size_t offset) const {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && continuation(text[offset]))
    --offset;
  return offset;
}

size_t TextEdit::line_of_byte(size_t offset) const {
  const auto end = text.begin() + std::ptrdiff_t(std::min(offset, text.size()));
  return size_t(std::count(text.begin(), end, '\n'));
}

void TextEdit::clear_preedit() {
  zero_preedit(preedit);
}

void TextEdit::conceal() {
  if (secure) revealed = false;
}

std::pair<size_t, size_t> TextEdit::range() const {
  return {floor_boundary(std::min(anchor, caret)), floor_boundary(std::max(anchor, caret))};
}

std::pair<std::string, std::optional<std::pair<uint32_t, uint32_t>>> TextEdit::display() const {
  if (masked()) {
    if (text.empty()) return {};
    const size_t n = line_mode == LineMode::MultiLine ? kLengthHidingBullets : code_points(text);
    std::string out;
    out.reserve(n * kBullet.size());
    for (size_t i = 0; i < n; ++i)
      out.append(kBullet);
    return {std::move(out), std::nullopt};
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

std::vector<model::Mark> TextEdit::active_marks() const {
  const size_t c = floor_boundary(caret);
  const size_t line = line_of_byte(c);
  if (line < blocks.size() && blocks[line].kind == kCodeBlock) return {};
  if (pending_marks && pending_marks->anchor == anchor && pending_marks->caret == caret)
    return pending_marks->marks;
  std::vector<model::Mark> out;
  for (const MarkRange& m : marks) {
    if (m.start < c && c <= m.end) out.push_back(m.mark);
  }
  return out;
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
  blocks.resize(paragraph_count(text));
  std::erase_if(joined, [&](uint32_t p) { return p == 0 || p >= blocks.size(); });
  std::sort(joined.begin(), joined.end());
  joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
}

}  // namespace quon::edit
