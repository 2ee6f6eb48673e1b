// The named-key table, the physical key codes of macOS's virtual key codes, and the character
// rules of key mapping.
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

// The table's order ends with the function keys: F1 to F24 are 159 to 182.
static_assert(uint8_t(Code::F1) == 159 && uint8_t(Code::F24) == 182);

// Each macOS virtual key code with the physical key at its place on the keyboard.
constexpr std::pair<uint16_t, Code> kVirtual[] = {
    {0, Code::KeyA},
    {1, Code::KeyS},
    {2, Code::KeyD},
    {3, Code::KeyF},
    {4, Code::KeyH},
    {5, Code::KeyG},
    {6, Code::KeyZ},
    {7, Code::KeyX},
    {8, Code::KeyC},
    {9, Code::KeyV},
    {10, Code::IntlBackslash},
    {11, Code::KeyB},
    {12, Code::KeyQ},
    {13, Code::KeyW},
    {14, Code::KeyE},
    {15, Code::KeyR},
    {16, Code::KeyY},
    {17, Code::KeyT},
    {18, Code::Digit1},
    {19, Code::Digit2},
    {20, Code::Digit3},
    {21, Code::Digit4},
    {22, Code::Digit6},
    {23, Code::Digit5},
    {24, Code::Equal},
    {25, Code::Digit9},
    {26, Code::Digit7},
    {27, Code::Minus},
    {28, Code::Digit8},
    {29, Code::Digit0},
    {30, Code::BracketRight},
    {31, Code::KeyO},
    {32, Code::KeyU},
    {33, Code::BracketLeft},
    {34, Code::KeyI},
    {35, Code::KeyP},
    {36, Code::Enter},
    {37, Code::KeyL},
    {38, Code::KeyJ},
    {39, Code::Quote},
    {40, Code::KeyK},
    {41, Code::Semicolon},
    {42, Code::Backslash},
    {43, Code::Comma},
    {44, Code::Slash},
    {45, Code::KeyN},
    {46, Code::KeyM},
    {47, Code::Period},
    {48, Code::Tab},
    {49, Code::Space},
    {50, Code::Backquote},
    {51, Code::Backspace},
    {53, Code::Escape},
    {54, Code::SuperRight},
    {55, Code::SuperLeft},
    {56, Code::ShiftLeft},
    {57, Code::CapsLock},
    {58, Code::AltLeft},
    {59, Code::ControlLeft},
    {60, Code::ShiftRight},
    {61, Code::AltRight},
    {62, Code::ControlRight},
    {63, Code::Fn},
    {64, Code::F17},
    {65, Code::NumpadDecimal},
    {67, Code::NumpadMultiply},
    {69, Code::NumpadAdd},
    {71, Code::NumLock},
    {72, Code::AudioVolumeUp},
    {73, Code::AudioVolumeDown},
    {74, Code::AudioVolumeMute},
    {75, Code::NumpadDivide},
    {76, Code::NumpadEnter},
    {78, Code::NumpadSubtract},
    {79, Code::F18},
    {80, Code::F19},
    {81, Code::NumpadEqual},
    {82, Code::Numpad0},
    {83, Code::Numpad1},
    {84, Code::Numpad2},
    {85, Code::Numpad3},
    {86, Code::Numpad4},
    {87, Code::Numpad5},
    {88, Code::Numpad6},
    {89, Code::Numpad7},
    {90, Code::F20},
    {91, Code::Numpad8},
    {92, Code::Numpad9},
    {93, Code::IntlYen},
    {94, Code::IntlRo},
    {95, Code::NumpadComma},
    {96, Code::F5},
    {97, Code::F6},
    {98, Code::F7},
    {99, Code::F3},
    {100, Code::F8},
    {101, Code::F9},
    {102, Code::Lang2},
    {103, Code::F11},
    {104, Code::Lang1},
    {105, Code::F13},
    {106, Code::F16},
    {107, Code::F14},
    {109, Code::F10},
    {110, Code::ContextMenu},
    {111, Code::F12},
    {113, Code::F15},
    {114, Code::Insert},
    {115, Code::Home},
    {116, Code::PageUp},
    {117, Code::Delete},
    {118, Code::F4},
    {119, Code::End},
    {120, Code::F2},
    {121, Code::PageDown},
    {122, Code::F1},
    {123, Code::ArrowLeft},
    {124, Code::ArrowRight},
    {125, Code::ArrowDown},
    {126, Code::ArrowUp},
};

// The first code point of UTF-8 text; none for empty text.
std::optional<char32_t> first_char(std::string_view text) {
  const std::u32string chars = base::decode_utf8(text);
  if (chars.empty()) return std::nullopt;
  return chars.front();
}

}  // namespace

std::optional<Code> physical_code(uint16_t virtual_key) {
  for (const auto& [vk, code] : kVirtual)
    if (vk == virtual_key) return code;
  return std::nullopt;
}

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
