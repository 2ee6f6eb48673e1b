// Key events of the window layer turned into the runtime's key input, the physical key codes
// the runtime's key entry takes, and the unshifted character of a key for shortcut matching.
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

// The physical keys by their W3C UI Events `code` values, numbered in this order: the code a
// key transition carries to the runtime.
enum class Code : uint8_t {
  Backquote,
  Backslash,
  BracketLeft,
  BracketRight,
  Comma,
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Equal,
  IntlBackslash,
  IntlRo,
  IntlYen,
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Minus,
  Period,
  Quote,
  Semicolon,
  Slash,
  AltLeft,
  AltRight,
  Backspace,
  CapsLock,
  ContextMenu,
  ControlLeft,
  ControlRight,
  Enter,
  SuperLeft,
  SuperRight,
  ShiftLeft,
  ShiftRight,
  Space,
  Tab,
  Convert,
  KanaMode,
  Lang1,
  Lang2,
  Lang3,
  Lang4,
  Lang5,
  NonConvert,
  Delete,
  End,
  Help,
  Home,
  Insert,
  PageDown,
  PageUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  NumLock,
  Numpad0,
  Numpad1,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  NumpadAdd,
  NumpadBackspace,
  NumpadClear,
  NumpadClearEntry,
  NumpadComma,
  NumpadDecimal,
  NumpadDivide,
  NumpadEnter,
  NumpadEqual,
  NumpadHash,
  NumpadMemoryAdd,
  NumpadMemoryClear,
  NumpadMemoryRecall,
  NumpadMemoryStore,
  NumpadMemorySubtract,
  NumpadMultiply,
  NumpadParenLeft,
  NumpadParenRight,
  NumpadStar,
  NumpadSubtract,
  Escape,
  Fn,
  FnLock,
  PrintScreen,
  ScrollLock,
  Pause,
  BrowserBack,
  BrowserFavorites,
  BrowserForward,
  BrowserHome,
  BrowserRefresh,
  BrowserSearch,
  BrowserStop,
  Eject,
  LaunchApp1,
  LaunchApp2,
  LaunchMail,
  MediaPlayPause,
  MediaSelect,
  MediaStop,
  MediaTrackNext,
  MediaTrackPrevious,
  Power,
  Sleep,
  AudioVolumeDown,
  AudioVolumeMute,
  AudioVolumeUp,
  WakeUp,
  Meta,
  Hyper,
  Turbo,
  Abort,
  Resume,
  Suspend,
  Again,
  Copy,
  Cut,
  Find,
  Open,
  Paste,
  Props,
  Select,
  Undo,
  Hiragana,
  Katakana,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
};

// The code of the key at a macOS virtual key code; none for a code no key has here.
std::optional<Code> physical_code(uint16_t virtual_key);

// map_key: none for modifier keys alone, unknown named keys, unidentified and dead keys.
std::optional<KeyInput> map_key(const os::window::Key& logical, uint32_t modifiers);
// key_base: the key's character without modifiers, when it is exactly one.
std::optional<char32_t> key_base(const os::window::KeyEvent& event);

}  // namespace quon::window::keys
