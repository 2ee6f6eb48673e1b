// Editing keys: the key table over small texts written with their selection ("ab|c" a caret,
// "a[b]c" anchor and caret), the Control-letter bindings, and the moves that read a layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/text/cursor.h"
#include "quon/text/tests/text_fixture.h"

namespace quon::edit {
namespace {

using K = Key::Kind;
using M = Modifiers;

// "ab|c": caret at 2; "a[bc]": anchor 1, caret 3; "a]bc[": anchor 3, caret 1.
TextEdit at(std::string_view marked, LineMode mode = LineMode::MultiLine) {
  std::string text;
  size_t anchor = 0, caret = 0;
  for (char c : marked) {
    if (c == '|') {
      anchor = caret = text.size();
    } else if (c == '[') {
      anchor = text.size();
    } else if (c == ']') {
      caret = text.size();
    } else {
      text += c;
    }
  }
  TextEdit e(text);
  e.line_mode = mode;
  e.anchor = anchor;
  e.caret = caret;
  return e;
}

std::string shown(const TextEdit& e) {
  std::string out = e.text;
  if (e.anchor == e.caret) return out.insert(e.caret, "|");
  if (e.anchor > e.caret) return out.insert(e.anchor, "[").insert(e.caret, "]");
  return out.insert(e.caret, "]").insert(e.anchor, "[");
}

KeyEvent key(K k, M m = {}) {
  KeyEvent e = KeyEvent::named(k);
  e.modifiers = m;
  return e;
}

KeyEvent command(char32_t c, M m = {}) {
  m.cmd = true;
  return KeyEvent::command(c, m);
}

KeyEvent control(std::string_view letter, bool shift = false) {
  KeyEvent e = KeyEvent::text(letter);
  e.modifiers = {.shift = shift, .ctrl = true};
  return e;
}

KeyEvent typed(std::string_view s, M m = {}) {
  KeyEvent e = KeyEvent::text(s);
  e.modifiers = m;
  return e;
}

struct Case {
  const char* before;
  KeyEvent event;
  const char* after;
};

void run(const std::vector<Case>& cases, LineMode mode = LineMode::MultiLine) {
  for (const Case& c : cases) {
    TextEdit e = at(c.before, mode);
    const EditOutcome out = e.key(c.event, nullptr);
    EXPECT_EQ(shown(e), c.after) << c.before << " with " << debug_text(c.event.key);
    EXPECT_TRUE(out.empty()) << c.before << " with " << debug_text(c.event.key);
  }
}

TEST(EditingKeys, MovesAndTheirSelections) {
  run({
      {"ab[cd]ef", key(K::Left), "ab|cdef"},
      {"ab[cd]ef", key(K::Right), "abcd|ef"},
      {"ab|cd", key(K::Left, {.shift = true}), "a]b[cd"},
      {"ab|cd", key(K::Right, {.shift = true}), "ab[c]d"},
      {"|ab", key(K::Left), "|ab"},
      {"ab|", key(K::Right), "ab|"},
      {"a[b\n]cd", key(K::Left, {.cmd = true}), "ab\n|cd"},  // the target is not before the caret
      {"ab\ncd|e", key(K::Left, {.cmd = true}), "ab\n|cde"},
      {"a|b\ncd", key(K::Right, {.cmd = true}), "ab|\ncd"},
      {"one two|", key(K::Left, {.alt = true}), "one |two"},
      {"|one two", key(K::Right, {.alt = true}), "one| two"},
      {"e\u0301|x", key(K::Left), "|e\u0301x"},  // one grapheme of two code points
      {"ab|c", key(K::Home), "|abc"},
      {"a|bc", key(K::End, {.shift = true}), "a[bc]"},
      {"ab\nc|d", key(K::Up), "|ab\ncd"},
      {"a|b\ncd", key(K::Down), "ab\ncd|"},
      {"a|b\ncd", key(K::Down, {.shift = true}), "a[b\ncd]"},
      {"ab|c", command(U'a'), "[abc]"},
      {"ab|c", key(K::PageDown), "ab|c"},
      {"ab|c", key(K::Modifier), "ab|c"},
  });
}

TEST(EditingKeys, ControlBindingsReplayTheNamedKeys) {
  run({
      {"ab|c", control("b"), "a|bc"},
      {"ab|c", control("B", true), "a]b[c"},
      {"x\nab|c", control("a", true), "x\n]ab[c"},
      {"x\na|bc\nd", control("e"), "x\nabc|\nd"},
      {"a|bc", control("f"), "ab|c"},
      {"a|bc", control("d"), "a|c"},
      {"ab|c", control("h"), "a|c"},
      {"a|b\ncd", control("n"), "ab\ncd|"},
      {"ab\nc|d", control("p"), "|ab\ncd"},
      {"ab|cd\nef", control("k"), "ab|\nef"},
      {"abcd|\nef", control("k"), "abcd|ef"},
      {"abcd|", control("k"), "abcd|"},
      {"a[bc]d", control("k"), "a|d"},
      {"ab|c", control("c"), "ab|c"},
  });
  struct Binding {
    KeyEvent event;
    std::optional<char> want;
  };
  KeyEvent with_command = control("a");
  with_command.modifiers.cmd = true;
  KeyEvent with_option = control("a");
  with_option.modifiers.alt = true;
  KeyEvent enter = key(K::Enter, {.ctrl = true});
  const Binding bindings[] = {
      {control("A", true), 'a'},  {with_command, std::nullopt},  {with_option, std::nullopt},
      {typed("a"), std::nullopt}, {control("c"), std::nullopt},  {control("\u00e9"), std::nullopt},
      {enter, std::nullopt},      {control("ab"), std::nullopt},
  };
  for (const Binding& b : bindings)
    EXPECT_EQ(b.event.control_binding(), b.want) << debug_text(b.event.key);
}

TEST(EditingKeys, Deletions) {
  run({
      {"ab|c", key(K::Backspace), "a|c"},
      {"a[bc]d", key(K::Backspace), "a|d"},
      {"|abc", key(K::Backspace), "|abc"},
      {"one two|", key(K::Backspace, {.alt = true}), "one |"},
      {"ab\ncd|e", key(K::Backspace, {.cmd = true}), "ab\n|e"},
      {"ab\n|cd", key(K::Backspace, {.cmd = true}), "ab\n|cd"},
      {"ab\n|cd", key(K::Backspace), "ab|cd"},
      {"a|bc", key(K::Delete), "a|c"},
      {"|one two", key(K::Delete, {.alt = true}), "| two"},
      {"abc|", key(K::Delete), "abc|"},
      {"x\U0001F468\u200D\U0001F469|", key(K::Backspace), "x|"},
  });
}

TEST(EditingKeys, TypedText) {
  run({
      {"a|c", typed("b"), "ab|c"},
      {"a[xx]c", typed("b"), "ab|c"},
      {"a|c", typed("b", {.cmd = true}), "a|c"},
      {"a|c", typed("\x01\x02"), "a|c"},
      {"a|c", typed("x\r\ny"), "ax\ny|c"},
  });
  run({{"a|c", typed("x\ny\tz"), "axyz|c"}}, LineMode::SingleLine);
}

TEST(EditingKeys, EnterSubmitsOrBreaksTheLine) {
  struct EnterCase {
    const char* name;
    LineMode mode;
    bool secure;
    M mods;
    bool submit;
    const char* after;
  };
  const EnterCase cases[] = {
      {"plain paragraph", LineMode::MultiLine, false, {}, true, "ab|"},
      {"Shift breaks the line", LineMode::MultiLine, false, {.shift = true}, false, "ab\n|"},
      {"Option breaks the line", LineMode::Unset, false, {.alt = true}, false, "ab\n|"},
      {"single line", LineMode::SingleLine, false, {.shift = true}, true, "ab|"},
      {"secure multi-line", LineMode::MultiLine, true, {}, false, "ab\n|"},
      {"secure multi-line with Command", LineMode::MultiLine, true, {.cmd = true}, true, "ab|"},
      {"secure unset", LineMode::Unset, true, {}, true, "ab|"},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e = at("ab|", c.mode);
    e.secure = c.secure;
    e.revealed = true;
    e.edited = true;
    const EditOutcome out = e.key(key(K::Enter, c.mods), nullptr);
    EXPECT_EQ(out.submit, c.submit);
    EXPECT_EQ(shown(e), c.after);
  }
  TextEdit composing = at("ab|");
  composing.preedit = Preedit{"k", std::nullopt};
  EXPECT_TRUE(composing.key(key(K::Enter), nullptr).empty());
  EXPECT_EQ(composing.text, "ab");

  TextEdit joined = at("one|");
  joined.rich = true;
  joined.blocks = {{kQuote, 0}};
  joined.key(key(K::Enter, {.shift = true}), nullptr);
  EXPECT_EQ(joined.joined, std::vector<uint32_t>{1}) << "a soft break in a rich field";
  EXPECT_EQ(joined.blocks, (std::vector<Block>{{kQuote, 0}, {kQuote, 0}}));
}

// Block-aware keys: each case starts from its blocks and ends with the blocks and text given.
struct BlockCase {
  const char* name;
  const char* before;
  std::vector<Block> blocks;
  KeyEvent event;
  const char* after;
  std::vector<Block> want;
};

TEST(EditingKeys, ListQuoteAndCodeLines) {
  const Block b1{kBulletList, 1}, b2{kBulletList, 2}, n0{kNumberedList, 0}, q{kQuote, 0},
      code{kCodeBlock, 0}, p{};
  const BlockCase cases[] = {
      {"Enter continues an item", "x\nitem|", {p, b1}, key(K::Enter), "x\nitem\n|", {p, b1, b1}},
      {"Enter on an empty item leaves the list", "x\n|", {p, n0}, key(K::Enter), "x\n|", {p, p}},
      {"Enter continues a quote", "q|", {q}, key(K::Enter), "q\n|", {q, q}},
      {"Enter on an empty last code line leaves the block",
       "c\n|",
       {code, code},
       key(K::Enter),
       "c\n|",
       {code, p}},
      {"Enter on an empty code line before more code",
       "c\n|\nd",
       {code, code, code},
       key(K::Enter),
       "c\n\n|\nd",
       {code, code, code, code}},
      {"Backspace lowers a nested item",
       "x\n|item",
       {p, b2},
       key(K::Backspace),
       "x\n|item",
       {p, b1}},
      {"Backspace turns a level-0 item into a paragraph",
       "x\n|item",
       {p, n0},
       key(K::Backspace),
       "x\n|item",
       {p, p}},
      {"Backspace at a quote's start joins the lines",
       "x\n|quote",
       {p, q},
       key(K::Backspace),
       "x|quote",
       {p}},
      {"Backspace on an empty quote line", "x\n|", {p, q}, key(K::Backspace), "x\n|", {p, p}},
      {"Tab indents", "|a", {b1}, key(K::Tab), "|a", {b2}},
      {"Shift+Tab outdents", "|a", {b1}, key(K::Tab, {.shift = true}), "|a", {{kBulletList, 0}}},
      {"Tab in code types a tab", "a|", {code}, key(K::Tab), "a\t|", {code}},
      {"Tab with Option does nothing", "|a", {b1}, key(K::Tab, {.alt = true}), "|a", {b1}},
      {"Right at the end of a quote appends a paragraph", "q|", {q}, key(K::Right), "q\n|", {q, p}},
      {"Down at the end of code appends a paragraph",
       "c|",
       {code},
       key(K::Down),
       "c\n|",
       {code, p}},
      {"Shift+Right does not", "q|", {q}, key(K::Right, {.shift = true}), "q|", {q}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e = at(c.before);
    e.rich = true;
    e.blocks = c.blocks;
    const EditOutcome out = e.key(c.event, nullptr);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(shown(e), c.after);
    EXPECT_EQ(e.blocks, c.want);
  }
}

TEST(EditingKeys, TabInCodeOpensAStepThatFollowingTypingJoins) {
  TextEdit e = at("a|");
  e.blocks = {{kCodeBlock, 0}};
  e.key(typed("b"), nullptr);
  e.key(key(K::Tab), nullptr);
  e.key(typed("c"), nullptr);
  e.key(typed("d"), nullptr);
  EXPECT_EQ(e.text, "ab\tcd");
  EXPECT_EQ(e.history->undo.size(), 2u);
  e.key(command(U'z'), nullptr);
  EXPECT_EQ(e.text, "ab");
  e.key(command(U'z', {.shift = true}), nullptr);
  EXPECT_EQ(e.text, "ab\tcd");
}

TEST(EditingKeys, CopyCutEscapeAndFormat) {
  TextEdit e = at("a[bc]d");
  EditOutcome out = e.key(command(U'c'), nullptr);
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(std::string_view(out.copy->data(), out.copy->size()), "bc");
  out = e.key(command(U'x'), nullptr);
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(shown(e), "a|d");
  // An empty selection copies nothing: key routing would otherwise wipe the clipboard.
  EXPECT_FALSE(e.key(command(U'c'), nullptr).copy);
  EXPECT_FALSE(e.key(command(U'x'), nullptr).copy);
  EXPECT_EQ(shown(e), "a|d");

  TextEdit secret = at("[pw]");
  secret.secure = true;
  EXPECT_TRUE(secret.key(command(U'c'), nullptr).empty());
  EXPECT_TRUE(secret.key(command(U'x'), nullptr).empty());
  EXPECT_EQ(secret.text, "pw");

  EXPECT_TRUE(e.key(key(K::Escape), nullptr).blur);
  e.preedit = Preedit{"k", std::nullopt};
  EXPECT_FALSE(e.key(key(K::Escape), nullptr).blur);

  TextEdit bold = at("[ab]");
  bold.rich = true;
  bold.key(command(U'b'), nullptr);
  ASSERT_EQ(bold.marks.size(), 1u);
  EXPECT_EQ(bold.marks[0].mark.kind, model::kBold);
  EXPECT_TRUE(bold.key(command(U'v'), nullptr).empty());
}

TEST(EditingKeys, LengthHidingFieldsKeepTheCaretAtTheEnd) {
  const auto hidden = [](const char* marked) {
    TextEdit e = at(marked);
    e.set_secure(true);
    return e;
  };
  TextEdit e = hidden("se|cret");
  e.key(key(K::Left), nullptr);
  EXPECT_EQ(shown(e), "secret|");
  e.key(key(K::Up, {.shift = true}), nullptr);
  EXPECT_EQ(shown(e), "[secret]");
  for (const KeyEvent& clears : {key(K::Backspace), key(K::Delete), control("k")}) {
    TextEdit f = hidden("se|cret");
    f.key(clears, nullptr);
    EXPECT_EQ(f.text, "") << debug_text(clears.key);
  }
  TextEdit edited = hidden("se|cret");
  edited.key(typed("x"), nullptr);  // replaces the pre-filled secret
  edited.key(typed("y"), nullptr);
  edited.key(key(K::Backspace), nullptr);
  EXPECT_EQ(edited.text, "x");
}

class LayoutKeys : public text::testing::TextTest {
 protected:
  LayoutKeys() : TextTest(text::testing::kDejaVuMono, "DejaVu Sans Mono") {}
};

TEST_F(LayoutKeys, VerticalTargetsKeepTheColumn) {
  const auto l = lay("aaa\nbbb\nccc");
  ASSERT_EQ(l->lines.size(), 3u);
  EXPECT_EQ(TextEdit::vertical_target(*l, 1, true), 5u);
  EXPECT_EQ(TextEdit::vertical_target(*l, 9, false), 5u);
  EXPECT_EQ(TextEdit::vertical_target(*l, 1, false), 0u) << "up from the first line";
  EXPECT_EQ(TextEdit::vertical_target(*l, 9, true), std::nullopt) << "down from the last line";
  EXPECT_EQ(TextEdit::vertical_target(text::TextLayout{}, 0, true), std::nullopt);

  TextEdit e = at("aaa\nb|bb\nccc");
  e.key(key(K::Down), l.get());
  EXPECT_EQ(shown(e), "aaa\nbbb\nc|cc");
  e.key(key(K::Down), l.get());
  EXPECT_EQ(shown(e), "aaa\nbbb\nccc|");
  e.key(key(K::Up, {.shift = true}), l.get());
  EXPECT_EQ(shown(e), "aaa\nbbb]\nccc[");
}

TEST_F(LayoutKeys, LineEndsFollowTheVisualLine) {
  const auto whole = lay("hello world");
  const auto l = lay("hello world", whole->width - 1);  // "hello " and "world"
  ASSERT_EQ(l->lines.size(), 2u);
  TextEdit e = at("h|ello world");
  e.key(key(K::Right, {.cmd = true}), l.get());
  EXPECT_EQ(shown(e), "hello| world") << "a soft-wrapped line ends before its last position";
  e.set_caret(8);
  e.key(key(K::Left, {.cmd = true}), l.get());
  EXPECT_EQ(shown(e), "hello |world");
  e.key(key(K::Right, {.cmd = true}), l.get());
  EXPECT_EQ(shown(e), "hello world|");
}

}  // namespace
}  // namespace quon::edit
