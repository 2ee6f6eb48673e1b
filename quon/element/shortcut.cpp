// Chords: the key-name table with its aliases, parsing, the text form and the keycaps.
#include "quon/element/shortcut.h"

#include <array>
#include <optional>
#include <utility>

#include "base/fatal.h"
#include "base/unicode.h"
#include "os/window/key_code.h"

namespace quon::element {
namespace {

using os::window::KeyCode;

struct Entry {
  std::string_view name;
  KeyCode key;
};

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::array<std::string_view, 24> kFunctionNames = {
    "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9",  "f10", "f11", "f12",
    "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};

constexpr Entry kNamed[] = {
    {"escape", KeyCode::Escape},
    {"enter", KeyCode::Enter},
    {"space", KeyCode::Space},
    {"tab", KeyCode::Tab},
    {"backspace", KeyCode::Backspace},
    {"delete", KeyCode::Delete},
    {"insert", KeyCode::Insert},
    {"home", KeyCode::Home},
    {"end", KeyCode::End},
    {"pageup", KeyCode::PageUp},
    {"pagedown", KeyCode::PageDown},
    {"left", KeyCode::ArrowLeft},
    {"right", KeyCode::ArrowRight},
    {"up", KeyCode::ArrowUp},
    {"down", KeyCode::ArrowDown},
    {"minus", KeyCode::Minus},
    {"equal", KeyCode::Equal},
    {"comma", KeyCode::Comma},
    {"period", KeyCode::Period},
    {"slash", KeyCode::Slash},
    {"semicolon", KeyCode::Semicolon},
    {"quote", KeyCode::Quote},
    {"bracketleft", KeyCode::BracketLeft},
    {"bracketright", KeyCode::BracketRight},
    {"backslash", KeyCode::Backslash},
    {"backquote", KeyCode::Backquote},
};

// The 86 chord keys, searched from the top: letters, digits, F1-F24, named keys, punctuation.
constexpr std::array<Entry, 86> kTable = [] {
  std::array<Entry, 86> t{};
  size_t n = 0;
  for (size_t i = 0; i < kLetters.size(); ++i)
    t[n++] = {kLetters.substr(i, 1), KeyCode(uint8_t(KeyCode::KeyA) + i)};
  for (size_t i = 0; i < kDigits.size(); ++i)
    t[n++] = {kDigits.substr(i, 1), KeyCode(uint8_t(KeyCode::Digit0) + i)};
  for (size_t i = 0; i < kFunctionNames.size(); ++i)
    t[n++] = {kFunctionNames[i], KeyCode(uint8_t(KeyCode::F1) + i)};
  for (const Entry& e : kNamed)
    t[n++] = e;
  return t;
}();
static_assert(kTable[60].name == "escape" && kTable[85].name == "backquote");

const Entry* by_name(std::string_view name) {
  for (const Entry& e : kTable)
    if (e.name == name) return &e;
  return nullptr;
}

const Entry* by_key(uint8_t key) {
  for (const Entry& e : kTable)
    if (uint8_t(e.key) == key) return &e;
  return nullptr;
}

const Entry& entry_of(uint8_t key) {
  const Entry* e = by_key(key);
  if (!e) base::fatal("validated physical shortcut key");
  return *e;
}

std::optional<uint8_t> modifier_bit(std::string_view word) {
  if (word == "ctrl" || word == "control") return Shortcut::kCtrl;
  if (word == "alt" || word == "option") return Shortcut::kAlt;
  if (word == "shift") return Shortcut::kShift;
  if (word == "super" || word == "cmd" || word == "command" || word == "meta" || word == "logo")
    return Shortcut::kSuper;
  return std::nullopt;
}

// The table name a key segment stands for.
std::string_view resolve_alias(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"'", "quote"},        {",", "comma"},          {"-", "minus"},
      {".", "period"},       {"/", "slash"},          {";", "semicolon"},
      {"=", "equal"},        {"[", "bracketleft"},    {"\\", "backslash"},
      {"]", "bracketright"}, {"`", "backquote"},      {"esc", "escape"},
      {"del", "delete"},     {"ins", "insert"},       {"pgup", "pageup"},
      {"pgdn", "pagedown"},  {"return", "enter"},     {"numpadenter", "enter"},
      {"spacebar", "space"}, {"arrowup", "up"},       {"arrowdown", "down"},
      {"arrowleft", "left"}, {"arrowright", "right"},
  };
  for (const auto& [alias, name] : kAliases)
    if (s == alias) return name;
  const auto in = [](std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
  };
  if (s.size() == 4 && s.starts_with("key") && in(kLetters, s[3])) return s.substr(3);
  if (s.size() == 6 && s.starts_with("digit") && in(kDigits, s[5])) return s.substr(5);
  return s;
}

bool is_function_key(uint8_t key) {
  return key >= uint8_t(KeyCode::F1) && key <= uint8_t(KeyCode::F24);
}

std::string key_cap(const Entry& e) {
  static constexpr std::pair<std::string_view, std::string_view> kCaps[] = {
      {"up", "↑"},          {"down", "↓"},         {"left", "←"},        {"right", "→"},
      {"home", "↖"},        {"end", "↘"},          {"pageup", "⇞"},      {"pagedown", "⇟"},
      {"tab", "⇥"},         {"enter", "↩"},        {"escape", "⎋"},      {"delete", "⌦"},
      {"backspace", "⌫"},   {"space", "Space"},    {"insert", "Insert"}, {"minus", "-"},
      {"equal", "="},       {"comma", ","},        {"period", "."},      {"slash", "/"},
      {"quote", "'"},       {"semicolon", ";"},    {"backslash", "\\"},  {"backquote", "`"},
      {"bracketleft", "["}, {"bracketright", "]"},
  };
  for (const auto& [name, cap] : kCaps)
    if (e.name == name) return std::string(cap);
  // Letters, digits and function keys: the name upper-cased.
  std::string cap(e.name);
  for (char& c : cap)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return cap;
}

}  // namespace

