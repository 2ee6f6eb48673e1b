// The keys' debug form, which the interaction log prints, key equality and zeroed text.
#include "quon/edit/key_event.h"

#include <gtest/gtest.h>

namespace quon::edit {
namespace {

TEST(KeyDebugText, EachVariantAsTheLogsPrintIt) {
  using K = Key::Kind;
  struct Case {
    KeyEvent event;
    std::string_view want;
  };
  const Case cases[] = {
      {KeyEvent::text("a"), "Text(\"a\")"},
      {KeyEvent::text(" "), "Text(\" \")"},
      {KeyEvent::text("say \"hi\"\\\n"), "Text(\"say \\\"hi\\\"\\\\\\n\")"},
      {KeyEvent::text("é"), "Text(\"é\")"},
      {KeyEvent::named(K::Enter), "Enter"},
      {KeyEvent::named(K::Backspace), "Backspace"},
      {KeyEvent::named(K::PageDown), "PageDown"},
      {KeyEvent::named(K::PrintScreen), "PrintScreen"},
      {KeyEvent::named(K::ScrollLock), "ScrollLock"},
      {KeyEvent::named(K::Escape), "Escape"},
      {KeyEvent::named(K::Tab), "Tab"},
      {KeyEvent::named(K::ContextMenu), "ContextMenu"},
      {KeyEvent::command(U'k', {.cmd = true, .logo = true}), "Command('k')"},
      {KeyEvent::command(U'\'', {}), "Command('\\'')"},
      {KeyEvent::command(U'"', {}), "Command('\"')"},
      {KeyEvent::function(13), "Function(13)"},
      {KeyEvent::modifier(Modifier::ShiftLeft, false, {}),
       "Modifier { modifier: ShiftLeft, pressed: false }"},
      {KeyEvent::modifier(Modifier::Fn, true, {}), "Modifier { modifier: Fn, pressed: true }"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_text(c.event.key), c.want);
}

TEST(KeyEquality, SameVariantAndPayloadOnly) {
  using K = Key::Kind;
  EXPECT_EQ(KeyEvent::text("a").key, KeyEvent::text("a").key);
  EXPECT_NE(KeyEvent::text("a").key, KeyEvent::text("b").key);
  EXPECT_EQ(KeyEvent::command(U'z', {}).key, KeyEvent::command(U'z', {.shift = true}).key);
  EXPECT_NE(KeyEvent::command(U'z', {}).key, KeyEvent::text("z").key);
  EXPECT_NE(KeyEvent::function(1).key, KeyEvent::function(2).key);
  EXPECT_NE(KeyEvent::modifier(Modifier::AltLeft, true, {}).key,
            KeyEvent::modifier(Modifier::AltLeft, false, {}).key);
  EXPECT_NE(KeyEvent::modifier(Modifier::AltLeft, true, {}).key,
            KeyEvent::modifier(Modifier::AltRight, true, {}).key);
  EXPECT_EQ(KeyEvent::named(K::Up), KeyEvent::from_name("Up"));
  EXPECT_EQ(KeyEvent::named(K::ContextMenu), KeyEvent::from_name("ContextMenu"));
  EXPECT_EQ(KeyEvent::text("Command"), KeyEvent::from_name("Command")) << "has a payload";
  EXPECT_NE(KeyEvent::named(K::Up), (KeyEvent{KeyEvent::named(K::Up).key, {.alt = true}}));
}

}  // namespace
}  // namespace quon::edit
