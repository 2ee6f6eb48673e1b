// Key events of the window layer turned into the runtime's key input, and the unshifted
// character of a key for shortcut matching.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "os/window/window.h"

namespace quon::window::keys {

// The named keys, in this order.
enum class Named : uint8_t {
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

struct Char {
  char32_t c;
  friend bool operator==(const Char&, const Char&) = default;
};
struct F {
  uint8_t n;  // 1 to 24
  friend bool operator==(const F&, const F&) = default;
};
struct ContextMenu {
  friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

using Key = std::variant<Named, Char, F, ContextMenu, Text>;

// A key with the modifier flags in their order; `primary` is the shortcut modifier, which on
// macOS is `command`.
struct KeyInput {
  Key key;
  bool shift = false, command = false, alt = false, control = false, primary = false;
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// map_key: none for modifier keys alone, unknown named keys, unidentified and dead keys.
std::optional<KeyInput> map_key(const os::window::Key& logical, uint32_t modifiers);
// key_base: the key's character without modifiers, when it is exactly one.
std::optional<char32_t> key_base(const os::window::KeyEvent& event);

}  // namespace quon::window::keys
