// Text specifications: case transforms and their offset maps checked against Python's own
// case mapping, span splitting at rings, the source and copy slices, concealment and the
// guarantee that concealed text leaves no copy in freed memory, and the text builders.
#include "quon/element/text_spec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/testing/allocation_count.h"
#include "quon/element/text_builders.h"
#include "quon/text/case_map.h"

namespace quon {
namespace {

std::string hex(std::string_view s) {
  std::string out;
  char buf[3];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

struct PyCase {
  std::string upper, lower;
  std::vector<uint32_t> upper_offsets, lower_offsets;  // shown offset per source character
};

// Python's str.upper() and str.lower() of each text, with the UTF-8 length of every
// character's own mapping summed into per-character offsets.
std::optional<std::vector<PyCase>> python_case(const std::vector<std::string>& texts) {
  std::string cmd =
      "python3 -c \"import sys\n"
      "for a in sys.argv[1:]:\n"
      "  s = bytes.fromhex(a).decode()\n"
      "  for f in (str.upper, str.lower):\n"
      "    o = [0]\n"
      "    for c in s: o.append(o[-1] + len(f(c).encode()))\n"
      "    print(f(s).encode().hex() + ' ' + ','.join(map(str, o[:-1])))\n"
      "\"";
  for (const std::string& t : texts)
    cmd += " " + hex(t);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string all;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p))
    all.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  std::istringstream in(all);
  std::vector<PyCase> out;
  auto read = [&](std::string& text, std::vector<uint32_t>& offsets) {
    std::string h, list;
    in >> h >> list;
    text = unhex(h);
    std::istringstream l(list);
    for (std::string v; std::getline(l, v, ',');)
      offsets.push_back(uint32_t(std::stoul(v)));
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    PyCase c;
    read(c.upper, c.upper_offsets);
    read(c.lower, c.lower_offsets);
    out.push_back(std::move(c));
  }
  return out;
}

TEST(CaseMapping, AgreesWithPythonOnTextAndPerCharacterOffsets) {
  const std::vector<std::string> table = {
      "straße",                          // ß becomes SS
      "ΟΔΟΣ ΟΔΟΣ.",                      // final sigma before a space and before punctuation
      "İstanbul ıi",                     // dotted and dotless i in the root locale
      "e\u0301cole \u0345",              // combining acute; ypogegrammeni upper-cases to Ι
      "ﬁne ﬀ ŉ",                         // ligatures and ŉ expand when upper-cased
      "👩‍👩‍👧 ok 🇫🇷",  // emoji sequences stay as they are
      "ǅ ǈ",                             // title-case digraphs
      "",
  };
  auto py = python_case(table);
  ASSERT_TRUE(py) << "python3 is needed as the oracle";
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i]);
    for (text::Case which : {text::Case::Upper, text::Case::Lower}) {
      const bool up = which == text::Case::Upper;
      const text::CaseMapped m = text::map_case(table[i], which);
      EXPECT_EQ(m.text, up ? (*py)[i].upper : (*py)[i].lower);
      const auto& expected = up ? (*py)[i].upper_offsets : (*py)[i].lower_offsets;
      ASSERT_EQ(m.offsets.size(), expected.size() + 1);
      for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(m.offsets[k].second, expected[k]) << "character " << k;
      EXPECT_EQ(m.offsets.back(),
                std::make_pair(uint32_t(table[i].size()), uint32_t(m.text.size())));
    }
  }
}

TextSpec spec(std::string text, uint8_t which = kNoCase) {
  TextSpec t(std::move(text));
  t.text_case = which;
  return t;
}

text::Span span(uint32_t s, uint32_t e) {
  text::Span x;
  x.start = s;
  x.end = e;
  return x;
}

text::TextHighlight highlight(uint32_t s, uint32_t e) {
  text::TextHighlight h;
  h.start = s;
  h.end = e;
  return h;
}

TEST(TextSpec, SharpSUpperCasesToTwoCapitalsAndMapsBack) {
  TextSpec t = spec("straße", kUpper);  // 6 characters, 7 bytes
  t.spans = {span(4, 6)};
  t.links.push_back({"x", std::nullopt, std::nullopt, "link", 0, 7, {}, {}, {}});
  t.apply_case();
  EXPECT_EQ(t.content, "STRASSE");
  EXPECT_EQ(t.spans[0].start, 4u);
  EXPECT_EQ(t.spans[0].end, 6u);
  EXPECT_EQ(t.links[0].end, 7u);
  EXPECT_EQ(t.source_slice(4, 6), "ß");
  EXPECT_EQ(t.source_slice(5, 6), "ß");  // inside the expansion: rounded to the character
  EXPECT_EQ(t.source_text(), "straße");
  EXPECT_EQ(t.copy_slice(0, 7), "straße");
}

