// Finds what the TOML library cannot be trusted with, tracking strings and comments the way
// the TOML grammar delimits them.
#include "core/config/toml_guard.h"

#include <fmt/core.h>

#include <cctype>

namespace vorlane::config {
namespace {

enum class Context { Outside, Comment, Basic, MultiBasic, Literal, MultiLiteral };

bool ascii_whitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The non-ASCII code points the library takes for whitespace (and skips after a line-ending
// backslash); for these its test is sound.
bool library_whitespace(char32_t c) {
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// The code point of the UTF-8 sequence at `at` and its length, or length 0 when ill-formed.
std::pair<char32_t, size_t> decode(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead >= 0xF8 || at + length > text.size()) return {0, 0};
  char32_t cp = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return {cp, length};
}

// What ends a bare value (a number, a date, a boolean): the library scans up to one of these
// before it looks at what it read, quotes included.
bool ends_bare_value(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ']' || c == '}' || c == ',' ||
         c == '#';
}

size_t quote_run(std::string_view text, size_t at, char quote) {
  size_t n = 0;
  while (at + n < text.size() && text[at + n] == quote)
    ++n;
  return n;
}

}  // namespace

std::expected<std::string, std::string> guard_toml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t line = 1;
  size_t line_start = 0;  // byte offset of the current line
  auto fail = [&](size_t at, std::string_view what) {
    size_t column = 1;
    for (size_t i = line_start; i < at; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return std::unexpected(fmt::format("{} at line {}, column {}", what, line, column));
  };

  Context context = Context::Outside;
  // Outside strings: whether a value comes next, and the open arrays ('A'), inline tables
  // ('T') and table headers ('H'), so that a bare value can be told from a key.
  bool expect_value = false;
  std::string open;
  size_t i = 0;
  if (text.starts_with("\xEF\xBB\xBF")) {  // a byte-order mark, which the library skips
    out.append(text.substr(0, 3));
    i = 3;
    line_start = 3;
  }
  while (i < text.size()) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    size_t take = 1;
    switch (context) {
      case Context::Outside:
        if (u >= 0x80) return fail(i, "unexpected character outside a string or comment");
        if (c == ' ' || c == '\t' || c == '\r') break;
        if (c == '\n') {
          if (open.empty()) expect_value = false;
        } else if (c == '#') {
          context = Context::Comment;
        } else if (c == '"' || c == '\'') {
          bool multi = quote_run(text, i, c) >= 3;
          take = multi ? 3 : 1;
          context = c == '"' ? (multi ? Context::MultiBasic : Context::Basic)
                             : (multi ? Context::MultiLiteral : Context::Literal);
          expect_value = false;
        } else if (c == '=') {
          expect_value = true;
        } else if (c == '[') {
          open += expect_value ? 'A' : 'H';  // an array's elements are values
        } else if (c == '{') {
          open += 'T';
          expect_value = false;
        } else if (c == ',') {
          expect_value = !open.empty() && open.back() == 'A';
        } else if (c == ']' || c == '}') {
          if (!open.empty()) open.pop_back();
          expect_value = false;
        } else if (expect_value) {
          size_t end = i;
          bool spaced = false;
          auto ends = [&](unsigned char b) {
            return spaced ? b == '\n' || b == '\r' || b == ']' || b == '}' || b == ',' || b == '#'
                          : ends_bare_value(b);
          };
          for (;;) {
            while (end < text.size() && !ends(static_cast<unsigned char>(text[end]))) {
              if (static_cast<unsigned char>(text[end]) >= 0x80) {
                return fail(end, "unexpected character in a value");
              }
              ++end;
            }
            // A date and its time may stand apart by one space; the library then reads on
            // over spaces as well, looking for the time.
            if (!spaced && end + 1 < text.size() && text[end] == ' ' &&
                std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
              spaced = true;
              continue;
            }
            break;
          }
          take = end - i;
          expect_value = false;
        }
        break;
      case Context::Comment:
        if (c == '\n') context = Context::Outside;
        break;
      case Context::Basic:
        if (c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
          take = 2;
        } else if (c == '"' || c == '\n') {
          context = Context::Outside;
        }
        break;
      case Context::Literal:
        if (c == '\'' || c == '\n') context = Context::Outside;
        break;
      case Context::MultiBasic:
      case Context::MultiLiteral: {
        const char quote = context == Context::MultiBasic ? '"' : '\'';
        if (c == quote) {
          take = quote_run(text, i, quote);
          if (take >= 3) context = Context::Outside;
          break;
        }
        if (context == Context::MultiLiteral || c != '\\') break;
        // A backslash: an escape, or a line ending whose whitespace runs to the next
        // character. The library tests the character after it for whitespace.
        size_t next = i + 1;
        while (next < text.size()) {
          auto u_next = static_cast<unsigned char>(text[next]);
          if (ascii_whitespace(u_next)) {
            ++next;
            continue;
          }
          if (u_next < 0x80) break;
          auto [cp, length] = decode(text, next);
          if (length == 0 || !library_whitespace(cp)) break;
          next += length;
        }
        if (next == i + 1) {
          if (next < text.size() && static_cast<unsigned char>(text[next]) >= 0x80) {
            return fail(next, "unknown escape sequence in a multi-line string");
          }
          take = next < text.size() ? 2 : 1;
          break;
        }
        for (size_t k = i; k < next; ++k) {
          if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
          }
        }
        out.append(text.substr(i, next - i));
        i = next;
        if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
          auto [cp, length] = decode(text, i);
          if (length == 0) return fail(i, "invalid UTF-8 in a multi-line string");
          out += cp <= 0xFFFF ? fmt::format("\\u{:04X}", static_cast<unsigned>(cp))
                              : fmt::format("\\U{:08X}", static_cast<unsigned>(cp));
          i += length;
        }
        continue;
      }
    }
    for (size_t k = i; k < i + take; ++k) {
      if (text[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    out.append(text.substr(i, take));
    i += take;
  }
  return out;
}

}  // namespace vorlane::config
