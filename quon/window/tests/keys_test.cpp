// Key mapping of the window layer's key events and the grouping of dragged files.
#include "quon/window/keys.h"

#include <gtest/gtest.h>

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
