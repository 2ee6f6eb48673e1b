// Key mapping of the window layer's key events.
#include "quon/window/keys.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quon::window::keys {
namespace {

using WKey = os::window::Key;
using os::window::kAlt;
using os::window::kControl;
using os::window::kShift;
using os::window::kSuper;

// Each window-layer key with the modifier state, and the key's debug form and modifier flags
// (shift, cmd, alt, ctrl, logo); an empty form: no key event.
TEST(MapKey, NamedAndCharacterKeysWithTheirModifiers) {
  struct Case {
    WKey key;
    uint32_t mods;
    std::string_view want;
    element::Modifiers modifiers{};
  };
  const element::Modifiers cmd{.cmd = true, .logo = true};
  const element::Modifiers shift_cmd{.shift = true, .cmd = true, .logo = true};
  const Case cases[] = {
      {WKey::character("A"), kSuper | kShift, "Command('a')", shift_cmd},
      {WKey::character("c"), kSuper, "Command('c')", cmd},
      {WKey::character("A"), kShift, "Text(\"A\")", {.shift = true}},
      {WKey::character("é"), kSuper, "Command('é')", cmd},  // not ASCII: kept
      {WKey::character("'"), kSuper, "Command('\\'')", cmd},
      {WKey::character("ab"), 0, "Text(\"ab\")"},  // from a dead key
      {WKey::character(""), kSuper, ""},
      {WKey::named("Space"), 0, "Text(\" \")"},
      {WKey::named("Space"), kSuper, "Text(\" \")", cmd},
      {WKey::named("Enter"), kControl | kAlt, "Enter", {.alt = true, .ctrl = true}},
      {WKey::named("ArrowDown"), kSuper, "Down", cmd},
      {WKey::named("ScrollLock"), 0, "ScrollLock"},
      {WKey::named("ContextMenu"), 0, "ContextMenu"},
      {WKey::named("F1"), 0, "Function(1)"},
      {WKey::named("F13"), 0, "Function(13)"},
      {WKey::named("F24"), 0, "Function(24)"},
      {WKey::named("F25"), 0, ""},
      {WKey::named("F0"), 0, ""},
      {WKey::named("Shift"), kShift, ""},
      {WKey::named("CapsLock"), 0, ""},
      {WKey::named("AudioVolumeUp"), 0, ""},
      {WKey{WKey::Kind::Dead, "`"}, 0, ""},
      {WKey{WKey::Kind::Unidentified, ""}, 0, ""},
  };
  for (const Case& c : cases) {
    const auto got = map_key(c.key, c.mods);
    EXPECT_EQ(got ? element::debug_text(got->key) : "", c.want) << c.key.value;
    if (got) {
      EXPECT_EQ(got->modifiers, c.modifiers) << c.key.value;
    }
  }
}

TEST(KeyBase, OnlyASingleUnmodifiedCharacterOrSpace) {
  struct Case {
    WKey without;
    std::optional<char32_t> want;
  };
  const Case cases[] = {
      {WKey::character("a"), U'a'},        {WKey::character("ab"), std::nullopt},
      {WKey::named("Space"), U' '},        {WKey::named("Enter"), std::nullopt},
      {WKey::character(""), std::nullopt}, {WKey::character("ß"), U'ß'},
  };
  for (const Case& c : cases) {
    os::window::KeyEvent e;
    e.logical = WKey::character("A");
    e.without_modifiers = c.without;
    EXPECT_EQ(key_base(e), c.want) << c.without.value;
  }
}

}  // namespace
}  // namespace quon::window::keys
