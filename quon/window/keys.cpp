// The window layer's key names as key events, and the character rules of key mapping.
#include "quon/window/keys.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/unicode_char.h"

namespace quon::window::keys {
namespace {

using element::Key;
using element::KeyEvent;

constexpr std::array<std::pair<std::string_view, Key::Kind>, 18> kNamed{{
    {"Enter", Key::Kind::Enter},
    {"Tab", Key::Kind::Tab},
    {"ArrowDown", Key::Kind::Down},
    {"ArrowLeft", Key::Kind::Left},
    {"ArrowRight", Key::Kind::Right},
    {"ArrowUp", Key::Kind::Up},
    {"End", Key::Kind::End},
    {"Home", Key::Kind::Home},
    {"PageDown", Key::Kind::PageDown},
    {"PageUp", Key::Kind::PageUp},
    {"Backspace", Key::Kind::Backspace},
    {"Delete", Key::Kind::Delete},
    {"Insert", Key::Kind::Insert},
    {"Escape", Key::Kind::Escape},
    {"Pause", Key::Kind::Pause},
    {"PrintScreen", Key::Kind::PrintScreen},
    {"ScrollLock", Key::Kind::ScrollLock},
    {"ContextMenu", Key::Kind::ContextMenu},
}};

std::optional<KeyEvent> named_key(std::string_view name) {
  for (const auto& [n, kind] : kNamed)
    if (n == name) return KeyEvent::named(kind);
  if (name == "Space") return KeyEvent::text(" ");
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (name[1] != '0' && n >= 1 && n <= 24) return KeyEvent::function(uint8_t(n));
  }
  return std::nullopt;
}

// The first code point of UTF-8 text; none for empty text.
std::optional<char32_t> first_char(std::string_view text) {
  const std::u32string chars = base::decode_utf8(text);
  if (chars.empty()) return std::nullopt;
  return chars.front();
}

}  // namespace

element::Modifiers modifiers_of(uint32_t modifiers) {
  const bool command = modifiers & os::window::kSuper;
  return {.shift = bool(modifiers & os::window::kShift),
          .cmd = command,
          .alt = bool(modifiers & os::window::kAlt),
          .ctrl = bool(modifiers & os::window::kControl),
          .logo = command};
}

std::optional<KeyEvent> map_key(const os::window::Key& logical, uint32_t modifiers) {
  const element::Modifiers m = modifiers_of(modifiers);
  using Kind = os::window::Key::Kind;
  std::optional<KeyEvent> out;
  switch (logical.kind) {
    case Kind::Named:
      out = named_key(logical.value);
      break;
    case Kind::Character: {
      // A typed character is delivered as one-character text; with Command, as a code point.
      if (!m.cmd) {
        out = KeyEvent::text(logical.value);
        break;
      }
      auto c = first_char(logical.value);
      if (!c) return std::nullopt;
      if (*c >= 'A' && *c <= 'Z') *c += 'a' - 'A';
      out = KeyEvent::command(*c, m);
      break;
    }
    case Kind::Unidentified:
    case Kind::Dead:
      return std::nullopt;
  }
  if (out) out->modifiers = m;
  return out;
}

std::optional<char32_t> key_base(const os::window::KeyEvent& event) {
  const os::window::Key& k = event.without_modifiers;
  if (k.kind == os::window::Key::Kind::Named) {
    if (k.value == "Space") return U' ';
    return std::nullopt;
  }
  if (k.kind != os::window::Key::Kind::Character) return std::nullopt;
  const std::u32string chars = base::decode_utf8(k.value);
  if (chars.size() != 1) return std::nullopt;
  return chars.front();
}

}  // namespace quon::window::keys
