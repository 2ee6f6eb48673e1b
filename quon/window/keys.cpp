// The named-key table and the character rules of key mapping.
#include "quon/window/keys.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/unicode_char.h"

namespace quon::window::keys {
namespace {

constexpr std::array<std::pair<std::string_view, Named>, 16> kNamed{{
    {"Enter", Named::Enter},
    {"Tab", Named::Tab},
    {"ArrowDown", Named::Down},
    {"ArrowLeft", Named::Left},
    {"ArrowRight", Named::Right},
    {"ArrowUp", Named::Up},
    {"End", Named::End},
    {"Home", Named::Home},
    {"PageDown", Named::PageDown},
    {"PageUp", Named::PageUp},
    {"Backspace", Named::Backspace},
    {"Delete", Named::Delete},
    {"Insert", Named::Insert},
    {"Escape", Named::Escape},
    {"Pause", Named::Pause},
    {"PrintScreen", Named::PrintScreen},
}};

std::optional<Key> named_key(std::string_view name) {
  for (const auto& [n, key] : kNamed)
    if (n == name) return key;
  if (name == "ScrollLock") return Named::ScrollLock;
  if (name == "Space") return Text{" "};
  if (name == "ContextMenu") return ContextMenu{};
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (name[1] != '0' && n >= 1 && n <= 24) return F{uint8_t(n)};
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

std::optional<KeyInput> map_key(const os::window::Key& logical, uint32_t modifiers) {
  KeyInput in{Named::Enter};
  in.shift = modifiers & os::window::kShift;
  in.alt = modifiers & os::window::kAlt;
  in.control = modifiers & os::window::kControl;
  in.command = modifiers & os::window::kSuper;
  in.primary = in.command;
  using Kind = os::window::Key::Kind;
  switch (logical.kind) {
    case Kind::Named: {
      auto key = named_key(logical.value);
      if (!key) return std::nullopt;
      in.key = std::move(*key);
      return in;
    }
    case Kind::Character: {
      if (!in.command) {
        in.key = Text{logical.value};
        return in;
      }
      auto c = first_char(logical.value);
      if (!c) return std::nullopt;
      if (*c >= 'A' && *c <= 'Z') *c += 'a' - 'A';
      in.key = Char{*c};
      return in;
    }
    case Kind::Unidentified:
    case Kind::Dead:
      return std::nullopt;
  }
  return std::nullopt;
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
