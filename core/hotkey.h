// Hotkey bindings: the forgiving "+"-joined notation, its canonical display text and the
// text for global-shortcut registration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::hotkey {

struct HotkeyToken {
  // The order is the value of the variant.
  enum Kind : uint8_t {
    Ctrl,
    LeftCtrl,
    RightCtrl,
    Alt,
    LeftAlt,
    RightAlt,
    Shift,
    LeftShift,
    RightShift,
    Win,
    LeftWin,
    RightWin,
    Space,
    Enter,
    Tab,
    Esc,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    Letter,    // value: the upper-case ASCII letter
    Digit,     // value: the ASCII digit
    Function,  // value: 1 to 24
    Symbol,    // value: one of ' , - . / ; = [ \ ] `
  };

  Kind kind;
  uint8_t value = 0;  // only for Letter, Digit, Function and Symbol

  static HotkeyToken letter(char upper) { return {Letter, static_cast<uint8_t>(upper)}; }
  static HotkeyToken digit(char d) { return {Digit, static_cast<uint8_t>(d)}; }
  static HotkeyToken function(int n) { return {Function, static_cast<uint8_t>(n)}; }
  static HotkeyToken symbol(char c) { return {Symbol, static_cast<uint8_t>(c)}; }

  std::string display_label() const;

  friend bool operator==(const HotkeyToken& a, const HotkeyToken& b) {
    return a.kind == b.kind && a.value == b.value;
  }
};

struct HotkeyBinding {
  // In the order written; the last is the key, the others are held with it.
  std::vector<HotkeyToken> tokens;

  // The labels joined by " + ": the canonical stored form.
  std::string display_string() const;
  // The registration text (e.g. "control+shift+KeyD"), or none when only polling can watch it.
  std::optional<std::string> global_shortcut() const;

  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

std::expected<HotkeyBinding, std::string> parse_hotkey_binding(std::string_view text);

// The display string of the parsed binding, or the parser's message.
std::expected<std::string, std::string> normalize_hotkey_input(std::string_view text);

}  // namespace vorlane::hotkey

template <>
struct std::hash<vorlane::hotkey::HotkeyToken> {
  size_t operator()(const vorlane::hotkey::HotkeyToken& t) const noexcept {
    return (static_cast<size_t>(t.kind) << 8) | t.value;
  }
};
