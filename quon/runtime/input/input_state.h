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

namespace quon::runtime::input {

// A hover-change handler kept for an element whose hover ended, so that the action reporting
// the end still reaches a handler when the element left the tree first.
struct KeptHoverChange {
  std::string key;
  el::handler_set::FlagAction handler;
};

struct ModifierKeys {
  bool shift = false, control = false, alt = false, super = false, fn = false;
  bool pending = false;
};

enum class PanAxis : uint8_t { None, Horizontal, Vertical };

struct Touch {
  std::vector<uint64_t> active;  // touch ids in progress
  // The touch pan: the viewport it scrolls, whether the finger is still down, and its axis;
  // scrolling steps the axis after the release until it settles.
  uint64_t pan_node = 0;
  bool pan_touching = false;
  PanAxis pan_axis = PanAxis::None;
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
  motion::Anim anim;
  uint32_t node = 0;
  uint64_t id = 0;
  bool target = false;
  bool changed = false;
  bool unreachable_off = false;
};

// Where the pointer is and what hover made of it in the latest frames.
struct PointerState {
  bool inside = false;  // over the window this frame
  float x = 0, y = 0;   // points, window coordinates
  bool pressed = false;
  bool dragging = false;
  std::optional<HoverDecision> hover_held;  // the latest decision with the pointer inside
  std::optional<std::string> hover_key;     // whose on_hover action was queued last
  // The elements with a hover-change handler under the pointer, before any delay.
  std::vector<std::string> hovered;
  std::vector<VisualFlip> visual_flips;  // scratch of the hover settle, kept for its room
};

struct PointerSample {
  float x = 0, y = 0;
};

struct InputState {
  input::ActionQueue actions;
  std::vector<input::KeptHoverChange> kept_hover_changes;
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
  std::vector<input::PointerSample> pointer_samples;
  input::PointerState pointer;
  input::Touch touch;
  input::InputClick input_click;
  input::PressClicks press_clicks;
  input::ModifierKeys modifier_keys;
  std::optional<std::unordered_map<std::string_view, double>> probes;
};

}  // namespace quon::runtime::input
