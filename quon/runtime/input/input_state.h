// The runtime's input records: the action queue, the kept hover-change handlers and the press,
// click, modifier and touch state. The input code gives them their behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/handlers.h"
#include "quon/motion/curve.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/press_clicks.h"
#include "quon/runtime/types.h"

namespace quon::runtime::input {

// A hover-change handler kept for an element whose hover ended, so that the action reporting
// the end still reaches a handler when the element left the tree first.
struct KeptHoverChange {
  std::string key;
  el::handler_set::FlagAction handler;
};

enum class PanAxis : uint8_t { None, Horizontal, Vertical };

// The touch being followed (one at a time) and the pan it drives. The pan fields outlive the
// touch, so that the next touch can catch the scroller the last one flung. Times are seconds
// since the process's first touch.
struct TouchTrack {
  enum class Tracking : uint8_t { None, Free, Scroller };
  enum class Mode : uint8_t { Undecided, Pointer, Pan };
  Tracking tracking = Tracking::None;
  uint64_t scroller = 0;  // the scroller the touch works on, with Tracking::Scroller
  uint64_t touch_id = 0;
  float start_x = 0, start_y = 0;
  double last_time = 0;  // of the last sample
  float last_along = 0;  // displacement from the start along the chosen axis
  float velocity = 0;    // points per second along it
  bool horizontal = false;
  Mode mode = Mode::Undecided;
  // The pan: the viewport it scrolls, its offset on the axis when the pan started, whether a
  // finger is on it, and its axis; scrolling steps the axis after the release until it settles.
  uint64_t pan_node = 0;
  double pan_origin = 0;
  bool pan_touching = false;
  PanAxis pan_axis = PanAxis::None;
};

// A hover change waiting for its time.
struct HoverFlip {
  std::string key;
  bool hovered = false;
  double due = 0;
};

// The hover decision of a frame.
enum class HoverDecision : uint8_t {
  Free = 0,
  Held = 1,  // an element taking part in the hover change moves: the previous chain stays
};

// The hover-visual decision for one node: the animation toward the target, whether the target
// differs from where the hover track is heading, and whether it is an off for an element that
// can no longer take input (applied even while hover holds).
struct VisualFlip {
  quon::motion::Anim anim;
  uint32_t node = 0;
  uint64_t id = 0;
  bool target = false;
  bool changed = false;
  bool unreachable_off = false;
};

// The button a press is held by: 0 primary, 1 secondary, 2 middle, 3 back, 4 forward, 5 other
// (whose number is `number`); kind 0 with no press.
using HeldButton = PointerInfo;

// The last primary click that can start a double press.
struct LastClick {
  std::string key;
  double time = 0;
  float x = 0, y = 0;
};

// A link pressed in an element's text: the element and the link's index.
struct PressedLink {
  std::string key;
  uint64_t index = 0;
};

// A drag step to be repeated for the pressed element at `due` (runtime clock seconds).
struct DragRepeatDue {
  std::string key;
  double due = 0;
};

// Where the pointer is, the press it holds, and what hover made of it in the latest frames.
struct PointerState {
  bool inside = false;                      // the pointer position is known
  float x = 0, y = 0;                       // points, window coordinates
  std::optional<HoverDecision> hover_held;  // the latest decision with the pointer inside
  std::optional<std::string> hover_key;     // whose on_hover action was queued last
  // The elements with a hover-change handler under the pointer, before any delay.
  std::vector<std::string> hovered;
  std::vector<VisualFlip> visual_flips;  // scratch of the hover settle, kept for its room
  // The nodes the hover settle acts on: a hover style, a press fill or a press scale.
  KeptNodes acting_nodes;
  // The nodes with the hover claim, among which the innermost under the pointer is looked for.
  KeptNodes claim_nodes;

