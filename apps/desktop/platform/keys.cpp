// Key codes by physical ANSI position; the keyboard layout is not consulted.
#include "apps/desktop/platform/keys.h"

#include <array>

#include "os/cg/key_codes.h"

namespace vorlane::keys {
namespace {

using hotkey::HotkeyToken;
using os::cg::KeyCode;
namespace key = os::cg::key;

struct Punctuation {
  char c;
  KeyCode code;
};
constexpr std::array<Punctuation, 11> kPunctuation = {{{'\'', key::kQuote},
                                                       {',', key::kComma},
                                                       {'-', key::kMinus},
                                                       {'.', key::kPeriod},
                                                       {'/', key::kSlash},
                                                       {';', key::kSemicolon},
                                                       {'=', key::kEqual},
                                                       {'[', key::kLeftBracket},
                                                       {'\\', key::kBackslash},
                                                       {']', key::kRightBracket},
                                                       {'`', key::kGrave}}};

KeyEntry only(KeyCode code) {
  return {code, std::nullopt};
}

}  // namespace

std::optional<KeyEntry> key_codes(const HotkeyToken& token) {
  switch (token.kind) {
    case HotkeyToken::Ctrl:
      return KeyEntry{key::kControl, key::kRightControl};
    case HotkeyToken::LeftCtrl:
      return only(key::kControl);
    case HotkeyToken::RightCtrl:
      return only(key::kRightControl);
    case HotkeyToken::Alt:
      return KeyEntry{key::kOption, key::kRightOption};
    case HotkeyToken::LeftAlt:
      return only(key::kOption);
    case HotkeyToken::RightAlt:
      return only(key::kRightOption);
    case HotkeyToken::Shift:
      return KeyEntry{key::kShift, key::kRightShift};
    case HotkeyToken::LeftShift:
      return only(key::kShift);
    case HotkeyToken::RightShift:
      return only(key::kRightShift);
    case HotkeyToken::Win:
      return KeyEntry{key::kCommand, key::kRightCommand};
    case HotkeyToken::LeftWin:
      return only(key::kCommand);
    case HotkeyToken::RightWin:
      return only(key::kRightCommand);
    case HotkeyToken::Space:
      return only(key::kSpace);
    case HotkeyToken::Enter:
      return only(key::kReturn);
    case HotkeyToken::Tab:
      return only(key::kTab);
    case HotkeyToken::Esc:
      return only(key::kEscape);
    case HotkeyToken::Backspace:
      return only(key::kDelete);
    case HotkeyToken::Delete:
      return only(key::kForwardDelete);
    case HotkeyToken::Insert:
      return std::nullopt;
    case HotkeyToken::Home:
      return only(key::kHome);
    case HotkeyToken::End:
      return only(key::kEnd);
    case HotkeyToken::PageUp:
      return only(key::kPageUp);
    case HotkeyToken::PageDown:
      return only(key::kPageDown);
    case HotkeyToken::Up:
      return only(key::kUpArrow);
    case HotkeyToken::Down:
      return only(key::kDownArrow);
    case HotkeyToken::Left:
      return only(key::kLeftArrow);
    case HotkeyToken::Right:
      return only(key::kRightArrow);
    case HotkeyToken::Letter: {
      char c = static_cast<char>(token.value);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z') return std::nullopt;
      return only(key::kLetters[c - 'A']);
    }
    case HotkeyToken::Digit: {
      char c = static_cast<char>(token.value);
      if (c < '0' || c > '9') return std::nullopt;
      return only(key::kDigits[c - '0']);
    }
    case HotkeyToken::Function:
      if (token.value < 1 || size_t(token.value) > key::kFunctions.size()) return std::nullopt;
      return only(key::kFunctions[token.value - 1]);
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
