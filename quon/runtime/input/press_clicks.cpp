// Counting presses, and where a press lands in a text input's model text.
#include "quon/runtime/input/press_clicks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quon/runtime/selection/selectable.h"
#include "quon/text/cursor.h"

namespace quon::runtime::input {

namespace {

// Comparisons with NaN fail, so a NaN anywhere starts a new count.
bool continues(double last_time, float last_x, float last_y, double now, float x, float y,
               double interval) {
  return now - last_time <= interval && std::fabs(x - last_x) <= kClickSlop &&
         std::fabs(y - last_y) <= kClickSlop;
}

void drop_drag_steps(std::deque<InputClick::Step>& steps) {
  for (InputClick::Step& s : steps)
    if (s.step == ClickStep::Drag) s.step = ClickStep::Nothing;
}

bool char_boundary(std::string_view text, size_t at) {
  return at >= text.size() || (uint8_t(text[at]) & 0xC0) != 0x80;
}

// A concealed field of the multi-line kind shows a fixed row of bullets, whatever its length.
bool hides_length(const edit::TextEdit& e) {
  return e.masked() && e.line_mode == edit::LineMode::MultiLine;
}

// A display offset mapped to the model text: itself, the end of a length-hiding row, or the
// character under one 3-byte bullet per character.
size_t model_offset(const edit::TextEdit& e, size_t display) {
  const size_t length = e.text.size();
  if (!e.masked()) return std::min(display, length);
  if (hides_length(e)) return length;
  size_t chars = display / edit::kBullet.size();
  for (size_t at = 0; at < length; ++at) {
    if (!char_boundary(e.text, at)) continue;
    if (chars-- == 0) return at;
  }
  return length;
}

using Span = std::pair<size_t, size_t>;

// The pill marks that act as single characters: non-empty, inside the text, on character
// boundaries and within one line.
std::vector<Span> atomic_spans(const edit::TextEdit& e) {
  std::vector<Span> spans;
  const std::string_view text = e.text;
  for (const edit::MarkRange& m : e.marks) {
    const size_t s = m.start, end = m.end;
    if (m.mark.kind != edit::model::kPill || !(s < end) || end > text.size()) continue;
    if (!char_boundary(text, s) || !char_boundary(text, end)) continue;
    if (text.substr(s, end - s).find('\n') != std::string_view::npos) continue;
    spans.emplace_back(s, end);
  }
  return spans;
}

}  // namespace

uint32_t PressClicks::press(std::string_view k, double now, float px, float py, double interval) {
  const bool again = key && *key == k && continues(time, x, y, now, px, py, interval);
  count = again ? count + 1 : 1;
  key = std::string(k);
  time = now;
  x = px;
  y = py;
  return count;
}

uint8_t InputClick::press(const std::string& key, double now, float x, float y, double interval,
                          bool extend, ClickStep step) {
  uint8_t count = 1;
  if (extend) {
    last.reset();
  } else if (last && last->key == key &&
             continues(last->time, last->x, last->y, now, x, y, interval)) {
    count = uint8_t(std::min(last->count + 1, 3));
  }
  last = LastClick{key, now, x, y, count};
  drag_key = key;
  pressed = true;
  steps.push_back({key, step, count});
  return count;
}

void InputClick::clear() {
  last.reset();
  pressed = false;
  drop_drag();
}

void InputClick::drop_drag() {
  drag_key.reset();
  drop_drag_steps(steps);
}

bool InputClick::end_press() {
  drag_key.reset();
  return std::exchange(pressed, false);
}

void InputClick::on_focus_change(const std::optional<std::string>& focused) {
  if (last && (!focused || last->key != *focused)) last.reset();
  if (drag_key != focused) drop_drag();
}

namespace input_click {

std::pair<size_t, size_t> hit(const edit::TextEdit& editor, const text::TextLayout& layout,
                              bool single_line, float x, float y, float scale) {
  y *= scale;
  if (x < 0 || single_line)
    y = std::clamp(y, 0.0f, std::max(layout.height - 0.001f, 0.0f));
  else if (y < 0)
    y = 0;
  const text::cursor::Hit at = text::cursor::cursor_from_point(layout, x * scale, y);
  const size_t caret = model_offset(editor, at.index);
  // On the first glyph the unit is the one the text starts with, not the one it ends with.
  if (at.on_glyph && at.index == 0) return {caret, caret};
  if (!at.on_glyph) return {caret, editor.masked() ? caret : editor.text.size()};
  const std::optional<text::cursor::Cluster> cluster =
      text::cursor::cluster_before(layout, at.index);
  if (!cluster || cluster->inline_box) return {caret, caret};
  return {caret, model_offset(editor, cluster->end)};
}

std::pair<size_t, size_t> unit_at(const edit::TextEdit& editor, size_t caret, size_t hit,
                                  Granularity granularity) {
  const std::vector<Span> spans = atomic_spans(editor);
  if (granularity == Granularity::Characters) {
    for (const auto& [s, e] : spans) {
      if (!(s < caret && caret < e)) continue;
      caret = caret - s < e - caret ? s : e;
      break;
    }
    return {caret, caret};
  }
  const size_t length = editor.text.size();
  const bool lines = granularity == Granularity::Lines;
  if (editor.secure || (lines && editor.line_mode == edit::LineMode::SingleLine))
    return {0, length};
  Span r;
  const auto holder = std::find_if(spans.begin(), spans.end(),
                                   [&](const Span& p) { return p.first <= hit && hit < p.second; });
  if (holder != spans.end() && !lines) {
    r = *holder;
  } else {
    r = selection::selectable::unit_at(editor.text, std::min(hit, length), lines ? 2 : 1);
    // A field's line is selected without the line break that ends it.
    if (lines && r.second > r.first && editor.text[r.second - 1] == '\n') --r.second;
    if (holder != spans.end())
      r = {std::min(r.first, holder->first), std::max(r.second, holder->second)};
  }
  for (const auto& [s, e] : spans) {
    if (s < r.first && r.first < e) r.first = s;
    if (s < r.second && r.second <= e) r.second = e;
  }
  return r;
}

}  // namespace input_click

}  // namespace quon::runtime::input
