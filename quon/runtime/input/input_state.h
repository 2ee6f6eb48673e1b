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

// The kinds of queued input actions. A kind's value is its tag: its position in the action
// enumeration, which the turn and the queue helpers test.
enum class ActionKind : uint8_t {
  WindowFocus,       // byte: active
  KeyInput,          // key; byte: the form of the key-state word (KeyState)
  Focus,             // key
  FocusFollow,       // key: where focus follows the pointer; none: it no longer does
  Dismiss,           // key
  PointerMove,       // key; pointer event
  Hover,             // key: runs the element's on_hover handler
  HoverChange,       // key; byte: hovered
  SelectionChanged,  // key; the new selection
  ScrollAtEnd,       // key; byte: at the end
  ScrollNearEnd,     // key; byte: far from the end
  VisibleRange,      // key; the row range of a virtual list
  LayoutTx,          // key; rect
  Layout,            // key; rect
  DrawnLayoutTx,     // key; rect; byte: the notice's flag
  Press,             // key; the button
  DoublePress,       // key; the button
  Link,              // key; the link index
  LinkSecondary,     // key; the link index and a point
  SecondaryPress,    // key; pointer event
  DragMove,          // key; the button and the drag
  DragRepeat,        // key; point: a held press repeats the last drag step
  DragStart,         // key
  DragEnd,           // key; byte: the outcome (DragOutcome)
  FileDrag,          // byte: the kind (FileDragKind); point; paths
  KeyDown,           // key event; byte: the route flag
  KeyUp,             // key event
  Wheel,             // candidate keys; deltas, phase and modifiers
  Gesture,           // candidate keys; magnify, rotate or smart magnify
  TextInput,         // the input method's event for the focused input
  PasteContent,      // key: the field, or none for the window's paste handler; text
  Answer,            // key: the id of the clipboard read it answers
  FileDialog,        // key: the id of the file-dialog request it answers
  InputPress,        // key; local point
  Blur,              // nothing
  A11y,              // key; the accessibility request
};

// The form of the key-state word a KeyInput action carries.
enum class KeyState : uint8_t { Key = 0, Modifiers = 2, Clear = 3 };

// How a drag-out ended.
enum class DragOutcome : uint8_t { Copied, Moved, Linked, Cancelled };

// What happened to the files dragged over the window.
enum class FileDragKind : uint8_t {
  Hover,  // the files entered, or the drop target changed
  Move,   // they moved over the accepting target
  Drop,
  Leave,
};

// A queued input action: its kind, a key path and the small payload the turn itself reads.
struct Action {
  ActionKind tag = ActionKind::WindowFocus;
  std::string key;
  double time = 0;  // input time stamp, seconds
  // The one-byte payload, by kind: see ActionKind.
  uint8_t byte = 0;
  std::array<float, 2> point{};    // node-local pointer position (DragRepeat)
  std::vector<std::string> paths;  // dropped files (FileDrag)
  std::string text;                // pasted text (PasteContent)

  static Action of(ActionKind tag, std::string key = {}, uint8_t byte = 0) {
    Action a;
    a.tag = tag;
    a.key = std::move(key);
    a.byte = byte;
    return a;
  }
  std::array<float, 4> rect{};  // x, y, width, height of a layout notice, points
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

// The hover decision of a frame.
enum class HoverDecision : uint8_t {
  Free = 0,
  Held = 1,  // a press or drag holds hover on the current element
};

// Where the pointer is and what hover made of it in the latest frames.
struct PointerState {
  bool inside = false;  // over the window this frame
  float x = 0, y = 0;   // points, window coordinates
  bool pressed = false;
  bool dragging = false;
  bool hover_hold = false;                  // hover changes wait while runtime motion runs
  std::optional<HoverDecision> hover_held;  // the latest decision with the pointer inside
  std::optional<std::string> hover_key;     // whose on_hover action was queued last
  std::vector<std::string> hovered;         // the hover chain's keys, as last applied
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
