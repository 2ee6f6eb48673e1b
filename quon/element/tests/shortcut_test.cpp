// Chords: the grammar with its aliases and failures, the text form and its round trip, keycaps,
// key-event matching, the modifier rule and physical keys. The table's keys are checked against
// the W3C UI Events code names, written out here from the naming rules.
#include "quon/element/shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/window/key_code.h"

namespace quon::element {
namespace {

std::string written(std::string_view text) {
  const auto chord = Shortcut::from_str(text);
  return chord ? chord->text() : "error: " + chord.error().message();
}

// Every table name parses to the key with the code name its row gives, and writes back as
// itself: letters KeyA-KeyZ, digits Digit0-Digit9, F1-F24, then the named and punctuation keys.
TEST(Shortcut, EveryTableNameIsItsW3CKeyAndRoundTrips) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (char c = 'a'; c <= 'z'; ++c)
    rows.push_back({std::string(1, c), std::string("Key") + char(c - 'a' + 'A')});
  for (char c = '0'; c <= '9'; ++c)
    rows.push_back({std::string(1, c), std::string("Digit") + c});
  for (int i = 1; i <= 24; ++i)
    rows.push_back({"f" + std::to_string(i), "F" + std::to_string(i)});
  const std::pair<const char*, const char*> named[] = {
      {"escape", "Escape"},
      {"enter", "Enter"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"left", "ArrowLeft"},
      {"right", "ArrowRight"},
      {"up", "ArrowUp"},
      {"down", "ArrowDown"},
      {"minus", "Minus"},
      {"equal", "Equal"},
      {"comma", "Comma"},
      {"period", "Period"},
      {"slash", "Slash"},
      {"semicolon", "Semicolon"},
      {"quote", "Quote"},
      {"bracketleft", "BracketLeft"},
      {"bracketright", "BracketRight"},
      {"backslash", "Backslash"},
      {"backquote", "Backquote"},
  };
  for (const auto& [name, code] : named)
    rows.push_back({name, code});
  ASSERT_EQ(rows.size(), 86u);
  for (const auto& [name, code] : rows) {
    SCOPED_TRACE(name);
    const auto chord = Shortcut::from_str(name);
    ASSERT_TRUE(chord);
    EXPECT_EQ(os::window::key_code_name(chord->key), code);
    EXPECT_EQ(chord->modifiers, 0);
    EXPECT_EQ(chord->text(), name);
    // The physical key converts back to the same chord.
    EXPECT_EQ(Shortcut::from_physical_key(chord->key, {}), chord);
    // With every set of modifiers, the written form parses back to the chord.
    for (uint8_t bits = 0; bits < 16; ++bits) {
      const Shortcut s{chord->key, bits};
      EXPECT_EQ(Shortcut::from_str(s.text()), s) << s.text();
    }
  }
}

TEST(Shortcut, ParsingTrimsLowersResolvesAliasesAndWritesTheCanonicalForm) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"Cmd + Shift + K", "shift+super+k"},
      {"command+option+control+return", "ctrl+alt+super+enter"},
      {"cmd+esc", "super+escape"},
      {"cmd+KeyK", "super+k"},
      {"cmd+Digit1", "super+1"},
      {"cmd+[", "super+bracketleft"},
      {"meta+logo", "error: invalid accelerator: meta+logo"},
      {"ctrl+'", "ctrl+quote"},
      {"alt+\\", "alt+backslash"},
      {"super+`", "super+backquote"},
      {"shift+pgup", "shift+pageup"},
      {"shift+PgDn", "shift+pagedown"},
      {"ctrl+del", "ctrl+delete"},
      {"ctrl+ins", "ctrl+insert"},
      {"NumpadEnter", "enter"},
      {"ctrl+Spacebar", "ctrl+space"},
      {"ArrowLeft", "left"},
      {"\u00a0cmd\u2003+\tF12 ", "super+f12"},
      {"a", "a"},
      // Failures carry the text exactly as it was passed in.
      {"k+cmd", "error: invalid accelerator: k+cmd"},
      {"cmd+k+j", "error: invalid accelerator: cmd+k+j"},
      {"cmd+cmd+k", "error: invalid accelerator: cmd+cmd+k"},
      {"ctrl+control+k", "error: invalid accelerator: ctrl+control+k"},
      {"cmd+super+k", "error: invalid accelerator: cmd+super+k"},
      {"cmd+", "error: invalid accelerator: cmd+"},
      {"a++b", "error: invalid accelerator: a++b"},
      {"cmd", "error: invalid accelerator: cmd"},
      {"cmd+shift", "error: invalid accelerator: cmd+shift"},
      {"", "error: invalid accelerator: "},
      {"cmd+plus", "error: invalid accelerator: cmd+plus"},
      {"f25", "error: invalid accelerator: f25"},
      {"cmd+digit10", "error: invalid accelerator: cmd+digit10"},
      {"cmd+keyab", "error: invalid accelerator: cmd+keyab"},
      {"  cmd+plus ", "error: invalid accelerator:   cmd+plus "},
      {"cmd+Ｋ", "error: invalid accelerator: cmd+Ｋ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(c.text), c.written);
    // The written form parses back to the same chord.
    if (const auto chord = Shortcut::from_str(c.text)) {
      EXPECT_EQ(Shortcut::from_str(chord->text()), chord);
    }
  }
  EXPECT_EQ(Shortcut::from_str("cmd+KeyK"), Shortcut::from_str("cmd+k"));
}

