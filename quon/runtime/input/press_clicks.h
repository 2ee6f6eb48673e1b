// Click counting: repeated presses on one element and spot make double and triple presses.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quon/edit/text_edit.h"
#include "quon/text/text_layout.h"

namespace quon::runtime::input {

// How far (points, each axis) a press may land from the last one and still count on.
inline constexpr float kClickSlop = 4.0f;

// Presses on selectable text and ordinary elements; the count is not capped.
struct PressClicks {
  std::optional<std::string> key;
  double time = 0;
  float x = 0, y = 0;
  uint32_t count = 0;

  // The count of this press: one more than the last when it was on the same key, within the
  // interval (seconds) and the slop; otherwise 1. The press becomes the last one.
  uint32_t press(std::string_view key, double now, float x, float y, double interval);
  void clear() { key.reset(); }
};

// What a recorded text-input press does when InputPress runs.
enum class ClickStep : uint8_t { Place = 0, Extend = 1, Drag = 2, Nothing = 3 };

// The unit a press in a text input selects by.
enum class Granularity : uint8_t { Characters = 0, Words = 1, Lines = 2 };

// Presses inside text inputs: counted up to 3, and queued as steps for InputPress.
struct InputClick {
  struct Step {
    std::optional<std::string> key;
    ClickStep step = ClickStep::Place;
    uint8_t unit = 1;  // the click count
  };
  struct LastClick {
    std::string key;
    double time = 0;
    float x = 0, y = 0;
    uint8_t count = 0;
  };

  std::deque<Step> steps;
  std::optional<LastClick> last;
  std::optional<std::string> drag_key;
  std::pair<uint32_t, uint32_t> anchor_unit{};
  Granularity granularity = Granularity::Characters;
  bool pressed = false;

  // Counts a press in the input with the key and records it: a Shift-press (`extend`) counts 1
  // and forgets the last click. The step is queued with the count as its unit.
  uint8_t press(const std::string& key, double now, float x, float y, double interval, bool extend,
                ClickStep step);
  void clear();
  void drop_drag();
  // Whether a press in a text input was in progress.
  bool end_press();
  void clear_last() { last.reset(); }
  void on_focus_change(const std::optional<std::string>& focused);
};

namespace input_click {

// The caret and the end of the cluster under a point (x, y local to the text, points) as model
// byte offsets of the editor's text, through its concealed display when it has one.
std::pair<size_t, size_t> hit(const edit::TextEdit& editor, const text::TextLayout& layout,
                              bool single_line, float x, float y, float scale);

// The unit (start, end) that a press selects: the caret itself for characters, moved out of a
// pill; the word or line around the hit, pills kept whole; the whole text where the field
// cannot show finer units.
std::pair<size_t, size_t> unit_at(const edit::TextEdit& editor, size_t caret, size_t hit,
                                  Granularity granularity);

}  // namespace input_click

}  // namespace quon::runtime::input
