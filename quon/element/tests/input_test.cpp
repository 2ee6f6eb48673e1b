// Text input elements: the text part derived from the edit (marks, blocks, pills, extra spans)
// and the display ranges of model ranges around a composition.
#include <gtest/gtest.h>

#include "quon/element/input_spec.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"

namespace quon {
namespace {

using edit::TextEdit;
namespace model = edit::model;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

TextEdit with_marks(std::string_view text, std::vector<edit::MarkRange> marks) {
  TextEdit e(text);
  e.marks = std::move(marks);
  return e;
}

edit::MarkRange mark(uint8_t kind, uint32_t s, uint32_t e, std::string value = {}) {
  return {{kind, std::move(value)}, s, e};
}

text::Font weight(float w) {
  text::Font f;
  f.weight = w;
  return f;
}

TEST(TextInput, PlainEditLeavesTheTextPartPlain) {
  El e = el::text_input(TextEdit("hello\nworld"), text::Font{});
  EXPECT_EQ(e.role, role::kTextbox);
  EXPECT_EQ(e.text->content, "hello\nworld");
  EXPECT_TRUE(e.text->wrap);
  EXPECT_TRUE(e.text->spans.empty());
  EXPECT_TRUE(e.text->strikes.empty());
  EXPECT_TRUE(e.text->blocks.empty());
  EXPECT_TRUE(e.text->pills.empty());
  EXPECT_EQ(e.input->edit.line_mode, edit::LineMode::MultiLine);
  EXPECT_EQ(e.input->placeholder_color, (Color{1, 1, 1, 0.4f}));
}

TEST(TextInput, BoldAddsTwoHundredFiftyWithinSixToNineHundred) {
  for (auto [font, expected] : {std::pair{500.0f, 750.0f}, {700.0f, 900.0f}, {300.0f, 600.0f}}) {
    El e = el::text_input(with_marks("bold", {mark(model::kBold, 0, 4)}), weight(font));
    ASSERT_EQ(e.text->spans.size(), 1u);
    EXPECT_EQ(e.text->spans[0].weight, expected) << font;
  }
}

TEST(TextInput, UnderlineTakesTheRunsColourOrTheTextColour) {
  El plain = el::text_input(with_marks("under", {mark(model::kUnderline, 0, 5)}), text::Font{});
  ASSERT_EQ(plain.text->spans.size(), 1u);
  EXPECT_EQ(plain.text->spans[0].underline, (text::Color{1, 1, 1, 1}));

  TextEdit code =
      with_marks("under code", {mark(model::kUnderline, 0, 10), mark(model::kCode, 6, 10)});
  El e = el::text_input(code, text::Font{});
  e.input->rich_style.code_text = text::Color{0, 1, 0, 1};
  e.sync_input_rich();
  ASSERT_EQ(e.text->spans.size(), 2u);
  EXPECT_EQ(e.text->spans[0].underline, (text::Color{1, 1, 1, 1}));
  EXPECT_EQ(e.text->spans[1].start, 6u);
  EXPECT_EQ(e.text->spans[1].underline, (text::Color{0, 1, 0, 1}));
  EXPECT_TRUE(e.text->spans[1].monospace);
}

TEST(TextInput, LinksAndStrikesBecomeRecords) {
  El e = el::text_input(with_marks("see docs now", {mark(model::kLinkMark, 4, 8, "https://x"),
                                                    mark(model::kStrike, 9, 12)}),
                        text::Font{});
  ASSERT_EQ(e.text->links.size(), 1u);
  EXPECT_EQ(e.text->links[0].target, "https://x");
  EXPECT_EQ(e.text->links[0].role, "link");
  EXPECT_EQ(e.text->links[0].start, 4u);
  ASSERT_EQ(e.text->strikes.size(), 1u);
  EXPECT_EQ(e.text->strikes[0].start, 9u);
  ASSERT_EQ(e.text->spans.size(), 1u);
  EXPECT_EQ(e.text->spans[0].underline->a, 0.65f);
}

TEST(TextInput, SecureEditShowsNoStylingAndIsConcealed) {
  TextEdit secret =
      with_marks("hunter22", {mark(model::kBold, 0, 4), mark(model::kPill, 4, 8, "p")});
  secret.secure = true;
  El e = el::text_input(secret, text::Font{});
  EXPECT_TRUE(e.secure());
  EXPECT_TRUE(e.text->concealed);
  EXPECT_EQ(e.text->input_secure, 1);
  EXPECT_EQ(e.text->content, kConcealMask);
  EXPECT_TRUE(e.text->spans.empty());
  EXPECT_TRUE(e.text->blocks.empty());
  EXPECT_TRUE(e.text->pills.empty());

  El single = std::move(e).single_line();
  EXPECT_EQ(single.text->content.size(), 8u * 3) << "one bullet per character";
  EXPECT_FALSE(single.text->wrap);
}

TEST(TextInput, ExtraSpansShowOnlyWhileSecureTextIsRevealed) {
  TextEdit secret("pass");
  secret.secure = true;
  text::Span extra;
  extra.start = 0;
  extra.end = 2;
  extra.italic = true;
  for (bool revealed : {false, true}) {
    secret.revealed = revealed;
    El e = el::text_input(secret, text::Font{});
    e.input->extra_spans = {extra};
    e.sync_input_rich();
    EXPECT_EQ(e.text->spans.size(), revealed ? 1u : 0u);
  }
}

TEST(DisplayRanges, MoveAndSplitAroundAComposition) {
  TextEdit e(std::string(30, 'a'));
  e.anchor = 10;
  e.caret = 15;
  e.preedit = edit::Preedit{"xyz", std::nullopt};
  struct Case {
    uint32_t start, end;
    Ranges expected;
  };
  const Case cases[] = {
      {12, 20, {{13, 18}}},          // starts inside the replaced selection
      {2, 8, {{2, 8}}},              // before it
      {11, 14, {}},                  // hidden behind the composition
      {5, 20, {{5, 10}, {13, 18}}},  // across it
      {16, 20, {{14, 18}}},          // after it: both ends move
      {5, 12, {{5, 10}}},
      {8, 8, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::display_ranges(e, c.start, c.end), c.expected) << c.start << ".." << c.end;
  e.preedit.reset();
  EXPECT_EQ(input::display_ranges(e, 12, 20), (Ranges{{12, 20}}));
}

TEST(DisplayRanges, EndsRoundDownToCharacters) {
  TextEdit e("aéb");  // é is bytes 1 and 2
  EXPECT_EQ(input::display_ranges(e, 2, 3), (Ranges{{1, 3}}));
  EXPECT_EQ(input::display_ranges(e, 0, 2), (Ranges{{0, 1}}));
}

TEST(TextInput, ComposedTextTakesTheMarksActiveAtTheCaret) {
  TextEdit e = with_marks("ab", {mark(model::kItalic, 0, 2)});
  e.anchor = e.caret = 2;
  e.preedit = edit::Preedit{"cd", std::nullopt};
  El el = el::text_input(e, text::Font{});
  EXPECT_EQ(el.text->content, "abcd");
  ASSERT_EQ(el.text->spans.size(), 1u);
  EXPECT_EQ(el.text->spans[0].end, 4u);
  EXPECT_TRUE(el.text->spans[0].italic);
}

TEST(TextInput, BlocksOnePerDisplayLineAndCodeLinesMonospaced) {
  TextEdit e("code\n\nmore");
  e.blocks = {{edit::kCodeBlock, 0}};  // sync_invariants pads to three paragraphs
  El el = el::text_input(e, text::Font{});
  ASSERT_EQ(el.text->blocks.size(), 3u);
  EXPECT_EQ(el.text->blocks[0].kind, edit::kCodeBlock);
  EXPECT_EQ(el.text->blocks[1], edit::Block{});
  EXPECT_EQ(el.text->blocks[2], edit::Block{});
  ASSERT_EQ(el.text->spans.size(), 1u);
  EXPECT_EQ(el.text->spans[0].end, 4u);
  EXPECT_TRUE(el.text->spans[0].monospace);

  TextEdit empty_code("\nx");
  empty_code.blocks = {{edit::kCodeBlock, 0}, {edit::kCodeBlock, 0}};
  El e2 = el::text_input(empty_code, text::Font{});
  ASSERT_EQ(e2.text->spans.size(), 1u) << "an empty code line gets no span";
  EXPECT_EQ(e2.text->spans[0].start, 1u);
}

TEST(TextInput, PillsBecomeChipsUnlessACompositionCutsThem) {
  TextEdit e = with_marks("hi @ann and @bob",
                          {mark(model::kPill, 3, 7, "ann"), mark(model::kPill, 12, 16, "bob")});
  El el = el::text_input(e, text::Font{});
  ASSERT_EQ(el.text->pills.size(), 2u);
  EXPECT_EQ(el.text->pills[1].start, 12u);

  el.input->pill_fallback = Rc<PillFn>::make([](std::string_view id) {
    return std::optional<text::PillChip>(
        text::PillChip{"fallback " + std::string(id), nullptr, {}, 0, 0});
  });
  el.input->pill_chip = Rc<PillFn>::make([](std::string_view id) -> std::optional<text::PillChip> {
    if (id != "bob") return std::nullopt;
    return text::PillChip{"chip", nullptr, text::Color{1, 0, 0, 1}, 0, 0};
  });
  el.sync_input_pills();
  el.sync_input_rich();
  EXPECT_EQ(el.text->pills[0].value, "fallback ann");
  EXPECT_EQ(el.text->pills[1].value, "chip");
  ASSERT_EQ(el.text->spans.size(), 1u) << "the chip's own colour styles its range";
  EXPECT_EQ(el.text->spans[0].start, 12u);

  e.anchor = 5;  // inside @ann: the edit's invariants move it to the pill's start
  e.caret = 9;
  e.preedit = edit::Preedit{"z", std::nullopt};  // replaces @ann and its space
  El composed = el::text_input(e, text::Font{});
  ASSERT_EQ(composed.text->pills.size(), 1u);
  EXPECT_EQ(composed.text->pills[0].start, 7u);
}

TEST(TextInput, SyncingTwiceGivesTheSameTextPart) {
  TextEdit e = with_marks("a b c", {mark(model::kBold, 0, 3), mark(model::kCode, 2, 5)});
  El el = el::text_input(e, text::Font{});
  const auto spans = el.text->spans;
  el.sync_input_pills();
  el.sync_input_rich();
  EXPECT_EQ(el.text->spans, spans);
}

}  // namespace
}  // namespace quon