std::string ShortcutError::message() const {
  switch (kind) {
    case Kind::AlreadyRegistered:
      return "shortcut is already registered";
    case Kind::Unsupported:
      return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator:
      return "invalid accelerator: " + text;
    case Kind::AppNotRunning:
      return "the shortcut's app is not running";
    case Kind::UnknownRegistration:
      return "unknown shortcut registration";
    case Kind::PermissionDeclined:
      return "shortcut permission was declined";
    case Kind::Backend:
      return "shortcut backend: " + text;
  }
  return {};
}

std::expected<Shortcut, ShortcutError> Shortcut::from_str(std::string_view text) {
  Shortcut chord;
  bool have_key = false;
  const auto fail = [text] { return std::unexpected(ShortcutError::invalid(text)); };
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string segment = base::ascii_lower(
        base::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (const std::optional<uint8_t> bit = modifier_bit(segment)) {
      if (have_key || (chord.modifiers & *bit)) return fail();
      chord.modifiers |= *bit;
    } else {
      const Entry* e = have_key ? nullptr : by_name(resolve_alias(segment));
      if (!e) return fail();
      chord.key = uint8_t(e->key);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return fail();
  return chord;
}

std::expected<Shortcut, ShortcutError> Shortcut::from_physical_key(uint8_t code,
                                                                   const Modifiers& m) {
  if (!by_key(code)) {
    const std::string_view name = os::window::key_code_name(code);
    return std::unexpected(ShortcutError::invalid(name.empty() ? "Unidentified" : name));
  }
  Shortcut chord{code, 0};
  if (m.ctrl) chord.modifiers |= kCtrl;
  if (m.alt) chord.modifiers |= kAlt;
  if (m.shift) chord.modifiers |= kShift;
  if (m.cmd || m.logo) chord.modifiers |= kSuper;
  return chord;
}

std::string_view Shortcut::key_name() const {
  return entry_of(key).name;
}

std::string Shortcut::text() const {
  std::string out;
  if (modifiers & kCtrl) out += "ctrl+";
  if (modifiers & kAlt) out += "alt+";
  if (modifiers & kShift) out += "shift+";
  if (modifiers & kSuper) out += "super+";
  out += key_name();
  return out;
}

bool Shortcut::matches_key(const KeyEvent& event) const {
  const Modifiers& m = event.modifiers;
  if (m.shift != bool(modifiers & kShift) || m.alt != bool(modifiers & kAlt) ||
      m.cmd != bool(modifiers & kSuper) || m.ctrl != bool(modifiers & kCtrl))
    return false;
  const std::string_view name = key_name();
  if (name.size() != 1) return false;
  char32_t typed;
  if (event.is(Key::Kind::Text) && event.key.text.size() == 1)
    typed = char32_t(static_cast<unsigned char>(event.key.text[0]));
  else if (event.is(Key::Kind::Command))
    typed = event.key.character;
  else
    return false;
  if (typed >= 'A' && typed <= 'Z') typed += 'a' - 'A';
  return typed == char32_t(name[0]);
}

std::vector<std::string> Shortcut::menu_keycaps() const {
  std::vector<std::string> caps = keys::modifier_keycaps({.shift = bool(modifiers & kShift),
                                                          .cmd = bool(modifiers & kSuper),
                                                          .alt = bool(modifiers & kAlt),
                                                          .ctrl = bool(modifiers & kCtrl)});
  caps.push_back(key_cap(entry_of(key)));
  return caps;
}

std::expected<void, ShortcutError> Shortcut::require_modifier() const {
  if (is_function_key(key) || (modifiers & (kCtrl | kAlt | kSuper))) return {};
  return std::unexpected(ShortcutError::invalid(text() + " needs ⌘, ⌃ or ⌥"));
}

std::vector<std::string> keys::modifier_keycaps(const Modifiers& m) {
  std::vector<std::string> caps;
  if (m.ctrl) caps.emplace_back("⌃");
  if (m.alt) caps.emplace_back("⌥");
  if (m.shift) caps.emplace_back("⇧");
  if (m.cmd || m.logo) caps.emplace_back("⌘");
  return caps;
}

}  // namespace quon::element
