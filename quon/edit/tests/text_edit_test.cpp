// The editing model's record: masks and their offset mappings, the composition in the display,
// pill snapping, paragraph and line queries, word steps and whole-text changes.
#include "quon/edit/text_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace quon::edit {
namespace {

using Span = std::pair<size_t, size_t>;

std::string bullets(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += kBullet;
  return out;
}

TextEdit secure_edit(std::string_view text, LineMode mode) {
  TextEdit e(text);
  e.line_mode = mode;
  e.set_secure(true);
  return e;
}

TextEdit with_pill(std::string_view text, uint32_t start, uint32_t end) {
  TextEdit e(text);
  e.marks.push_back({{model::kPill, "p"}, start, end});
  return e;
}

TEST(TextEditMasks, DisplayAndOffsetMappingsByMode) {
  const auto per_char = secure_edit("\u00e9", LineMode::SingleLine);  // one code point, 2 bytes
  EXPECT_EQ(per_char.display().first, bullets(1));
  EXPECT_EQ(per_char.display_index(2), 3u);
  EXPECT_EQ(per_char.model_index(3), 2u);
  EXPECT_EQ(per_char.model_index(5), 2u);  // floor(5 / 3) = 1 code point
  EXPECT_EQ(per_char.model_index(2), 0u);
  EXPECT_EQ(per_char.display_selection_range(0, 2), (Span{0, 3}));

  const auto unset = secure_edit("a\u00e9b", LineMode::Unset);
  EXPECT_EQ(unset.display().first, bullets(3));
  EXPECT_EQ(unset.model_index(6), 3u);
  EXPECT_EQ(unset.model_index(99), 4u);

  for (const std::string& secret : {std::string("x"), std::string(100, 'y')}) {
    const auto hidden = secure_edit(secret, LineMode::MultiLine);
    EXPECT_EQ(hidden.display().first, bullets(kLengthHidingBullets));
    EXPECT_EQ(hidden.model_index(0), secret.size());
    EXPECT_EQ(hidden.model_index(7), secret.size());
    EXPECT_EQ(hidden.display_index(0), 36u);
    EXPECT_EQ(hidden.display_selection_range(0, 1), (Span{0, 36}));
    EXPECT_EQ(hidden.display_selection_range(1, 1), (Span{0, 0}));
  }
  EXPECT_EQ(secure_edit("", LineMode::MultiLine).display().first, "");
  EXPECT_EQ(secure_edit("", LineMode::MultiLine).display_index(0), 0u);

  TextEdit revealed = secure_edit("abc", LineMode::MultiLine);
  revealed.revealed = true;
  EXPECT_EQ(revealed.display().first, "abc");
  EXPECT_EQ(revealed.model_index(9), 3u);
  EXPECT_EQ(revealed.display_index(2), 2u);
}

TEST(TextEditMasks, PreeditSplicesOverTheSelectionExceptInSecureFields) {
  TextEdit e("abc");
  e.set_selection(1, 2);
  e.preedit = Preedit{"xy", std::nullopt};
  const auto [shown, at] = e.display();
  EXPECT_EQ(shown, "axyc");
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (std::pair<uint32_t, uint32_t>{1, 3}));

  TextEdit s = secure_edit("abc", LineMode::SingleLine);
  s.preedit = Preedit{"xy", std::nullopt};
  s.revealed = true;
  EXPECT_EQ(s.display().first, "abc");
  EXPECT_FALSE(s.display().second);
}

TEST(TextEditSecure, TurningSecureOnKeepsTheTextAndDropsRichParts) {
  TextEdit e("one\ntwo");
  e.marks.push_back({{model::kBold, {}}, 0, 3});
  e.blocks[1] = {kQuote, 0};
  e.joined = {1};
  e.preedit = Preedit{"k", std::nullopt};
  const auto old = e.weak_history();
  e.set_secure(true);
  EXPECT_EQ(e.text, "one\ntwo");
  EXPECT_TRUE(e.marks.empty());
  EXPECT_TRUE(e.blocks.empty());
  EXPECT_TRUE(e.joined.empty());
  EXPECT_FALSE(e.preedit);
  EXPECT_FALSE(e.matches_history(old));
  EXPECT_EQ(e.display().first, bullets(7));
}

TEST(TextEditSecure, ConcealLeavesTheMaskAsTextWithAFreshHistory) {
  TextEdit e = secure_edit("abc", LineMode::SingleLine);
  e.revealed = true;
  const auto old = e.weak_history();
  e.conceal();
  EXPECT_FALSE(e.revealed);
  EXPECT_EQ(e.text, bullets(3));
  EXPECT_FALSE(e.matches_history(old));

  TextEdit hidden = secure_edit("abcdef", LineMode::MultiLine);
  hidden.conceal();
  EXPECT_EQ(hidden.text, bullets(kLengthHidingBullets));

  TextEdit plain("abc");
  const auto plain_history = plain.weak_history();
  plain.conceal();
  EXPECT_EQ(plain.text, "abc");
  EXPECT_TRUE(plain.matches_history(plain_history));
}

