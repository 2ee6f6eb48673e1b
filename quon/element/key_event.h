// An editing key event as handlers receive it: the key and the five modifier flags. Typed text
// may come from a concealed field, so it lives in a zeroing buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "quon/element/clipboard.h"

namespace quon::element {

struct Modifiers {
  bool shift = false, cmd = false, alt = false, ctrl = false, logo = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The named keys, in this order.
enum class NamedKey : uint32_t {
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  PrintScreen,
  ScrollLock,
  Pause,
  Escape,
  Tab,
};

struct Key {
  enum class Kind : uint8_t {
    Named,     // `code`: the named key's number
    Text,      // `text`: typed text
    Command,   // `text`: a command chord's character
    Function,  // `code`: 1 to 24
    Modifier,  // `code`: the modifier key that changed
  };
  Kind kind = Kind::Named;
  uint32_t code = 0;
  ZeroingText text;

  std::string_view view() const { return {text.data(), text.size()}; }
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyEvent {
  Key key;
  Modifiers modifiers;

  static KeyEvent named(NamedKey k) { return {{Key::Kind::Named, uint32_t(k), {}}, {}}; }
  static KeyEvent text(std::string_view s) {
    return {{Key::Kind::Text, 0, ZeroingText(s.begin(), s.end())}, {}};
  }
  // A named key by its name ("Escape", "Tab"), else the text itself.
  static KeyEvent from_name(std::string_view name);
  bool is(NamedKey k) const { return key.kind == Key::Kind::Named && key.code == uint32_t(k); }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace quon::element
