// The focus part of an element: whether it takes keyboard focus and how its focus is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "quon/element/color.h"
#include "quon/element/rc.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

// A keyboard hook of a focusable element; defined with the handlers.
struct KeyHandler;
struct PhysicalKeyHandler;
// The step requests of a stepper (a slider, a spin box): what a step means is the element's.
struct StepHandler;
struct StepToEndHandler;

struct FocusRing {
  Color color;
  float width = 0, offset = 0;
  friend bool operator==(const FocusRing&, const FocusRing&) = default;
};

struct FocusSpec {
  static constexpr size_t kKeyUpSlot = 3, kKeyDownSlot = 4;

  std::optional<std::string> name;
  std::array<Rc<KeyHandler>, 5> keys;
  // Takes the raw key transitions while the element has focus, and the focus-loss notice.
  Rc<PhysicalKeyHandler> physical_handler;
  // Arrows, PageUp and PageDown step the focused element (+1 right and up, -10 PageDown);
  // Home and End go to its start or end (true).
  Rc<StepHandler> on_step;
  Rc<StepToEndHandler> on_step_to_end;
  std::optional<FocusRing> ring;
  // An element with a highlight also takes focus when the pointer hovers it.
  std::optional<Color> highlight;
  // The own key of the element that takes focus when this one is removed holding the focus.
  std::optional<std::string> return_key;
  // Negative: never reached by Tab; 0: tree order; positive: ahead of the zeros, ascending.
  int32_t tab_index = 0;
  bool focusable = false;
  bool no_focus_ring = false;
  // A press on the element or inside it keeps the text selection and the keyboard focus.
  bool toolbar = false;
  // A press on the element or inside it keeps the keyboard focus.
  bool keeps_focus = false;
  // A virtual stack built from children remembers its first row that has `row_focus` set
  // when the stack itself has `focus_rows` set.
  bool focus_rows = false;
  bool row_focus = false;
  // Arrow keys move among the members of a focus group and Tab visits one of them: the
  // `preferred` member while focus is outside. With `focus_follows_preferred` on the group,
  // focus inside it moves to the preferred member after each commit.
  bool group = false;
  bool preferred = false;
  bool focus_follows_preferred = false;
  // On a group: the member that arrow keys move focus to is pressed as well.
  bool follows_focus = false;
  // Pressed by Return outside text fields.
  bool is_default = false;
  // Selected in its list, and whether the element marks the selection of its descendants.
  bool selected = false;
  bool selection_group = false;
  std::array<bool, 3> routing{};  // read by key routing
};

}  // namespace quon::element