TEST(TextEditRecord, NewEditsAndCopies) {
  TextEdit e("a\nb\n");
  EXPECT_EQ(e.line_mode, LineMode::Unset);
  EXPECT_EQ(e.blocks.size(), 3u);
  EXPECT_EQ(e.anchor, 4u);
  EXPECT_EQ(e.caret, 4u);
  const TextEdit copy = e;
  EXPECT_TRUE(copy.matches_history(e.weak_history()));
  EXPECT_FALSE(TextEdit("a\nb\n").matches_history(e.weak_history()));

  e.marks.push_back({{model::kItalic, {}}, 0, 1});
  e.set_text("fresh");
  EXPECT_EQ(e.text, "fresh");
  EXPECT_TRUE(e.marks.empty());
  EXPECT_EQ(e.blocks.size(), 1u);
  EXPECT_EQ(e.caret, 5u);
  EXPECT_FALSE(e.matches_history(copy.weak_history()));

  TextEdit parts = TextEdit::from_parts("a\nb", {{{model::kBold, {}}, 0, 9}},
                                        {{kBulletList, 7}, {kNumberedList, 2}});
  EXPECT_TRUE(parts.rich);
  EXPECT_EQ(parts.blocks[0], (Block{kBulletList, 3}));
  EXPECT_EQ(parts.blocks[1], (Block{kNumberedList, 2}));
  ASSERT_EQ(parts.marks.size(), 1u);
  EXPECT_EQ(parts.marks[0].end, 3u);  // clamped to the text
}

TEST(TextEditSnapping, CaretsAndSelectionsLeavePills) {
  struct Case {
    const char* name;
    size_t anchor, caret;
    size_t want_anchor, want_caret;
  };
  // A pill over [2, 6) and another over [8, 11) of "ab@xyz c@uv".
  const Case cases[] = {
      {"nearer the start", 3, 3, 2, 2},
      {"a tie goes to the end", 4, 4, 6, 6},
      {"nearer the end", 5, 5, 6, 6},
      {"at the edge stays", 2, 2, 2, 2},
      {"forward selection grows over both", 3, 9, 2, 11},
      {"backward selection grows over both", 9, 3, 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e = with_pill("ab@xyz c@uv", 2, 6);
    e.marks.push_back({{model::kPill, "q"}, 8, 11});
    e.set_selection(c.anchor, c.caret);
    EXPECT_EQ(e.anchor, c.want_anchor);
    EXPECT_EQ(e.caret, c.want_caret);
  }
}

TEST(TextEditLines, EmptyAndPastTheEnd) {
  TextEdit empty;
  EXPECT_EQ(empty.display().first, "");
  const auto paragraphs = empty.paragraphs();
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0].index, 0u);
  EXPECT_EQ(paragraphs[0].end, 0u);
  EXPECT_EQ(empty.line_range(0), (Span{0, 0}));
  EXPECT_EQ(empty.line_range(5), (Span{0, 0}));

  TextEdit e("ab\n\ncd");
  e.blocks[2] = {kQuote, 0};
  e.joined = {2};
  EXPECT_EQ(e.line_range(1), (Span{3, 3}));
  EXPECT_EQ(e.line_range(2), (Span{4, 6}));
  EXPECT_EQ(e.line_range(3), (Span{6, 6}));
  EXPECT_EQ(e.line_of_byte(99), 2u);
  const auto p = e.paragraphs();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[2].block.kind, kQuote);
  EXPECT_TRUE(p[2].joined);
  EXPECT_FALSE(p[1].joined);

  struct Case {
    size_t anchor, caret, first, last;
  };
  const Case selections[] = {{0, 0, 0, 0}, {1, 4, 0, 1}, {0, 3, 0, 0}, {5, 1, 0, 2}, {6, 6, 2, 2}};
  for (const Case& c : selections) {
    e.set_selection(c.anchor, c.caret);
    EXPECT_EQ(e.selected_paragraphs(), std::make_pair(c.first, c.last))
        << c.anchor << ".." << c.caret;
  }
}

TEST(TextEditWords, StepsSkipWhiteSpaceAndTreatPillsAsWords) {
  // Vertical tab is not white space; the pill covers "@ann".
  TextEdit e = with_pill("hi  @ann x\vy\tz", 4, 8);
  struct Case {
    size_t from, next_end, prev_start;
  };
  const Case cases[] = {
      {0, 2, 0},  {2, 8, 0},  {3, 8, 0},   {4, 8, 0},    {6, 8, 4},
      {8, 12, 4}, {9, 12, 4}, {12, 14, 9}, {14, 14, 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e.next_word_end(c.from), c.next_end) << c.from;
    EXPECT_EQ(e.prev_word_start(c.from), c.prev_start) << c.from;
  }
  // A cluster is one step: the family emoji is a single word character run.
  TextEdit emoji("a \U0001F468\u200D\U0001F469 b");
  EXPECT_EQ(emoji.next_word_end(1), 13u);
  EXPECT_EQ(emoji.prev_word_start(13), 2u);

  TextEdit concealed = secure_edit("two words", LineMode::SingleLine);
  EXPECT_EQ(concealed.next_word_end(0), 9u);
  EXPECT_EQ(concealed.prev_word_start(9), 0u);
}

TEST(CountNewlines, MatchesAPlainCountAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::string text(300, 'a');
  for (char& c : text)
    c = "\n\x8a\x0a\xff a"[rng() % 6];
  for (size_t start = 0; start < 9; ++start) {
    for (size_t n = 0; start + n <= text.size(); n += 7) {
      const std::string_view piece = std::string_view(text).substr(start, n);
      ASSERT_EQ(count_newlines(piece), size_t(std::count(piece.begin(), piece.end(), '\n')))
          << start << "+" << n;
    }
  }
}

}  // namespace
}  // namespace quon::edit