TEST(TextSpec, LowerCasingUsesTheFinalSigmaAndRemapsRanges) {
  TextSpec t = spec("ΟΔΟΣ İ", kLower);
  t.strikes.push_back({0, 8, std::nullopt});  // the word
  t.highlights.push_back(highlight(9, 11));   // İ, which lower-cases to i + U+0307
  t.apply_case();
  EXPECT_EQ(t.content, "οδος i\u0307");
  EXPECT_EQ(t.strikes[0].end, 8u);
  EXPECT_EQ(t.highlights[0].start, 9u);
  EXPECT_EQ(t.highlights[0].end, 12u);
  EXPECT_EQ(t.source_slice(9, 12), "İ");
}

TEST(TextSpec, SpansSplitAtRingEdgesOnly) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> rings;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
  };
  const Case cases[] = {
      {{{3, 5}, {8, 12}}, {{0, 3}, {3, 5}, {5, 8}, {8, 10}}},
      {{{0, 10}}, {{0, 10}}},                         // on the span's ends: no cut
      {{{5, 5}, {5, 7}}, {{0, 5}, {5, 7}, {7, 10}}},  // duplicate cuts collapse
      {{{20, 30}}, {{0, 10}}},
  };
  for (const Case& c : cases) {
    TextSpec t = spec("0123456789abc");
    t.spans = {span(0, 10)};
    t.spans[0].weight = 700;
    for (auto [s, e] : c.rings)
      t.rings.push_back({s, e, {}, 1, 3});
    t.apply_case();
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const text::Span& s : t.spans) {
      got.emplace_back(s.start, s.end);
      EXPECT_EQ(s.weight, 700.0f);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TextSpec, WithoutCaseRingsOrConcealmentOnlyTheHashIsCleared) {
  TextSpec t = spec("Hello");
  t.hash_cache = {1, 100, 42};
  t.spans = {span(0, 5)};
  t.apply_case();
  EXPECT_EQ(t.hash_cache.present, 0u);
  EXPECT_EQ(t.content, "Hello");
  EXPECT_FALSE(t.source);
  EXPECT_EQ(t.spans.size(), 1u);
}

TEST(TextSpec, ACopyKeepsThePillTintMarkerColourAndRunOffset) {
  TextSpec t("ask Ana");
  t.pill_tint = Color{1, 0.5f, 0, 1};
  t.marker_color = Color{0, 1, 0, 0.5f};
  t.run_offset = 4;
  const TextSpec copy(t);
  EXPECT_EQ(copy.pill_tint, t.pill_tint);
  EXPECT_EQ(copy.marker_color, t.marker_color);
  EXPECT_EQ(copy.run_offset, t.run_offset);
}

TEST(TextSpec, BadSlicesAreAbsent) {
  TextSpec t = spec("aé");  // é is bytes 1 and 2
  EXPECT_EQ(t.source_slice(0, 3), "aé");
  EXPECT_FALSE(t.source_slice(0, 2));  // inside é
  EXPECT_FALSE(t.source_slice(2, 1));
  EXPECT_FALSE(t.source_slice(0, 9));
  EXPECT_FALSE(t.copy_slice(0, 2));
}

TEST(TextSpec, CopyLeavesExcludedRangesOut) {
  struct Case {
    std::vector<ByteRange> excluded;
    uint32_t start, end;
    std::string expected;
  };
  const Case cases[] = {
      {{{3, 5}}, 0, 10, "abcfghij"},  // fully inside: before and after joined
      {{{0, 4}}, 2, 8, "efgh"},       // over the start: the cursor moves on
      {{{6, 20}}, 2, 8, "cdef"},      // over the end
      {{{1, 2}, {4, 6}}, 0, 10, "acdghij"},
      {{{2, 3}}, 5, 8, "fgh"},  // outside the range
  };
  for (const Case& c : cases) {
    TextSpec t = spec("abcdefghij");
    t.excluded = c.excluded;
    EXPECT_EQ(t.copy_slice(c.start, c.end), c.expected);
  }
}