TEST(Shortcut, MenuKeycapsShowModifiersInMenuOrderThenTheKeysCap) {
  using Caps = std::vector<std::string>;
  const struct {
    const char* text;
    Caps caps;
  } cases[] = {
      {"ctrl+alt+shift+cmd+space", {"⌃", "⌥", "⇧", "⌘", "Space"}},
      {"cmd+f12", {"⌘", "F12"}},
      {"cmd+[", {"⌘", "["}},
      {"shift+k", {"⇧", "K"}},
      {"7", {"7"}},
      {"alt+up", {"⌥", "↑"}},
      {"down", {"↓"}},
      {"left", {"←"}},
      {"right", {"→"}},
      {"home", {"↖"}},
      {"end", {"↘"}},
      {"pageup", {"⇞"}},
      {"pagedown", {"⇟"}},
      {"tab", {"⇥"}},
      {"enter", {"↩"}},
      {"escape", {"⎋"}},
      {"delete", {"⌦"}},
      {"backspace", {"⌫"}},
      {"insert", {"Insert"}},
      {"minus", {"-"}},
      {"equal", {"="}},
      {"comma", {","}},
      {"period", {"."}},
      {"slash", {"/"}},
      {"quote", {"'"}},
      {"semicolon", {";"}},
      {"backslash", {"\\"}},
      {"backquote", {"`"}},
      {"bracketright", {"]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shortcut::from_str(c.text)->menu_keycaps(), c.caps);
  }
  EXPECT_EQ(keys::modifier_keycaps({.shift = true, .logo = true}), (Caps{"⇧", "⌘"}));
  EXPECT_EQ(keys::modifier_keycaps({}), Caps{});
}

TEST(Shortcut, AChordMatchesTheLetterOrDigitTypedWithExactlyItsModifiers) {
  const Modifiers cmd{.cmd = true}, cmd_shift{.shift = true, .cmd = true}, logo{.logo = true};
  const auto text_with = [](std::string_view s, Modifiers m) {
    KeyEvent e = KeyEvent::text(s);
    e.modifiers = m;
    return e;
  };
  const Shortcut k = *Shortcut::from_str("cmd+k");
  const struct {
    const char* what;
    KeyEvent event;
    bool matches;
  } cases[] = {
      {"k with cmd", text_with("k", cmd), true},
      {"K with cmd", text_with("K", cmd), true},
      {"a command character", KeyEvent::command('k', cmd), true},
      {"an upper-case command character", KeyEvent::command('K', cmd), true},
      {"shift held as well", text_with("k", cmd_shift), false},
      {"logo in place of cmd", text_with("k", logo), false},
      {"no modifiers", text_with("k", {}), false},
      {"another letter", text_with("j", cmd), false},
      {"two bytes", text_with("kk", cmd), false},
      {"a non-ASCII letter", KeyEvent::command(U'ķ', cmd), false},
      {"a named key", KeyEvent::named(Key::Kind::Enter), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(k.matches_key(c.event), c.matches);
  }
  KeyEvent enter = KeyEvent::named(Key::Kind::Enter);
  enter.modifiers = cmd;
  EXPECT_FALSE(Shortcut::from_str("cmd+enter")->matches_key(enter));
  EXPECT_TRUE(Shortcut::from_str("ctrl+5")->matches_key(text_with("5", {.ctrl = true})));
}

TEST(Shortcut, AGlobalChordNeedsARealModifierUnlessItsKeyIsAFunctionKey) {
  const struct {
    const char* text;
    std::optional<std::string> error;
  } cases[] = {
      {"a", "invalid accelerator: a needs ⌘, ⌃ or ⌥"},
      {"shift+a", "invalid accelerator: shift+a needs ⌘, ⌃ or ⌥"},
      {"Shift+Space", "invalid accelerator: shift+space needs ⌘, ⌃ or ⌥"},
      {"f5", std::nullopt},
      {"shift+f5", std::nullopt},
      {"f24", std::nullopt},
      {"ctrl+a", std::nullopt},
      {"alt+a", std::nullopt},
      {"cmd+space", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = Shortcut::from_str(c.text)->require_modifier();
    EXPECT_EQ(result ? std::nullopt : std::optional(result.error().message()), c.error);
  }
}

TEST(Shortcut, PhysicalKeysConvertWithTheirModifiersOrFailWithTheirCodeName) {
  using os::window::KeyCode;
  const auto chord = Shortcut::from_physical_key(
      uint8_t(KeyCode::KeyK), {.shift = true, .alt = true, .ctrl = true, .logo = true});
  ASSERT_TRUE(chord);
  EXPECT_EQ(chord->text(), "ctrl+alt+shift+super+k");
  for (const KeyCode key : {KeyCode::NumpadAdd, KeyCode::CapsLock, KeyCode::Fn, KeyCode::ShiftLeft,
                            KeyCode::MediaPlayPause}) {
    const auto failed = Shortcut::from_physical_key(uint8_t(key), {.cmd = true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ShortcutError::invalid(os::window::key_code_name(uint8_t(key))));
  }
  EXPECT_EQ(Shortcut::from_physical_key(uint8_t(KeyCode::NumpadAdd), {}).error().message(),
            "invalid accelerator: NumpadAdd");
}

TEST(Shortcut, EachErrorHasItsMessage) {
  using K = ShortcutError::Kind;
  const struct {
    ShortcutError error;
    const char* message;
  } cases[] = {
      {{K::AlreadyRegistered, ""}, "shortcut is already registered"},
      {{K::Unsupported, ""}, "global shortcuts are unsupported in this desktop session"},
      {{K::InvalidAccelerator, "cmd+plus"}, "invalid accelerator: cmd+plus"},
      {{K::AppNotRunning, ""}, "the shortcut's app is not running"},
      {{K::UnknownRegistration, ""}, "unknown shortcut registration"},
      {{K::PermissionDeclined, ""}, "shortcut permission was declined"},
      {{K::Backend, "no event tap"}, "shortcut backend: no event tap"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace quon::element
