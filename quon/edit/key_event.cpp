// Key equality, the keys' debug form and key events from key names.
#include "quon/edit/key_event.h"

#include <array>

#include "base/unicode_char.h"

namespace quon::edit {
namespace {

constexpr std::array<std::string_view, 22> kKindNames = {
    "Text",   "Enter", "Backspace", "Delete",   "Left",        "Right",       "Up",         "Down",
    "Home",   "End",   "PageUp",    "PageDown", "Insert",      "PrintScreen", "ScrollLock", "Pause",
    "Escape", "Tab",   "Command",   "Function", "ContextMenu", "Modifier"};

constexpr std::array<std::string_view, 9> kModifierNames = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
    "SuperLeft", "SuperRight", "Fn"};

// One character as a quoted debug literal escapes it: backslash, the quote in use and the
// control characters.
void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case 0:
      out += "\\0";
      return;
    default:
      break;
  }
  if (c == char32_t(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  if (c < 0x20 || c == 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    if (c >= 0x10) out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += '}';
    return;
  }
  out += base::encode_utf8(std::u32string(1, c));
}

}  // namespace

bool operator==(const Key& a, const Key& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Key::Kind::Text:
      return a.view() == b.view();
    case Key::Kind::Command:
      return a.character == b.character;
    case Key::Kind::Function:
      return a.number == b.number;
    case Key::Kind::Modifier:
      return a.modifier == b.modifier && a.pressed == b.pressed;
    default:
      return true;
  }
}

std::string_view modifier_name(Modifier m) {
  return kModifierNames[size_t(m)];
}

std::string debug_text(const Key& key) {
  std::string out(kKindNames[size_t(key.kind)]);
  switch (key.kind) {
    case Key::Kind::Text:
      out += "(\"";
      for (char32_t c : base::decode_utf8(key.view()))
        append_escaped(out, c, '"');
      out += "\")";
      break;
    case Key::Kind::Command:
      out += "('";
      append_escaped(out, key.character, '\'');
      out += "')";
      break;
    case Key::Kind::Function:
      out += "(" + std::to_string(key.number) + ")";
      break;
    case Key::Kind::Modifier:
      out += " { modifier: ";
      out += modifier_name(key.modifier);
      out += key.pressed ? ", pressed: true }" : ", pressed: false }";
      break;
    default:
      break;
  }
  return out;
}

KeyEvent KeyEvent::from_name(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    const auto kind = Key::Kind(i);
    if (kind == Key::Kind::Text || kind == Key::Kind::Command || kind == Key::Kind::Function ||
        kind == Key::Kind::Modifier)
      continue;
    if (kKindNames[i] == name) return named(kind);
  }
  return text(name);
}

}  // namespace quon::edit
