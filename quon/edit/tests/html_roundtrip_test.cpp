// Export then import gives the model back: random rich edits with nested and mixed lists,
// joined quotation and item lines, code blocks, overlapping marks, links and pills.
#include <gtest/gtest.h>

#include <random>

#include "quon/edit/html.h"
#include "quon/edit/tests/html_fixture.h"

namespace quon::edit {
namespace {

using namespace testing;

class Maker {
 public:
  explicit Maker(uint32_t seed) : rng_(seed) {}

  Model make() {
    Model m;
    const size_t lines = 1 + pick(7);
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < lines; ++i) {
      if (i > 0) m.text.push_back('\n');
      const Block block = random_block();
      const bool code = block.kind == model::kCodeBlock;
      const Block* prev = i > 0 ? &m.blocks.back() : nullptr;
      const bool join = prev && !code && *prev == block && pick(3) == 0;
      std::string line = code ? code_line() : (join || pick(6) != 0 ? words() : std::string());
      if (join) m.joined.push_back(uint32_t(i));
      const size_t start = m.text.size();
      m.text += line;
      m.blocks.push_back(block);
      if (!code && !line.empty()) spans.emplace_back(start, m.text.size());
    }
    for (const auto& [s, e] : spans) {
      for (size_t k = pick(4); k > 0; --k)
        m.marks.push_back(random_mark(m.text, s, e));
    }
    return m;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  Block random_block() {
    switch (pick(6)) {
      case 0:
        return bullet(uint8_t(pick(4)));
      case 1:
        return numbered(uint8_t(pick(4)));
      case 2:
        return kQ;
      case 3:
        return kC;
      default:
        return kP;
    }
  }

  // Words apart by single spaces; no white space at either end.
  std::string words() {
    static const char* const kWords[] = {
        "a",        "bc",     "d<e", "f&amp;", "\"q\"", "it's", "\u00e9t\u00e9",
        "x\u00a0y", "\u00a0", "1>0", "&#65;",  "@pill", "z"};
    std::string out;
    for (size_t n = 1 + pick(4); n > 0; --n) {
      if (!out.empty()) out.push_back(' ');
      out += kWords[pick(std::size(kWords))];
    }
    return out;
  }

  // Code keeps every space and tab; never empty.
  std::string code_line() {
    static const char* const kBits[] = {"  ", "\t", "if (a < b)", "&&", "x", "\"s\"", "</pre>"};
    std::string out;
    for (size_t n = 1 + pick(4); n > 0; --n)
      out += kBits[pick(std::size(kBits))];
    return out;
  }

  size_t boundary(const std::string& text, size_t s, size_t e) {
    size_t at = s + pick(e - s + 1);
    while (at > s && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      --at;
    return at;
  }

  MarkRange random_mark(const std::string& text, size_t s, size_t e) {
    size_t a = boundary(text, s, e), b = boundary(text, s, e);
    if (a > b) std::swap(a, b);
    static const char* const kTargets[] = {"/x", "https://a.example/?q=1&r=\"2\"", "#top",
                                           "mailto:someone", "page.html"};
    static const char* const kPills[] = {"u1", "a\"b", "<&>", ""};
    const uint8_t kind = uint8_t(pick(model::kMarkKinds));
    std::string value;
    if (kind == model::kLinkMark) value = kTargets[pick(std::size(kTargets))];
    if (kind == model::kPill) value = kPills[pick(std::size(kPills))];
    return {{kind, std::move(value)}, uint32_t(a), uint32_t(b)};
  }

  std::mt19937 rng_;
};

TEST(HtmlRoundTrip, ExportThenImportGivesTheModelBack) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const Model m = Maker(seed).make();
    const TextEdit e = edit_of(m);
    if (e.text.empty()) continue;
    const std::string html = html::export_range(e, 0, e.text.size());
    const TextEdit back = html::parse_rich(html);
    ASSERT_EQ(model_of(back), model_of(e))
        << "seed " << seed << "\n html " << html << "\n got  " << describe(model_of(back))
        << "\n want " << describe(model_of(e));
    ASSERT_EQ(html::export_range(back, 0, back.text.size()), html) << "seed " << seed;
  }
}

// The import of the export of an import is that import, for the shapes the random models above
// never make: empty lines at the ends of joined and code blocks, breaks after a closed code block,
// and a '<' that starts no tag.
TEST(HtmlRoundTrip, ImportOfItsOwnExportIsTheImport) {
  struct Case {
    std::string html;
    Model want;
  };
  const Case cases[] = {
      {"a<br><br>", {"a\n", {kP, kP}, {1}, {}}},
      {"<p>a<br><br><br></p>", {"a\n\n", {kP, kP, kP}, {1, 2}, {}}},
      {"<ul><li>a<br><br></li></ul>b", {"a\n\nb", {bullet(0), bullet(0), kP}, {1}, {}}},
      // A break after a closed code block begins a paragraph, not code.
      {"<pre>x</pre><br>y", {"x\ny", {kC, kP}, {}, {}}},
      {"<pre>x</pre><br><br>y", {"x\n\ny", {kC, kP, kP}, {2}, {}}},
      {"<ul><li><pre>x</pre><br>y</li></ul>", {"x\ny", {kC, bullet(0)}, {}, {}}},
      // Only the line feed right after "<pre>" is swallowed; the last one before "</pre>" begins
      // no line, wherever the block ends.
      {"<pre>\n\nx</pre>", {"\nx", {kC, kC}, {}, {}}},
      {"<pre><code>\nx</code></pre>", {"\nx", {kC, kC}, {}, {}}},
      {"<pre>x\n\n</pre>", {"x\n", {kC, kC}, {}, {}}},
      {"<pre>x\n\n</pre><p>y</p>", {"x\n\ny", {kC, kC, kP}, {}, {}}},
      {"<pre>x\n</pre>y", {"x\ny", {kC, kP}, {}, {}}},
      {"<pre>x<br></pre><p>y</p>", {"x\ny", {kC, kP}, {}, {}}},
      {"<p>a</p><pre></pre><p>b</p>", {"a\n\nb", {kP, kC, kP}, {}, {}}},
      {"<b><pre>x\n</pre>y</b>", {"x\ny", {kC, kP}, {}, {mark(model::kBold, 2, 3)}}},
      // A '<' with no '>' after it is text like any other.
      {std::string("a <b\x01\0 \t c", 10), {"a <b c", {kP}, {}, {}}},
      {"x<br>a < b\n c", {"x\na < b c", {kP, kP}, {1}, {}}},
      {"<pre>a <b\x01\tc", {"a <b\tc", {kC}, {}, {}}},
  };
  for (const Case& c : cases) {
    const TextEdit first = TextEdit::from_html(c.html);
    EXPECT_EQ(model_of(first), c.want) << c.html << "\n got " << describe(model_of(first));
    TextEdit selected = first;
    selected.set_selection(0, selected.text.size());
    const std::string html = selected.selected_html();
    const TextEdit back = TextEdit::from_html(html);
    EXPECT_EQ(model_of(back), model_of(first))
        << c.html << "\n html " << html << "\n got  " << describe(model_of(back));
  }
}

}  // namespace
}  // namespace quon::edit