  // The held press: the pressed element's key and the record its drag steps carry (position
  // and press position local, the element's size, movement, carried value, click count).
  std::optional<std::string> press_key;
  element::Drag press{};
  HeldButton button{};
  float press_x = 0, press_y = 0;  // window point of the last press
  double press_time = 0;           // input time of the last press
  double double_press_interval = 0.5;
  std::optional<LastClick> last_click;
  bool press_over = false;       // over the pressed element, and the release still clicks
  bool outside = false;          // the pointer left the window while a press was held
  bool second_press = false;     // the held press is the second of a double press
  bool moved = false;            // moved more than 4 points since the press
  bool scrolled = false;         // scrolling took the press over
  bool selection_press = false;  // the press started in selectable text
  bool selection_drag = false;   // a text selection is being dragged out
  bool drag_out_armed = false;
  float drag_out_distance = 4;
  std::optional<PressedLink> pressed_link;
  // The element that took a secondary press, and the link under that press.
  std::optional<std::string> secondary_key;
  std::optional<uint64_t> secondary_link;
  // A press on an element with a drag-out handler became a drag the host has not started.
  std::optional<std::string> drag_out;
  float carried_value = 0;  // the drag handler's value, carried from step to step
  std::optional<DragRepeatDue> drag_repeat;
  bool suppressed = false;  // hover waits for the next move after a press
};

// An activation key held since its press: the element focused then, the key as mapped and its
// physical code (255: none).
struct HeldKey {
  std::optional<std::string> focused;
  std::optional<element::KeyEvent> key;
  uint8_t code = 255;
};

// What key releases are matched against: presses typed into a composition are swallowed with
// their releases, and a release goes to the element focused at the press.
struct KeyRelease {
  uint32_t swallow_count = 0;  // presses delivered to text input
  bool swallow = false;
  std::optional<std::string> press_key;  // focus at the start of the key sequence
  uint64_t pending_presses = 0;
};

// What the host and the application give key routing.
struct KeySetup {
  // Either one widens Tab traversal to every stop.
  std::array<bool, 2> full_keyboard_access{};
  // Changes of the held modifiers become Modifier key events; `tracked` is what they last were.
  bool track_modifiers = false;
  element::Modifiers tracked;
  // The application's key hook, and its input-method hook: with it, compositions made while
  // no text input has focus go to the application (`window_composition` is their flag).
  Fn<bool(States, const KeyEvent&, Tx&)> hook;
  Fn<bool(States, const ImeEvent&, Tx&)> ime_hook;
  bool text_key = false;      // raised whenever a key was given to a text field
  bool input_edited = false;  // raised after every edit of a text input
  bool text_by_ime = false;   // text came from the input method; key-up routing clears it
};

// The element a file drag hovers, whether it accepts the paths, and the hover handler it had
// when the hover began (reached by its "left" notification even after it unmounted).
struct DropHover {
  using Handler = element::Fn<void(element::States, bool, element::Tx&)>;
  std::string key;
  bool accepts = false;
  Handler captured;
};

struct InputState {
  input::ActionQueue actions;
  std::vector<input::KeptHoverChange> kept_hover_changes;
  // The elements whose hover-change handlers were last told they are hovered, and the delayed
  // changes still waiting.
  std::vector<std::string> hovered_keys;
  std::vector<input::HoverFlip> hover_flips;
  // Attached by the tooling: receives every logged line whether or not the log is on.
  std::shared_ptr<input::event_log::Transcript> transcript;
  std::optional<std::string> focus;
  // The last key focus held; stands in for the focus when a removed element gives it back.
  std::optional<std::string> last_focused_key;
  bool focus_visible = false;          // the focus was last moved by the keyboard
  bool hover_focus = false;            // the focus was given by hovering
  bool focus_changed = false;          // raised by every focus change, cleared by whoever reads it
  std::optional<size_t> focused_link;  // a link inside the focused text holds the focus
  // The lower-cased text typed for type-ahead and when its last character came, on the
  // runtime's clock.
  std::string type_ahead;
  double type_ahead_at = 0;
  std::unordered_map<std::string, edit::TextEdit> kept_inputs;
  // The composition the application key hook handles without a focused input; set up with the
  // hook, kept by the TextInput arm.
  std::optional<bool> window_composition;
  input::PointerState pointer;
  std::optional<input::DropHover> drop_hover;
  input::TouchTrack touch;
  input::InputClick input_click;
  input::PressClicks press_clicks;
  element::Modifiers modifiers;   // as the host last gave them
  bool selection_shift = false;   // Shift as pointer selection reads it
  bool key_up_listeners = false;  // some element has a key-release handler
  std::optional<input::HeldKey> held_key;
  input::KeyRelease key_release;
  input::KeySetup keys;
  // While the runtime records for tooling: the last trace value under each static name, with
  // its channel kind.
  struct Probe {
    std::string_view kind;
    float value = 0;
  };
  std::optional<std::unordered_map<std::string_view, Probe>> probes;
};

}  // namespace quon::runtime::input
