#include "core/hotkey.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/config/config.h"
#include "core/tests/test_support.h"

namespace {

using vorlane::hotkey::HotkeyToken;
namespace hotkey = vorlane::hotkey;

TEST(HotkeyParse, DisplayAndShortcutTexts) {
  struct Case {
    std::string_view text, display;
    std::optional<std::string> shortcut;
  } cases[] = {
      {"Right Ctrl", "Right Ctrl", std::nullopt},
      {"ctrl+shift+d", "Ctrl + Shift + D", "control+shift+KeyD"},
      {"cmd + space", "Win + Space", "super+Space"},
      {"Shift+Ctrl+K", "Shift + Ctrl + K", "shift+control+KeyK"},
      {"ctrl+5", "Ctrl + 5", "control+5"},
      {"alt+F12", "Alt + F12", "alt+F12"},
      {"ctrl+,", "Ctrl + ,", "control+Comma"},
      {"Shift", "Shift", std::nullopt},
      {"a+ctrl", "A + Ctrl", std::nullopt},
      {"Ctrl + Left Ctrl", "Ctrl + Left Ctrl", std::nullopt},
      {"left ctrl + a", "Left Ctrl + A", std::nullopt},
      {"-", "-", "Minus"},
      {"win+\\", "Win + \\", "super+Backslash"},
      {"opt+`", "Alt + `", "alt+Backquote"},
      {"esc", "Esc", "Escape"},
      {"pgdn", "Page Down", "PageDown"},
      {"f-5", "F5", "F5"},
      {"F 1 2", "F12", "F12"},
      {"F007", "F7", "F7"},
      {"f", "F", "KeyF"},
      {"RIGHT_CTRL", "Right Ctrl", std::nullopt},
      {"right-ctrl", "Right Ctrl", std::nullopt},
      {"Right  Ctrl", "Right Ctrl", std::nullopt},
      {"AltGr", "Right Alt", std::nullopt},
      {"forward delete", "Delete", "Delete"},
      {"ctrl+arrowup", "Ctrl + Up", "control+ArrowUp"},
  };
  for (const auto& c : cases) {
    auto b = hotkey::parse_hotkey_binding(c.text);
    ASSERT_TRUE(b) << c.text << ": " << b.error();
    EXPECT_EQ(b->display_string(), c.display) << c.text;
    EXPECT_EQ(b->global_shortcut(), c.shortcut) << c.text;
  }
}

TEST(HotkeyParse, RefusesWithTheExactMessages) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "Hotkey contains an empty key segment."},
      {"   ", "Hotkey contains an empty key segment."},
      {"ctrl+", "Hotkey contains an empty key segment."},
      {"ctrl++a", "Hotkey contains an empty key segment."},
      {"+a", "Hotkey contains an empty key segment."},
      {"__", "Hotkey contains an empty key segment."},
      {"ctrl+control", "`Ctrl` appears more than once."},
      {"a+A", "`A` appears more than once."},
      {"F0", "Unsupported key `F0`."},
      {"F25", "Unsupported key `F25`."},
      {"F 300", "Unsupported key `F 300`."},
      {"é", "Unsupported key `é`."},
      {"ctrl+ hyper ", "Unsupported key `hyper`."},
  };
  for (const auto& c : cases) {
    auto b = hotkey::parse_hotkey_binding(c.text);
    ASSERT_FALSE(b) << c.text;
    EXPECT_EQ(b.error(), c.error) << c.text;
    EXPECT_EQ(hotkey::normalize_hotkey_input(c.text).error(), c.error);
  }
}

TEST(HotkeyParse, FirstFailingSegmentWins) {
  EXPECT_EQ(hotkey::parse_hotkey_binding("nope+ctrl+ctrl").error(), "Unsupported key `nope`.");
}

TEST(HotkeyParse, EveryLabelParsesBackToItsToken) {
  std::vector<HotkeyToken> all;
  for (int k = HotkeyToken::Ctrl; k <= HotkeyToken::Right; ++k) {
    all.push_back({static_cast<HotkeyToken::Kind>(k)});
  }
  all.push_back(HotkeyToken::letter('Q'));
  all.push_back(HotkeyToken::digit('0'));
  all.push_back(HotkeyToken::function(24));
  for (char c : std::string_view("',-./;=[\\]`"))
    all.push_back(HotkeyToken::symbol(c));
  std::unordered_set<HotkeyToken> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size());
  for (const auto& t : all) {
    auto b = hotkey::parse_hotkey_binding(t.display_label());
    ASSERT_TRUE(b) << t.display_label();
    ASSERT_EQ(b->tokens.size(), 1u);
    EXPECT_EQ(b->tokens[0], t) << t.display_label();
    EXPECT_EQ(vorlane::config::normalize_hotkey(b->display_string()), b->display_string());
  }
}

TEST(HotkeyParse, TokensCarryTheirCharacterOrNumber) {
  auto b = hotkey::parse_hotkey_binding("shift+f3");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->tokens, (std::vector<HotkeyToken>{{HotkeyToken::Shift}, HotkeyToken::function(3)}));
  EXPECT_FALSE(HotkeyToken::letter('A') == HotkeyToken::letter('B'));
  EXPECT_TRUE(hotkey::HotkeyBinding{}.global_shortcut() == std::nullopt);
}

TEST(HotkeyShortcut, HandBuiltSymbolWithoutANameHasNone) {
  hotkey::HotkeyBinding b{{{HotkeyToken::Ctrl}, HotkeyToken::symbol('x')}};
  EXPECT_EQ(b.global_shortcut(), std::nullopt);
}

TEST(NormalizeHotkey, InvalidTextIsLoggedAndReplacedByRightAlt) {
  vorlane::testing::LogCapture logs;
  EXPECT_EQ(vorlane::config::normalize_hotkey("right ctrl"), "Right Ctrl");
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(vorlane::config::normalize_hotkey("ctrl+"), "Right Alt");
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "[vorlane] Invalid hotkey `ctrl+`: Hotkey contains an empty key "
                              "segment.\n"}));
  EXPECT_EQ(vorlane::config::default_hotkey(), "Right Alt");
}

}  // namespace
