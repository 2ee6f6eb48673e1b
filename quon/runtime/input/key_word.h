// The 64-bit key-state word that carries a key transition or a change of the modifiers from a
// host to the runtime. Its low byte selects the form: 0 or 1 a key (byte 0 is then Shift), 2
// the modifiers only, 3 nothing held any more.
#pragma once

#include <cstdint>

#include "quon/element/key_event.h"

namespace quon::runtime::input::key_word {

enum class Form : uint8_t { Key, Modifiers, Clear };

// The physical codes the runtime tests itself.
inline constexpr uint8_t kNoCode = 255;
inline constexpr uint8_t kEnter = 57, kSpace = 62, kNumpadEnter = 101, kEscape = 114, kFn = 115;

inline Form form(uint64_t w) {
  const uint8_t low = uint8_t(w);
  if (low <= 1) return Form::Key;
  return low == 2 ? Form::Modifiers : Form::Clear;
}
inline bool is_key(uint64_t w) {
  return form(w) == Form::Key;
}
inline bool pressed(uint64_t w) {
  return (w >> 40) & 1;
}
inline bool repeat(uint64_t w) {
  return uint8_t(w >> 48) != 0;
}
inline uint8_t code(uint64_t w) {
  return uint8_t(w >> 56);
}

// The modifier flags a key word (bytes 0 to 4) or a modifiers-only word (bytes 1 to 5) holds.
inline element::Modifiers modifiers(uint64_t w) {
  const int first = form(w) == Form::Key ? 0 : form(w) == Form::Modifiers ? 8 : -1;
  if (first < 0) return {};
  auto byte = [&](int i) { return uint8_t(w >> (first + 8 * i)) != 0; };
  return {.shift = byte(0), .cmd = byte(1), .alt = byte(2), .ctrl = byte(3), .logo = byte(4)};
}

inline uint64_t modifiers_only(const element::Modifiers& m) {
  return 2 | uint64_t(m.shift) << 8 | uint64_t(m.cmd) << 16 | uint64_t(m.alt) << 24 |
         uint64_t(m.ctrl) << 32 | uint64_t(m.logo) << 40;
}

inline uint64_t key(const element::Modifiers& m, bool pressed, bool repeat, uint8_t code) {
  return uint64_t(m.shift) | uint64_t(m.cmd) << 8 | uint64_t(m.alt) << 16 | uint64_t(m.ctrl) << 24 |
         uint64_t(m.logo) << 32 | uint64_t(pressed) << 40 | uint64_t(repeat) << 48 |
         uint64_t(code) << 56;
}

inline constexpr uint64_t kClear = 3;

// Alt, CapsLock, Control, Super, Shift and Fn.
inline bool modifier_type(uint8_t c) {
  return c == 50 || c == 51 || c == 53 || c == 55 || c == 56 || (c >= 58 && c <= 61) || c == kFn;
}
// Enter, Space, NumpadEnter and Escape.
inline bool activation(uint8_t c) {
  return c == kEnter || c == kSpace || c == kNumpadEnter || c == kEscape;
}

}  // namespace quon::runtime::input::key_word
