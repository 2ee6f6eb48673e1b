// The text constructors and the text builders.
#include "quon/element/text_builders.h"

#include <algorithm>

#include "quon/element/text_spec.h"

namespace quon::element {

El El::font(const text::Font& f) && {
  if (!text) return std::move(*this);
  text_mut().font = f;
  if (input) sync_input_rich();
  return std::move(*this);
}

El El::wrap() && {
  if (text) text_mut().wrap = true;
  return std::move(*this);
}

El El::truncate() && {
  return std::move(*this).truncate_with(kTruncateEnd);
}

El El::truncate_with(uint8_t place) && {
  if (input || !text) return std::move(*this);
  TextSpec& t = text_mut();
  t.wrap = false;
  t.input_secure = 0;
  t.layout_word = 0;
  t.truncate = true;
  t.truncate_fade = false;
  t.truncate_at = place;
  t.max_lines = 0;
  return std::move(*this).shrink();
}

El El::single_line() && {
  if (!input) return std::move(*this);
  input->single_line = 1;
  input->edit.line_mode = edit::LineMode::SingleLine;
  if (!text) return std::move(*this);
  TextSpec& t = text_mut();
  t.wrap = false;
  t.input_secure = 0;
  if (input->edit.masked()) t.replace_content(input->edit.display().first);
  return std::move(*this);
}

El El::max_lines(uint32_t lines) && {
  if (!text) return std::move(*this);
  TextSpec& t = text_mut();
  t.max_lines = lines;
  if (lines > 0) {
    t.wrap = true;
    t.truncate = false;
    t.truncate_fade = false;
  }
  return std::move(*this);
}

El El::mark(std::string_view name, uint32_t start, uint32_t end) && {
  if (!text) return std::move(*this);
  TextSpec& t = text_mut();
  const auto size = uint32_t(t.content.size());
  start = std::min(start, size);
  t.marks.push_back({std::string(name), {start, std::clamp(end, start, size)}});
  return std::move(*this);
}

namespace el {

El text(std::string&& s) {
  El e;
  e.role = role::kText;
  e.text = Rc<TextSpec>::make(std::move(s));
  return e;
}

El text(std::string_view s) {
  return text(std::string(s));
}

El text(const char* s) {
  return text(std::string(s));
}

El text_input(const edit::TextEdit& source, const text::Font& font) {
  edit::TextEdit copy = source;
  copy.line_mode = edit::LineMode::MultiLine;
  copy.sync_invariants();
  El e = text(copy.display().first).font(font);
  e.role = role::kTextbox;
  TextSpec& t = e.text_mut();
  t.wrap = true;
  t.concealed = copy.secure;
  t.input_secure = copy.secure ? 1 : 0;
  e.input = std::make_unique<InputSpec>();
  e.input->edit = std::move(copy);
  e.sync_input_pills();
  e.sync_input_rich();
  return e;
}

}  // namespace el
}  // namespace quon::element