TEST(TextSpec, ConcealShowsTwelveBulletsWhateverTheLength) {
  for (auto [text, expected] : {std::pair<std::string, std::string_view>{"seven c", kConcealMask},
                                {"", ""},
                                {std::string(100, 'x'), kConcealMask}}) {
    TextSpec t = spec(text, kUpper);
    t.concealed = true;
    t.spans = {span(0, 1)};
    t.links.push_back({"x", std::nullopt, std::nullopt, "link", 0, 1, {}, {}, {}});
    t.highlights.push_back(highlight(0, 1));
    t.wrap = true;
    t.layout_word = 9;
    t.input_secure = 1;
    t.apply_case();
    EXPECT_EQ(t.content, text) << "concealed text is never case-transformed";
    t.conceal();
    EXPECT_EQ(t.content, expected);
    EXPECT_EQ(t.text_case, kNoCase);
    EXPECT_TRUE(t.spans.empty());
    EXPECT_TRUE(t.links.empty());
    EXPECT_EQ(t.highlights.size(), 1u);
    EXPECT_FALSE(t.wrap);
    EXPECT_EQ(t.layout_word, 0u);
    EXPECT_EQ(t.input_secure, 0);
    EXPECT_FALSE(t.copy_slice(0, 3));
  }
}

struct FreedMemory : ::testing::Test {
  // Long enough to live on the heap; the needle skips the bytes an allocator may reuse.
  static constexpr const char* kSecret = "correct-horse-battery-staple-0123456789-abcdefgh";
  void SetUp() override { base::testing::watch_freed_needle(kSecret + 16); }
  void TearDown() override { base::testing::freed_with_needle(); }
};

TEST_F(FreedMemory, PlainTextIsSeenSoTheCheckWorks) {
  { El e = el::text(kSecret); }
  EXPECT_GT(base::testing::freed_with_needle(), 0);
}

TEST_F(FreedMemory, ConcealedTextLeavesNoCopy) {
  {
    El e = el::text(kSecret);
    e.text_mut().concealed = true;
    El copy = e.clone();
    copy.text_mut().color = {1, 0, 0, 1};  // a second, unshared copy of the text part
    copy.text_mut().conceal();
    e.text_mut().replace_content("a replacement long enough to live on the heap");
  }
  EXPECT_EQ(base::testing::freed_with_needle(), 0);
}

TEST_F(FreedMemory, ConcealingACaseTransformedTextZeroesItsSource) {
  {
    TextSpec t = spec(kSecret, kLower);
    t.apply_case();
    ASSERT_TRUE(t.source);
    t.concealed = true;
    t.conceal();
  }
  EXPECT_EQ(base::testing::freed_with_needle(), 0);
}

TEST_F(FreedMemory, SecureInputLeavesNoCopy) {
  {
    edit::TextEdit edit(kSecret);
    edit.secure = true;
    El e = el::text_input(edit, text::Font{});
    El copy = e.clone();
    El single = std::move(copy).single_line();
  }
  EXPECT_EQ(base::testing::freed_with_needle(), 0);
}

TEST(TextBuilders, TextElementDefaults) {
  El e = el::text("hi");
  EXPECT_EQ(e.role, role::kText);
  ASSERT_TRUE(e.text);
  EXPECT_EQ(e.text->content, "hi");
  EXPECT_EQ(e.text->font.size, 13.0f);
  EXPECT_EQ(e.text->font.weight, 400.0f);
  EXPECT_EQ(e.text->text_case, kNoCase);
  EXPECT_EQ(e.text->limit, -1.0f);
  EXPECT_EQ(e.text->ratio, 1.5f);
  EXPECT_EQ(e.text->selection_color, (Color{1, 1, 1, 0.2f}));
}

TEST(TextBuilders, TruncateClearsWrapAndLetsTheElementShrink) {
  El e = el::text("long").wrap().truncate_with(kTruncateMiddle);
  EXPECT_FALSE(e.text->wrap);
  EXPECT_TRUE(e.text->truncate);
  EXPECT_EQ(e.text->truncate_at, kTruncateMiddle);
  EXPECT_EQ(e.style.shrink, 0x3F80);
  EXPECT_EQ(e.style.min_width, 0.0f);
}

TEST(TextBuilders, InputOnlyBuildersLeaveOtherElementsAlone) {
  El input = el::text_input(edit::TextEdit("x"), text::Font{});
  El before = input.clone();
  El after = std::move(input).truncate();
  EXPECT_FALSE(after.text->truncate);
  EXPECT_EQ(after.text->wrap, before.text->wrap);

  El plain = el::text("x").wrap();
  plain = std::move(plain).single_line();
  EXPECT_TRUE(plain.text->wrap);
}

}  // namespace
}  // namespace quon
