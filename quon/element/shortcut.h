// One keyboard chord: modifiers and one physical key, written as modifier words and a key name
// joined by "+" (cmd+space, ctrl+shift+k); its text form, keycaps and the test of a key event
// against it, and the error every shortcut operation reports.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/key_event.h"

namespace quon::element {

struct ShortcutError {
  // In this order; only InvalidAccelerator and Backend carry a text.
  enum class Kind : uint8_t {
    AlreadyRegistered,
    Unsupported,
    InvalidAccelerator,
    AppNotRunning,
    UnknownRegistration,
    PermissionDeclined,
    Backend,
  };
  Kind kind = Kind::Backend;
  std::string text;

  static ShortcutError invalid(std::string_view text) {
    return {Kind::InvalidAccelerator, std::string(text)};
  }
  // The display form: "invalid accelerator: cmd+plus", "shortcut is already registered", ...
  std::string message() const;
  friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

// A plain two-byte value. `key` is a physical key number (os::window::KeyCode) and always one of
// the chord keys: letters, digits, F1-F24, the named keys and the punctuation keys.
struct Shortcut {
  static constexpr uint8_t kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8;

  uint8_t key = 0;
  uint8_t modifiers = 0;

  // Segments split at every "+", trimmed and lower-cased: modifier words first, each once, then
  // exactly one key name or alias. Every failure carries the whole text as given.
  static std::expected<Shortcut, ShortcutError> from_str(std::string_view text);
  // The chord of a physical key with the held modifiers (super from cmd or logo); a key that
  // cannot be part of a chord fails with its W3C code name.
  static std::expected<Shortcut, ShortcutError> from_physical_key(uint8_t code,
                                                                  const Modifiers& modifiers);

  // "ctrl+", "alt+", "shift+", "super+" for the bits set, in that order, then the key's name.
  std::string text() const;
  // The key's name in the chord table ("k", "f5", "bracketleft").
  std::string_view key_name() const;
  // The event's shift, alt, cmd and ctrl equal the chord's bits and it types the chord's letter
  // or digit (one byte of text, or a command character), A-Z lowered. A chord of any other key
  // matches no key event.
  bool matches_key(const KeyEvent& event) const;
  // The modifier glyphs in menu order, then the key's cap.
  std::vector<std::string> menu_keycaps() const;
  // A global chord needs ctrl, alt or super, unless its key is a function key.
  std::expected<void, ShortcutError> require_modifier() const;

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
static_assert(sizeof(Shortcut) == 2);

namespace keys {

// "⌃", "⌥", "⇧", "⌘" for ctrl, alt, shift and cmd or logo, in the order menus show them.
std::vector<std::string> modifier_keycaps(const Modifiers& modifiers);

}  // namespace keys

}  // namespace quon::element
