// Key mapping of the window layer's key events, the physical key codes of macOS's virtual key
// codes, and the grouping of dragged files.
#include "quon/window/keys.h"

#include <gtest/gtest.h>

#include "os/cg/key_codes.h"
#include "quon/window/file_drop.h"

namespace quon::window::keys {
namespace {

using WKey = os::window::Key;
using os::window::kAlt;
using os::window::kControl;
using os::window::kShift;
using os::window::kSuper;

KeyInput with(keys::Key key_value, bool shift, bool command, bool alt = false,
              bool control = false) {
  return KeyInput{std::move(key_value), shift, command, alt, control, command};
}

TEST(MapKey, NamedAndCharacterKeysWithTheirModifiers) {
  struct Case {
    WKey key;
    uint32_t mods;
    std::optional<KeyInput> want;
  };
  const Case cases[] = {
      {WKey::character("A"), kSuper | kShift, with(keys::Key{Char{U'a'}}, true, true)},
      {WKey::character("a"), kSuper, with(keys::Key{Char{U'a'}}, false, true)},
      {WKey::character("A"), kShift, with(keys::Key{Text{"A"}}, true, false)},
      {WKey::character("é"), kSuper, with(keys::Key{Char{U'é'}}, false, true)},  // not ASCII: kept
      {WKey::character("ab"), 0, with(keys::Key{Text{"ab"}}, false, false)},     // from a dead key
      {WKey::character(""), kSuper, std::nullopt},
      {WKey::named("Space"), 0, with(keys::Key{Text{" "}}, false, false)},
      {WKey::named("Space"), kSuper, with(keys::Key{Text{" "}}, false, true)},
      {WKey::named("Enter"), kControl | kAlt,
       with(keys::Key{Named::Enter}, false, false, true, true)},
      {WKey::named("ArrowDown"), 0, with(keys::Key{Named::Down}, false, false)},
      {WKey::named("ScrollLock"), 0, with(keys::Key{Named::ScrollLock}, false, false)},
      {WKey::named("ContextMenu"), 0, with(keys::Key{ContextMenu{}}, false, false)},
      {WKey::named("F1"), 0, with(keys::Key{F{1}}, false, false)},
      {WKey::named("F13"), 0, with(keys::Key{F{13}}, false, false)},
      {WKey::named("F24"), 0, with(keys::Key{F{24}}, false, false)},
      {WKey::named("F25"), 0, std::nullopt},
      {WKey::named("F0"), 0, std::nullopt},
      {WKey::named("Shift"), kShift, std::nullopt},
      {WKey::named("AudioVolumeUp"), 0, std::nullopt},
      {WKey{WKey::Kind::Dead, "`"}, 0, std::nullopt},
      {WKey{WKey::Kind::Unidentified, ""}, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map_key(c.key, c.mods), c.want) << c.key.value;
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

// The code values are those the runtime's key routing knows the keys by: KeyA-KeyZ 19-44,
// Digit0-Digit9 5-14, F1-F24 159-182, Escape 114, Enter 57 and the modifier keys and Fn.
TEST(PhysicalCode, EachMacKeyTakesTheCodeValueOfItsPlace) {
  namespace vk = os::cg::key;
  for (size_t i = 0; i < vk::kLetters.size(); ++i)
    EXPECT_EQ(physical_code(vk::kLetters[i]), Code(19 + i)) << char('A' + i);
  for (size_t i = 0; i < vk::kDigits.size(); ++i)
    EXPECT_EQ(physical_code(vk::kDigits[i]), Code(5 + i)) << i;
  for (size_t i = 0; i < vk::kFunctions.size(); ++i)
    EXPECT_EQ(physical_code(vk::kFunctions[i]), Code(159 + i)) << "F" << i + 1;
  struct Case {
    uint16_t mac;
    std::optional<uint8_t> code;
  };
  const Case cases[] = {
      {vk::kEscape, 114},
      {vk::kReturn, 57},
      {vk::kOption, 50},
      {vk::kRightOption, 51},
      {0x39, 53},
      {vk::kControl, 55},
      {vk::kRightControl, 56},
      {vk::kCommand, 58},
      {vk::kRightCommand, 59},
      {vk::kShift, 60},
      {vk::kRightShift, 61},
      {0x3F, 115},                       // kVK_Function
      {vk::kHome, uint8_t(Code::Home)},  // 115 is Home to macOS, not Fn
      {0x34, std::nullopt},
      {0x80, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = physical_code(c.mac);
    EXPECT_EQ(got ? std::optional(uint8_t(*got)) : std::nullopt, c.code) << c.mac;
  }
}

TEST(FileDrop, FilesOfOneKindInARowShareAStep) {
  file_drop::FileDrop drop;
  for (const char* p : {"/a", "/b", "/c"})
    drop.file(p, true);
  drop.file("/a", false);
  drop.file("/b", false);
  drop.cancel();
  drop.file("/d", true);
  using S = file_drop::Step;
  EXPECT_EQ(drop.steps, (std::vector<S>{{S::Kind::Hovered, {"/a", "/b", "/c"}},
                                        {S::Kind::Dropped, {"/a", "/b"}},
                                        {S::Kind::Cancelled, {}},
                                        {S::Kind::Hovered, {"/d"}}}));
}

}  // namespace
}  // namespace quon::window::keys
