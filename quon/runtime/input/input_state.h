// The runtime's input records: the action queue and the press, click, modifier and touch
// state. The input code gives them their behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/runtime/input/input_time.h"

namespace quon::runtime::input {

// A queued input action: its tag (the position in the action enumeration), a key path and the
// small payload the turn itself reads.
struct Action {
  enum Tag : uint8_t {
    kHover = 1,            // runs the element's on_hover handler
    kHoverEnter = 2,       // the pointer entered the element's hover chain
    kHoverLeave = 3,       // the pointer left it
    kFocusByHover = 4,     // focuses the element and marks the focus as given by hover
    kClearHoverFocus = 5,  // the focus is no longer one given by hover
  };
  uint8_t tag = 0;
  std::string key;
  double time = 0;  // input time stamp, seconds
  // The one-byte payload: hovered (7), active (0), phase (24, 3 = the drag left), reason (23),
  // the notice answer (9, 10, 14), the route flag (25).
  uint8_t byte = 0;
  std::array<float, 2> point{};    // node-local pointer position (21)
  std::vector<std::string> paths;  // dropped files (24)
  std::string text;                // pasted text (30)

  static Action of(uint8_t tag, std::string key = {}, uint8_t byte = 0) {
    Action a;
    a.tag = tag;
    a.key = std::move(key);
    a.byte = byte;
    return a;
  }
  std::array<float, 4> rect{};  // x, y, width, height of a layout notice (14), points
};

struct ActionQueue {
  std::vector<Action> actions;
  // Stamps the action with the thread's current input time (0 outside a scope).
  void push(Action a) {
    a.time = time::current().value_or(0);
    actions.push_back(std::move(a));
  }
  // Moves the list to the front of the queue, keeping its order.
  void prepend(std::vector<Action> list) {
    list.insert(list.end(), std::make_move_iterator(actions.begin()),
                std::make_move_iterator(actions.end()));
    actions = std::move(list);
  }
  bool empty() const { return actions.empty(); }
};

struct InputClick {
  std::optional<std::string> press_key;
  bool handled = false;
  void clear() { *this = {}; }
};

struct PressClicks {
  uint32_t count = 0;
  double last_time = 0;
  void clear() { *this = {}; }
};

struct ModifierKeys {
  bool shift = false, control = false, alt = false, super = false, fn = false;
  bool pending = false;
};

struct Touch {
  std::vector<uint64_t> active;  // touch ids in progress
};

// Where the pointer is and what hover made of it in the latest frames.
struct PointerState {
  bool inside = false;  // over the window this frame
  float x = 0, y = 0;   // points, window coordinates
  bool pressed = false;
  bool dragging = false;
  bool hover_hold = false;  // hover changes wait while runtime motion runs
  uint8_t hover_held = 2;   // the latest hover decision with the pointer inside; bit 0: held
  std::optional<std::string> hover_key;  // whose on_hover action was queued last
  std::vector<std::string> hovered;      // the hover chain's keys, as last applied
};

struct PointerSample {
  float x = 0, y = 0;
};

struct InputState {
  input::ActionQueue actions;
  std::optional<std::string> focus;
  bool focus_visible = false;          // the focus was last moved by the keyboard
  bool hover_focus = false;            // the focus was given by hovering
  std::optional<size_t> focused_link;  // a link inside the focused text holds the focus
  std::unordered_map<std::string, edit::TextEdit> kept_inputs;
  std::vector<input::PointerSample> pointer_samples;
  input::PointerState pointer;
  input::Touch touch;
  input::InputClick input_click;
  input::PressClicks press_clicks;
  input::ModifierKeys modifier_keys;
  std::optional<std::unordered_map<std::string_view, double>> probes;
};

}  // namespace quon::runtime::input
