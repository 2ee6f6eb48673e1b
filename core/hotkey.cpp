// The hotkey notation: parser with its alias table, labels and global-shortcut parts.
#include "core/hotkey.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/unicode.h"

namespace vorlane::hotkey {
namespace {

using K = HotkeyToken::Kind;

struct Named {
  K kind;
  std::string_view label;
  std::string_view shortcut_part;  // "" for sided modifiers
  std::initializer_list<std::string_view> aliases;
};

// Every fixed-name token, in variant order. Labels made into key names are among the aliases.
const std::array<Named, 27> kNamed = {{
    {K::Ctrl, "Ctrl", "control", {"ctrl", "control"}},
    {K::LeftCtrl, "Left Ctrl", "", {"lctrl", "leftctrl", "leftcontrol"}},
    {K::RightCtrl, "Right Ctrl", "", {"rctrl", "rightctrl", "rightcontrol"}},
    {K::Alt, "Alt", "alt", {"alt", "opt", "option"}},
    {K::LeftAlt, "Left Alt", "", {"lalt", "leftalt", "leftopt", "loption", "leftoption"}},
    {K::RightAlt,
     "Right Alt",
     "",
     {"ralt", "altgr", "rightalt", "rightopt", "roption", "rightoption"}},
    {K::Shift, "Shift", "shift", {"shift"}},
    {K::LeftShift, "Left Shift", "", {"lshift", "leftshift"}},
    {K::RightShift, "Right Shift", "", {"rshift", "rightshift"}},
    {K::Win, "Win", "super", {"win", "cmd", "meta", "super", "windows", "command"}},
    {K::LeftWin,
     "Left Win",
     "",
     {"leftwin", "leftcmd", "leftmeta", "leftsuper", "leftwindows", "leftcommand"}},
    {K::RightWin,
     "Right Win",
     "",
     {"rightwin", "rightcmd", "rightmeta", "rightsuper", "rightwindows", "rightcommand"}},
    {K::Space, "Space", "Space", {"space", "spacebar"}},
    {K::Enter, "Enter", "Enter", {"enter", "return"}},
    {K::Tab, "Tab", "Tab", {"tab"}},
    {K::Esc, "Esc", "Escape", {"esc", "escape"}},
    {K::Backspace, "Backspace", "Backspace", {"backspace"}},
    {K::Delete, "Delete", "Delete", {"del", "delete", "forwarddelete"}},
    {K::Insert, "Insert", "Insert", {"ins", "insert"}},
    {K::Home, "Home", "Home", {"home"}},
    {K::End, "End", "End", {"end"}},
    {K::PageUp, "Page Up", "PageUp", {"pgup", "pageup"}},
    {K::PageDown, "Page Down", "PageDown", {"pgdn", "pgdown", "pagedown"}},
    {K::Up, "Up", "ArrowUp", {"up", "arrowup"}},
    {K::Down, "Down", "ArrowDown", {"down", "arrowdown"}},
    {K::Left, "Left", "ArrowLeft", {"left", "arrowleft"}},
    {K::Right, "Right", "ArrowRight", {"right", "arrowright"}},
}};

struct SymbolName {
  char c;
  std::string_view name;
};

constexpr std::array<SymbolName, 11> kSymbols = {{
    {'\'', "Quote"},
    {',', "Comma"},
    {'-', "Minus"},
    {'.', "Period"},
    {'/', "Slash"},
    {';', "Semicolon"},
    {'=', "Equal"},
    {'[', "BracketLeft"},
    {'\\', "Backslash"},
    {']', "BracketRight"},
    {'`', "Backquote"},
}};

constexpr std::string_view kEmptySegment = "Hotkey contains an empty key segment.";

const SymbolName* find_symbol(char c) {
  for (const auto& s : kSymbols) {
    if (s.c == c) return &s;
  }
  return nullptr;
}

bool is_either_side_modifier(K k) {
  return k == K::Ctrl || k == K::Alt || k == K::Shift || k == K::Win;
}
bool is_modifier(K k) {
  return k <= K::RightWin;
}

std::optional<HotkeyToken> function_key(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  int value = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 24) return std::nullopt;  // leading zeros keep it small; larger never fits
  }
  if (value < 1) return std::nullopt;
  return HotkeyToken::function(value);
}

std::expected<HotkeyToken, std::string> parse_segment(std::string_view raw) {
  std::string_view segment = base::trim(raw);
  if (segment.empty()) return std::unexpected(std::string(kEmptySegment));
  if (segment.size() == 1 && find_symbol(segment[0])) return HotkeyToken::symbol(segment[0]);

  std::string stripped;
  for (char c : segment) {
    if (c != ' ' && c != '-' && c != '_') stripped.push_back(c);
  }
  std::string name = base::to_lower(stripped);
  if (name.empty()) return std::unexpected(std::string(kEmptySegment));

  for (const auto& n : kNamed) {
    if (std::find(n.aliases.begin(), n.aliases.end(), name) != n.aliases.end()) {
      return HotkeyToken{n.kind};
    }
  }
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return HotkeyToken::letter(static_cast<char>(name[0] - 'a' + 'A'));
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return HotkeyToken::digit(name[0]);
  if (auto f = function_key(name)) return *f;
  return std::unexpected(fmt::format("Unsupported key `{}`.", segment));
}

}  // namespace

std::string HotkeyToken::display_label() const {
  switch (kind) {
    case Letter:
    case Digit:
    case Symbol:
      return std::string(1, static_cast<char>(value));
    case Function:
      return fmt::format("F{}", value);
    default:
      return std::string(kNamed[kind].label);
  }
}

std::string HotkeyBinding::display_string() const {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += " + ";
    out += tokens[i].display_label();
  }
  return out;
}

std::optional<std::string> HotkeyBinding::global_shortcut() const {
  if (tokens.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!is_either_side_modifier(tokens[i].kind)) return std::nullopt;
    out += kNamed[tokens[i].kind].shortcut_part;
    out += '+';
  }
  const HotkeyToken& key = tokens.back();
  switch (key.kind) {
    case HotkeyToken::Letter:
      out += fmt::format("Key{}", static_cast<char>(key.value));
      break;
    case HotkeyToken::Digit:
      out += static_cast<char>(key.value);
      break;
    case HotkeyToken::Function:
      out += fmt::format("F{}", key.value);
      break;
    case HotkeyToken::Symbol: {
      // Tokens can be built by hand (from a key table, say); an unknown character has no name.
      const SymbolName* symbol = find_symbol(static_cast<char>(key.value));
      if (symbol == nullptr) return std::nullopt;
      out += symbol->name;
      break;
    }
    default:
      if (is_modifier(key.kind)) return std::nullopt;
      out += kNamed[key.kind].shortcut_part;
  }
  return out;
}

std::expected<HotkeyBinding, std::string> parse_hotkey_binding(std::string_view text) {
  HotkeyBinding binding;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view segment =
        text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    auto token = parse_segment(segment);
    if (!token) return std::unexpected(std::move(token.error()));
    if (std::find(binding.tokens.begin(), binding.tokens.end(), *token) != binding.tokens.end()) {
      return std::unexpected(fmt::format("`{}` appears more than once.", token->display_label()));
    }
    binding.tokens.push_back(*token);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return binding;
}

std::expected<std::string, std::string> normalize_hotkey_input(std::string_view text) {
  auto binding = parse_hotkey_binding(text);
  if (!binding) return std::unexpected(std::move(binding.error()));
  return binding->display_string();
}

}  // namespace vorlane::hotkey
