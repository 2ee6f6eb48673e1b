// Secret text leaves no copy in freed memory: secure field text, compositions, the text of key
// events and the undo history's snapshots are zeroed before their blocks are freed.
#include <gtest/gtest.h>

#include <string>

#include "base/testing/allocation_count.h"
#include "quon/edit/ime.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

struct FreedMemory : ::testing::Test {
  // Long enough to live on the heap; the needle skips the bytes an allocator may reuse.
  static constexpr const char* kSecret = "correct-horse-battery-staple-0123456789-abcdefgh";
  void SetUp() override { base::testing::watch_freed_needle(kSecret + 16); }
  void TearDown() override { leaks(); }
  int leaks() { return base::testing::freed_with_needle(); }
};

TEST_F(FreedMemory, APlainCopyIsSeenSoTheCheckWorks) {
  { std::string copy(kSecret); }
  EXPECT_GT(leaks(), 0);
}

TEST_F(FreedMemory, SecureFieldsTypedAndEditedLeaveNoCopy) {
  {
    TextEdit e;
    e.line_mode = LineMode::SingleLine;
    e.set_secure(true);
    for (const char* p = kSecret; *p; ++p)
      e.key(KeyEvent::text(std::string_view(p, 1)), nullptr);
    e.key(KeyEvent::text(kSecret), nullptr);  // a paste-like run of text in one event
    e.key(KeyEvent::named(Key::Kind::Backspace), nullptr);
    e.key(KeyEvent::named(Key::Kind::Left), nullptr);
    e.key(KeyEvent::named(Key::Kind::Delete), nullptr);
    TextEdit copy = e;
    copy.revealed = true;
    copy.conceal();
    e = copy;
  }
  EXPECT_EQ(leaks(), 0);
}

TEST_F(FreedMemory, CompositionsAndKeyEventsLeaveNoCopy) {
  {
    TextEdit e("field");
    e.line_mode = LineMode::MultiLine;
    e.preedit = Preedit{kSecret, std::nullopt};
    TextEdit shown = e;
    shown.clear_preedit();
    e.undo();  // cancels the composition
    e.preedit = Preedit{kSecret, std::nullopt};
    const KeyEvent event = KeyEvent::text(kSecret);
    KeyEvent replayed = event;
    const std::string_view secret(kSecret);
    Ime update{Ime::Preedit{ZeroingText(secret.begin(), secret.end()), std::nullopt}};
    Ime commit{Ime::Commit{ZeroingText(secret.begin(), secret.end())}};
    Ime kept = update;
    EXPECT_EQ(kept.text(), secret);
    EXPECT_EQ(commit.text(), secret);
  }
  EXPECT_EQ(leaks(), 0);
}

TEST_F(FreedMemory, UndoSnapshotsLeaveNoCopy) {
  {
    TextEdit e("start ");
    e.line_mode = LineMode::MultiLine;
    std::string pasted = sanitize_text(kSecret, false, e.line_mode);
    e.insert(pasted);
    zero_string(pasted);
    for (const char* p = kSecret; *p; ++p)
      e.key(KeyEvent::text(std::string_view(p, 1)), nullptr);
    TextEdit other = e;  // shares the history until the next write
    other.insert("!");
    e.key(KeyEvent::command(U'z', {.cmd = true}), nullptr);
    e.key(KeyEvent::command(U'z', {.shift = true, .cmd = true}), nullptr);
    e.set_text("replaced");
  }
  EXPECT_EQ(leaks(), 0);
}

}  // namespace
}  // namespace quon::edit
