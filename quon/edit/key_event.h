// An editing key event: the key and the five modifier flags. Typed text may come from a
// concealed field, so it lives in a zeroing buffer on the heap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/zeroing_allocator.h"

namespace quon::edit {

using ZeroingText = base::ZeroingVector<char>;

// On macOS both `cmd` and `logo` come from the Command key.
struct Modifiers {
  bool shift = false, cmd = false, alt = false, ctrl = false, logo = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Which modifier key went down or up, in this order.
enum class Modifier : uint8_t {
  ShiftLeft,
  ShiftRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  SuperLeft,
  SuperRight,
  Fn,
};

struct Key {
  // The variants in their order; only Text, Command, Function and Modifier carry a payload.
  enum class Kind : uint8_t {
    Text,  // `text`; Space arrives as a one-character text holding a space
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
    Command,   // `character`: typed with cmd held, A-Z lower-cased
    Function,  // `number`: F1-F24 as 1-24
    ContextMenu,
    Modifier,  // `modifier` and `pressed`
  };
  Kind kind = Kind::Enter;
  ZeroingText text;
  char32_t character = 0;
  uint8_t number = 0;
  edit::Modifier modifier = edit::Modifier::ShiftLeft;
  bool pressed = false;

  std::string_view view() const { return {text.data(), text.size()}; }
  // Same variant and, for the variants with one, the same payload.
  friend bool operator==(const Key& a, const Key& b);
};

// The debug form of a key, which the logs print: `Enter`, `Text("a")`, `Command('k')`,
// `Function(13)`, `Modifier { modifier: ShiftLeft, pressed: false }`.
std::string debug_text(const Key& key);
std::string_view modifier_name(Modifier m);

struct KeyEvent {
  Key key;
  Modifiers modifiers;

  // A key without payload (Enter to Tab, ContextMenu).
  static KeyEvent named(Key::Kind k) { return of(k); }
  static KeyEvent text(std::string_view s) {
    KeyEvent e = of(Key::Kind::Text);
    e.key.text.assign(s.begin(), s.end());
    return e;
  }
  static KeyEvent command(char32_t c, Modifiers m) {
    KeyEvent e = of(Key::Kind::Command, m);
    e.key.character = c;
    return e;
  }
  static KeyEvent function(uint8_t n) {
    KeyEvent e = of(Key::Kind::Function);
    e.key.number = n;
    return e;
  }
  static KeyEvent modifier(Modifier m, bool pressed, Modifiers held) {
    KeyEvent e = of(Key::Kind::Modifier, held);
    e.key.modifier = m;
    e.key.pressed = pressed;
    return e;
  }
  // A key without payload by its variant name ("Escape", "Tab"), else the text itself.
  static KeyEvent from_name(std::string_view name);
  bool is(Key::Kind k) const { return key.kind == k; }
  // The Control-letter binding: a one-character text with Control held and neither Command nor
  // Option (Shift is not looked at), its ASCII letter lowered, when it is one of "abefpndhk".
  std::optional<char> control_binding() const;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;

 private:
  static KeyEvent of(Key::Kind k, Modifiers m = {}) {
    KeyEvent e;
    e.key.kind = k;
    e.modifiers = m;
    return e;
  }
};

}  // namespace quon::edit
