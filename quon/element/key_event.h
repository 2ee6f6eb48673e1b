// The keyboard vocabulary that handlers receive: the editing key event (text editing's own) and
// the raw view of one key transition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quon/edit/key_event.h"
#include "quon/element/clipboard.h"

namespace quon::element {

using edit::debug_text;
using edit::Key;
using edit::KeyEvent;
using edit::Modifier;
using edit::modifier_name;
using edit::Modifiers;

// The raw view of one key transition, a change of the held modifiers, or the notice that the
// element lost focus.
struct PhysicalInput {
  struct Transition {
    Modifiers modifiers;
    bool pressed = false, repeat = false;
    uint8_t code = 0;  // the physical key, numbered as os::window::KeyCode
    friend bool operator==(const Transition&, const Transition&) = default;
  };
  struct ModifiersChanged {
    Modifiers modifiers;
    friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
  };
  struct FocusLost {
    friend bool operator==(const FocusLost&, const FocusLost&) = default;
  };
  std::variant<Transition, ModifiersChanged, FocusLost> value;

  // The auto-repeat flag of a transition; false for the notices.
  bool repeat() const {
    const auto* t = std::get_if<Transition>(&value);
    return t && t->repeat;
  }
  friend bool operator==(const PhysicalInput&, const PhysicalInput&) = default;
};

}  // namespace quon::element
