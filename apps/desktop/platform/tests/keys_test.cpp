#include "apps/desktop/platform/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/cg/sim.h"
#include "os/sim/sim.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using vorlane::hotkey::HotkeyToken;
using vorlane::keys::key_codes;
using vorlane::keys::KeyEntry;
using vorlane::keys::pressed_keys;
namespace kb = os::cg::sim;

TEST(KeyTable, GivesMacVirtualKeyCodes) {
  struct Case {
    HotkeyToken token;
    std::optional<KeyEntry> entry;
  } cases[] = {
      {{HotkeyToken::Ctrl}, KeyEntry{59, 62}},
      {{HotkeyToken::RightCtrl}, KeyEntry{62, std::nullopt}},
      {{HotkeyToken::Alt}, KeyEntry{58, 61}},
      {{HotkeyToken::Shift}, KeyEntry{56, 60}},
      {{HotkeyToken::Win}, KeyEntry{55, 54}},
      {{HotkeyToken::RightWin}, KeyEntry{54, std::nullopt}},
      {{HotkeyToken::Backspace}, KeyEntry{51, std::nullopt}},
      {{HotkeyToken::Delete}, KeyEntry{117, std::nullopt}},
      {{HotkeyToken::Insert}, std::nullopt},
      {{HotkeyToken::PageDown}, KeyEntry{121, std::nullopt}},
      {HotkeyToken::letter('A'), KeyEntry{0, std::nullopt}},
      {HotkeyToken::letter('a'), KeyEntry{0, std::nullopt}},
      {HotkeyToken::letter('Z'), KeyEntry{6, std::nullopt}},
      {HotkeyToken::letter('1'), std::nullopt},
      {HotkeyToken::digit('0'), KeyEntry{29, std::nullopt}},
      {HotkeyToken::digit('9'), KeyEntry{25, std::nullopt}},
      {HotkeyToken::function(1), KeyEntry{122, std::nullopt}},
      {HotkeyToken::function(17), KeyEntry{64, std::nullopt}},
      {HotkeyToken::function(20), KeyEntry{90, std::nullopt}},
      {HotkeyToken::function(21), std::nullopt},
      {HotkeyToken::symbol('\\'), KeyEntry{42, std::nullopt}},
      {HotkeyToken::symbol('`'), KeyEntry{50, std::nullopt}},
      {HotkeyToken::symbol('!'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_codes(c.token), c.entry) << c.token.display_label();
  }
}

class KeyState : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(KeyState, KeyIsDownInEitherSourceState) {
  kb::set_key_state(os::cg::EventSourceStateId::CombinedSessionState, 49, true);
  EXPECT_TRUE(vorlane::keys::is_key_down(49));
  kb::set_key_state(os::cg::EventSourceStateId::HidSystemState, 36, true);
  EXPECT_TRUE(vorlane::keys::is_key_down(36));
  EXPECT_FALSE(vorlane::keys::is_key_down(48));
}

TEST_F(KeyState, UnsidedModifierIsSatisfiedByEitherSide) {
  auto binding = *vorlane::hotkey::parse_hotkey_binding("Ctrl + Space");
  kb::set_key_down(49, true);
  EXPECT_FALSE(vorlane::keys::is_binding_down(binding));
  kb::set_key_down(62, true);
  EXPECT_TRUE(vorlane::keys::is_binding_down(binding));
  kb::set_key_down(62, false);
  kb::set_key_down(59, true);
  EXPECT_TRUE(vorlane::keys::is_binding_down(binding));

  auto insert = *vorlane::hotkey::parse_hotkey_binding("Ctrl + Insert");
  EXPECT_FALSE(vorlane::keys::is_binding_down(insert));
  EXPECT_FALSE(vorlane::keys::is_binding_down({}));
}

TEST_F(KeyState, PressedKeysComeWithTheirSideInTheFixedOrder) {
  EXPECT_THAT(pressed_keys(), IsEmpty());
  kb::set_key_down(0, true);   // A first
  kb::set_key_down(60, true);  // then Right Shift
  EXPECT_THAT(pressed_keys(),
              ElementsAre(HotkeyToken{HotkeyToken::RightShift}, HotkeyToken::letter('A')));

  os::sim::reset();
  for (os::cg::KeyCode code : {59, 55, 122, 50, 29})
    kb::set_key_down(code, true);
  EXPECT_THAT(
      pressed_keys(),
      ElementsAre(HotkeyToken{HotkeyToken::LeftCtrl}, HotkeyToken{HotkeyToken::LeftWin},
                  HotkeyToken::digit('0'), HotkeyToken::function(1), HotkeyToken::symbol('`')));
}

}  // namespace
