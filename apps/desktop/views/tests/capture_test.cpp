// Hotkey labels: one key's label with and without Mac names, a binding's label part by part,
// the canonical text of captured keys, and the key-name aliases behind has_any_token.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/capture.h"

namespace vorlane::views::capture {
namespace capture_test {

using hotkey::HotkeyToken;
using K = HotkeyToken::Kind;

TEST(TokenLabel, MapsBasesAndKeepsTheSide) {
  struct Case {
    std::string_view key;
    bool mac;
    std::string_view want;
  };
  const Case cases[] = {
      {"Right Ctrl", true, "Right Control"},
      {"Right Ctrl", false, "Right Ctrl"},
      {"  Left Alt\t", true, "Left Option"},
      {"Left Win", true, "Left Command"},
      {"Right Shift", true, "Right Shift"},
      {"Left", true, "←"},  // the arrow key, not a side
      {"Right", false, "→"},
      {"Up", false, "↑"},
      {"Down", true, "↓"},
      {"Left Option", true, "Left Option"},  // not one of the four sided bases
      {"left ctrl", true, "left ctrl"},      // case as written
      {"Left  Ctrl", true, "Left  Ctrl"},    // the text after the first space must be exact
      {"Space", true, "Espaço"},
      {"Space", false, "Espaço"},
      {"Alt", true, "Option"},
      {"Alt", false, "Alt"},
      {"Win", true, "Command"},
      {"Ctrl", true, "Control"},
      {"Enter", true, "Return"},
      {"Enter", false, "Enter"},
      {"Delete", true, "Forward Delete"},
      {"Backspace", true, "Delete"},
      {"Backspace", false, "Backspace"},
      {"K", true, "K"},
      {"F5", true, "F5"},
      {"", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(token_label(c.key, c.mac), c.want) << "'" << c.key << "' mac " << c.mac;
}

TEST(PrettyHotkeyLabel, LabelsEveryPartAndKeepsEmptyOnes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Ctrl + Shift + Space", "Control + Shift + Espaço"},
      {"Right Ctrl", "Right Control"},
      {"Right Alt", "Right Option"},
      {"Win+K", "Command + K"},
      {"", ""},
      {"Ctrl+", "Control + "},  // a trailing "+" adds an empty last label
      {"+", " + "},
      {"Left+Right", "← + →"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(pretty_hotkey_label(text), want) << text;
}

TEST(FormatCaptured, OrdersDedupsAndDropsSidesOnlyBesideOtherKeys) {
  struct Case {
    std::vector<HotkeyToken> pressed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{K::Shift}, {K::LeftCtrl}, HotkeyToken::letter('K')}, "Ctrl + Shift + K"},
      {{{K::RightCtrl}}, "Right Ctrl"},
      {{{K::LeftShift}, {K::RightShift}}, "Left Shift + Right Shift"},
      {{{K::RightWin}, {K::LeftAlt}, {K::RightCtrl}}, "Right Ctrl + Left Alt + Right Win"},
      {{{K::LeftCtrl}, {K::LeftCtrl}}, "Left Ctrl"},
      // Both sides of Ctrl become one Ctrl beside a key; ties keep the press order.
      {{HotkeyToken::letter('A'), {K::RightCtrl}, {K::LeftCtrl}, {K::Space}}, "Ctrl + A + Space"},
      {{HotkeyToken::function(5), {K::Win}, HotkeyToken::function(5)}, "Win + F5"},
      {{HotkeyToken::letter('B'), {K::Alt}, HotkeyToken::letter('A')}, "Alt + B + A"},
      // A key the binding parser does not know makes no text.
      {{{K::Ctrl}, HotkeyToken::function(30)}, std::nullopt},
      {{{K::Shift}, HotkeyToken::symbol('!')}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string pressed;
    for (const HotkeyToken& t : c.pressed)
      pressed += t.display_label() + ";";
    EXPECT_EQ(format_captured(c.pressed), c.want) << pressed;
  }
}

TEST(HotkeyAliases, ExpandsGroupsWithoutDuplicates) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      {"  Right Option ", {"right option", "right alt", "option", "alt"}},
      {"left ctrl", {"left ctrl", "ctrl", "control"}},
      {"F5", {"f5"}},
      {"Command", {"command", "cmd", "win", "super", "meta"}},
      {"CTRL", {"ctrl", "control", "left ctrl", "right ctrl"}},
      {"right meta", {"right meta", "right cmd", "right win", "cmd", "win"}},
      {" \t", {}},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(hotkey_aliases(name), want) << name;
}

TEST(HasAnyToken, MatchesThroughAliases) {
  const std::vector<std::string> held = hotkey_aliases("Right Alt");
  EXPECT_TRUE(has_any_token("right option", held));
  EXPECT_TRUE(has_any_token("Alt", held));
  EXPECT_TRUE(has_any_token("Left Alt", held));  // both expand to "option" and "alt"
  EXPECT_FALSE(has_any_token("Right Ctrl", held));
  EXPECT_FALSE(has_any_token("", held));
  EXPECT_FALSE(has_any_token("K", held));
  const std::vector<std::string> left_ctrl = hotkey_aliases("Left Ctrl");
  EXPECT_TRUE(has_any_token("Ctrl", left_ctrl));
  EXPECT_FALSE(has_any_token("Shift", left_ctrl));
}

}  // namespace capture_test
}  // namespace vorlane::views::capture
