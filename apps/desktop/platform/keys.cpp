// Key codes by physical ANSI position; the keyboard layout is not consulted.
#include "apps/desktop/platform/keys.h"

#include <array>

namespace vorlane::keys {
namespace {

using hotkey::HotkeyToken;
using os::cg::KeyCode;

constexpr std::array<KeyCode, 26> kLetters = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                              45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<KeyCode, 10> kDigits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr std::array<KeyCode, 20> kFunctions = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

struct Punctuation {
  char c;
  KeyCode code;
};
constexpr std::array<Punctuation, 11> kPunctuation = {{{'\'', 39},
                                                       {',', 43},
                                                       {'-', 27},
                                                       {'.', 47},
                                                       {'/', 44},
                                                       {';', 41},
                                                       {'=', 24},
                                                       {'[', 33},
                                                       {'\\', 42},
                                                       {']', 30},
                                                       {'`', 50}}};

KeyEntry only(KeyCode code) {
  return {code, std::nullopt};
}

}  // namespace

std::optional<KeyEntry> key_codes(const HotkeyToken& token) {
  switch (token.kind) {
    case HotkeyToken::Ctrl:
      return KeyEntry{59, 62};
    case HotkeyToken::LeftCtrl:
      return only(59);
    case HotkeyToken::RightCtrl:
      return only(62);
    case HotkeyToken::Alt:
      return KeyEntry{58, 61};
    case HotkeyToken::LeftAlt:
      return only(58);
    case HotkeyToken::RightAlt:
      return only(61);
    case HotkeyToken::Shift:
      return KeyEntry{56, 60};
    case HotkeyToken::LeftShift:
      return only(56);
    case HotkeyToken::RightShift:
      return only(60);
    case HotkeyToken::Win:
      return KeyEntry{55, 54};
    case HotkeyToken::LeftWin:
      return only(55);
    case HotkeyToken::RightWin:
      return only(54);
    case HotkeyToken::Space:
      return only(49);
    case HotkeyToken::Enter:
      return only(36);
    case HotkeyToken::Tab:
      return only(48);
    case HotkeyToken::Esc:
      return only(53);
    case HotkeyToken::Backspace:
      return only(51);
    case HotkeyToken::Delete:
      return only(117);
    case HotkeyToken::Insert:
      return std::nullopt;
    case HotkeyToken::Home:
      return only(115);
    case HotkeyToken::End:
      return only(119);
    case HotkeyToken::PageUp:
      return only(116);
    case HotkeyToken::PageDown:
      return only(121);
    case HotkeyToken::Up:
      return only(126);
    case HotkeyToken::Down:
      return only(125);
    case HotkeyToken::Left:
      return only(123);
    case HotkeyToken::Right:
      return only(124);
    case HotkeyToken::Letter: {
      char c = static_cast<char>(token.value);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z') return std::nullopt;
      return only(kLetters[c - 'A']);
    }
    case HotkeyToken::Digit: {
      char c = static_cast<char>(token.value);
      if (c < '0' || c > '9') return std::nullopt;
      return only(kDigits[c - '0']);
    }
    case HotkeyToken::Function:
      if (token.value < 1 || token.value > 20) return std::nullopt;
      return only(kFunctions[token.value - 1]);
    case HotkeyToken::Symbol:
      for (const auto& p : kPunctuation) {
        if (p.c == static_cast<char>(token.value)) return only(p.code);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

bool is_key_down(KeyCode code) {
  using os::cg::EventSourceStateId;
  return os::cg::event_source_key_state(EventSourceStateId::HidSystemState, code) ||
         os::cg::event_source_key_state(EventSourceStateId::CombinedSessionState, code);
}

bool is_token_down(const HotkeyToken& token) {
  auto entry = key_codes(token);
  if (!entry) return false;
  return is_key_down(entry->primary) || (entry->alternate && is_key_down(*entry->alternate));
}

bool is_binding_down(const hotkey::HotkeyBinding& binding) {
  if (binding.tokens.empty()) return false;
  for (const auto& token : binding.tokens) {
    if (!is_token_down(token)) return false;
  }
  return true;
}

std::vector<HotkeyToken> pressed_keys() {
  static const std::vector<HotkeyToken> candidates = [] {
    std::vector<HotkeyToken> list;
    for (auto kind : {HotkeyToken::LeftCtrl,  HotkeyToken::RightCtrl, HotkeyToken::LeftAlt,
                      HotkeyToken::RightAlt,  HotkeyToken::LeftShift, HotkeyToken::RightShift,
                      HotkeyToken::LeftWin,   HotkeyToken::RightWin,  HotkeyToken::Space,
                      HotkeyToken::Enter,     HotkeyToken::Tab,       HotkeyToken::Esc,
                      HotkeyToken::Backspace, HotkeyToken::Delete,    HotkeyToken::Insert,
                      HotkeyToken::Home,      HotkeyToken::End,       HotkeyToken::PageUp,
                      HotkeyToken::PageDown,  HotkeyToken::Up,        HotkeyToken::Down,
                      HotkeyToken::Left,      HotkeyToken::Right}) {
      list.push_back(HotkeyToken{kind});
    }
    for (char c = 'A'; c <= 'Z'; ++c)
      list.push_back(HotkeyToken::letter(c));
    for (char c = '0'; c <= '9'; ++c)
      list.push_back(HotkeyToken::digit(c));
    for (int n = 1; n <= 24; ++n)
      list.push_back(HotkeyToken::function(n));
    for (char c : std::string_view("-=[]\\;',./`"))
      list.push_back(HotkeyToken::symbol(c));
    return list;
  }();
  std::vector<HotkeyToken> down;
  for (const auto& token : candidates) {
    if (is_token_down(token)) down.push_back(token);
  }
  return down;
}

}  // namespace vorlane::keys
