// The edit's secure display and its composition: concealing shows the mask again, and a
// cleared composition leaves no bytes behind in the edit.
#include <gtest/gtest.h>

#include <string>

#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

std::string bullets(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += kBullet;
  return out;
}

TEST(TextEdit, ConcealShowsTheMaskOfASecureEdit) {
  struct Case {
    const char* name;
    std::string text;
    bool secure;
    LineMode mode;
    std::string shown;
  };
  const Case cases[] = {
      {"per character", "pässword", true, LineMode::SingleLine, bullets(8)},
      {"length hidden", "pw", true, LineMode::MultiLine, bullets(kLengthHidingBullets)},
      {"empty stays empty", "", true, LineMode::SingleLine, ""},
      {"plain edit keeps its text", "open", false, LineMode::SingleLine, "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e(c.text);
    e.secure = c.secure;
    e.line_mode = c.mode;
    e.revealed = true;
    EXPECT_EQ(e.display().first, c.text);
    e.conceal();
    EXPECT_EQ(e.display().first, c.shown);
    EXPECT_EQ(e.revealed, !c.secure);
  }
}

TEST(TextEdit, ClearPreeditDropsTheComposition) {
  TextEdit e("ab");
  e.preedit = Preedit{"かな", std::pair<uint32_t, uint32_t>{0, 3}};
  EXPECT_EQ(e.display().first, "abかな");
  e.clear_preedit();
  EXPECT_FALSE(e.preedit);
  EXPECT_EQ(e.display().first, "ab");
  e.clear_preedit();  // nothing to clear
  EXPECT_FALSE(e.preedit);
}

}  // namespace
}  // namespace quon::edit
