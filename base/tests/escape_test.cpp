// Escaped strings read back by Python's JSON and TOML readers as the text that was written.
#include "base/escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace base {
namespace {

std::string hex_of(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

TEST(Escape, JsonAndTomlReadersGetTheTextBack) {
  if (std::system("python3 -c 'import json, tomllib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with tomllib is missing";
  std::string controls;
  for (char c = 1; c < 0x20; ++c)
    controls += c;
  controls += '\x7f';
  const std::vector<std::string> texts = {"",
                                          "plain words",
                                          "a \"quote\" and a back\\slash",
                                          "tab\tline\nreturn\rback\bfeed\f",
                                          controls,
                                          std::string("nul\0inside", 10),
                                          "Olá ✓ 日本語"};
  const auto dir = std::filesystem::temp_directory_path() / "base_escape_test";
  std::filesystem::create_directories(dir);
  {
    std::ofstream json(dir / "texts.json", std::ios::binary);
    std::ofstream toml(dir / "texts.toml", std::ios::binary);
    // Each text in every form; TOML forbids a bare DEL, so only the full form goes there.
    json << '[';
    for (size_t i = 0; i < texts.size(); ++i) {
      json << (i ? "," : "") << '[' << quoted_string(texts[i]) << ','
           << quoted_string(texts[i], Escapes::keep_del) << ','
           << quoted_string(texts[i], Escapes::line_feed_only) << ']';
      toml << 't' << i << " = " << quoted_string(texts[i]) << '\n';
    }
    json << "]\n";
  }
  const std::string script =
      "import json, sys, tomllib\n"
      "d = sys.argv[1]\n"
      "j = json.load(open(d + '/texts.json', encoding='utf-8'))\n"
      "t = tomllib.load(open(d + '/texts.toml', 'rb'))\n"
      "for i, forms in enumerate(j):\n"
      "    print(*(s.encode().hex() for s in forms), t['t%d' % i].encode().hex())\n";
  std::ofstream(dir / "read.py") << script;
  const std::string command = "python3 " + (dir / "read.py").string() + " " + dir.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::vector<std::string> lines;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe))
    lines.emplace_back(line);
  EXPECT_EQ(pclose(pipe), 0) << "the readers refused the texts";
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string want = hex_of(texts[i]);
    EXPECT_EQ(lines[i], want + " " + want + " " + want + " " + want + "\n")
        << "text " << i << ": " << quoted_string(texts[i]);
  }
  std::filesystem::remove_all(dir);
}

TEST(Escape, EachFormEscapesOnlyWhatItsReadersNeed) {
  const struct {
    Escapes escapes;
    std::string_view text, quoted;
  } cases[] = {
      {Escapes::full, "Olá ✓", "\"Olá ✓\""},
      {Escapes::full, "a\tb\"c\\d\ne\x01", "\"a\\tb\\\"c\\\\d\\ne\\u0001\""},
      {Escapes::full, "\b\f\r\x1f\x7f", "\"\\b\\f\\r\\u001f\\u007f\""},
      {Escapes::keep_del, "\t\r\x1f\x7f", "\"\\t\\r\\u001f\x7f\""},
      {Escapes::line_feed_only, "a\tb\"c\\d\ne\x01", "\"a\\u0009b\\\"c\\\\d\\ne\\u0001\""},
      {Escapes::line_feed_only, "\b\f\r\x1f\x7f", "\"\\u0008\\u000c\\u000d\\u001f\x7f\""},
      {Escapes::line_feed_only, "Olá ✓", "\"Olá ✓\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quoted_string(c.text, c.escapes), c.quoted) << c.quoted;
}

// Expected texts are what Rust's `{:?}` prints for the same strings (rustc 1.x standard library),
// the form the messages follow.
TEST(Escape, DebugQuotingShowsWhatDoesNotPrintAsEscapes) {
  struct Case {
    std::string_view text, quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tcr\rlf\n", R"("tab\tcr\rlf\n")"},
      {std::string_view("nul\0one\x01"
                        "esc\x1b"
                        "del\x7f",
                        16),
       R"("nul\0one\u{1}esc\u{1b}del\u{7f}")"},
      {"c1\u0085\u009f", R"("c1\u{85}\u{9f}")"},
      {"quote's", R"("quote's")"},
      {"é→😀", R"("é→😀")"},
      {"\u00a0nbsp", R"("\u{a0}nbsp")"},
      {"a\u00ad\u200b\u2028\u202e\ufeff", R"("a\u{ad}\u{200b}\u{2028}\u{202e}\u{feff}")"},
      {"a\u0301\u3000\ue000", R"("a\u{301}\u{3000}\u{e000}")"},
      {"intro+x", R"("intro+x")"},
      {"bad\xff", "\"bad\uFFFD\""},  // not UTF-8: the replacement character
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace base
