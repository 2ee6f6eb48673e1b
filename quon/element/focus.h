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

struct FocusRing {
  Color color;
  float width = 0, offset = 0;
  friend bool operator==(const FocusRing&, const FocusRing&) = default;
};

struct FocusSpec {
  static constexpr size_t kKeyUpSlot = 3, kKeyDownSlot = 4;

  std::optional<std::string> name;
  std::array<Rc<KeyHandler>, 5> keys;
  // Takes the raw key transitions while the element has focus.
  Rc<PhysicalKeyHandler> physical_handler;
  std::optional<FocusRing> ring;
  std::optional<Color> highlight;
  uint32_t order = 0;       // read by focus ordering
  uint16_t order_rank = 0;  // read by focus ordering
  bool focusable = false;
  bool no_ring = false;
  // A virtual stack built from children remembers its first row that has `row_focus` set
  // when the stack itself has `focus_rows` set.
  bool focus_rows = false;
  bool row_focus = false;
  // Arrow keys move among the members of a focus group; with `activate_on_focus` moving focus
  // to a member also activates it.
  bool focus_group = false;
  bool group_member = false;
  bool activate_on_focus = false;
  std::array<bool, 3> routing{};  // read by key routing
};

}  // namespace quon::element
