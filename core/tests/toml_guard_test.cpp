// The pass that keeps settings text the TOML library cannot take safely away from it.
#include "core/config/toml_guard.h"

#include <gtest/gtest.h>

#include <sstream>

#include <toml++/toml.h>

namespace vorlane::config {
namespace {

std::string parsed(std::string_view text) {
  try {
    std::ostringstream out;
    out << toml::parse(text);
    return out.str();
  } catch (const toml::parse_error& e) {
    return "error";
  }
}

TEST(TomlGuard, RefusesNonAsciiOutsideStringsAndComments) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"café = 1\n", "at line 1, column 4"},
      {"\xC9\xA3", "at line 1, column 1"},
      {"a = 1\nb = 2 \xE3\x80\x81\n", "at line 2, column 7"},   // U+3001
      {"a = \"é\" \xEF\xAC\xB0\n", "at line 1, column 9"},      // U+FB30 after a string
      {"a = 'x' # é\n[é]\n", "at line 2, column 2"},            // after a comment
      {"a = \"\"\"\n\"\"\" é", "at line 2, column 5"},          // after a multi-line string
      {"a = '''x'''' é", "at line 1, column 14"},               // a quote of content
      {"a = \"\\\"\" é", "at line 1, column 10"},               // an escaped quote
      {"a = [\n  1,\n  \xC2\xA0 2]\n", "at line 3, column 3"},  // no-break space
      {"a = \"\"\"x\\é\"\"\"", "at line 1, column 10"},         // not an escape
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "at line 1, column 1"},      // only one byte-order mark
      // The library reads a bare value up to a space, "]", "}", "," or "#", quotes included.
      {"a = 1\"é\"", "at line 1, column 7"},
      {"a = [2, 1'é']", "at line 1, column 11"},
      {"a = {b = +\"é\"}", "at line 1, column 12"},
      {"a = 1979-05-27 07\"é\"", "at line 1, column 19"},
      {"a = 1979-05-27 0 \"\xE3\x80\x81\"", "at line 1, column 19"},
      {"a = [[0, 1.\"é\"]]", "at line 1, column 13"},
  };
  for (const Case& c : cases) {
    auto out = guard_toml_text(c.text);
    ASSERT_FALSE(out) << c.text;
    EXPECT_TRUE(out.error().ends_with(c.error)) << c.text << ": " << out.error();
    EXPECT_EQ(parsed(c.text), "error") << c.text;  // never valid TOML to begin with
  }
}

TEST(TomlGuard, LeavesValidTextAsItIsOrEquivalent) {
  struct Case {
    std::string text;
    std::string guarded;  // empty: unchanged
  } cases[] = {
      {"hotkey = \"Right ⌥\" # ⌘ é\n", ""},
      {"\xEF\xBB\xBFmic_device = 'Micro é'\n", ""},
      {"a = \"\"\"\n\"é\" ''\"\"\"\nb = '''ɣ''''\n", ""},
      {"\"ɣ\" = 1\n'ɟ'.x = 2\n", ""},
      {"a = \"\\\\\" # ɣ\n", ""},
      {"a = \"\"\"x\\\n  é\"\"\"\n", "a = \"\"\"x\\\n  \\u00E9\"\"\"\n"},
      {"a = \"\"\"x\\ \r\n\t\n\xF0\x9F\x98\x80y\"\"\"", "a = \"\"\"x\\ \r\n\t\n\\U0001F600y\"\"\""},
      {"a = \"\"\"\\\"\"\"\" # é", ""},
      {"1.\"é\" = 2\n[[a.'ɣ']]\nb = [1, \"é\", [2, 'ɣ']]\nt = {x = 1, \"é\" = 2}\n", ""},
      {"d = 1979-05-27 07:32:00Z # é\ne = [\n  1, # é\n  \"ɣ\",\n]\n", ""},
      // The library skips its own non-ASCII white space after a line-ending backslash.
      {"a = \"\"\"x\\\n\u00A0\u3000y\"\"\"", ""},
      {"a = \"\"\"x\\\n\u00A0é\"\"\"", "a = \"\"\"x\\\n\u00A0\\u00E9\"\"\""},
  };
  for (const Case& c : cases) {
    auto out = guard_toml_text(c.text);
    ASSERT_TRUE(out) << c.text << ": " << out.error();
    EXPECT_EQ(*out, c.guarded.empty() ? c.text : c.guarded);
    EXPECT_NE(parsed(c.text), "error") << c.text;
    EXPECT_EQ(parsed(*out), parsed(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace vorlane::config
