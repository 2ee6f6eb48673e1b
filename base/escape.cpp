// Strings written into JSON and TOML texts.
#include "base/escape.h"

#include <fmt/format.h>

#include <unicode/uchar.h>

#include "base/unicode.h"
#include "base/unicode_char.h"

namespace base {

namespace {
// The short escape of a control character, or nothing when it is written as \u00xx.
const char* short_escape(unsigned char c, Escapes escapes) {
  if (c == '\n') return "\\n";
  if (escapes == Escapes::line_feed_only) return nullptr;
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}
}  // namespace

void append_escaped(std::string& out, std::string_view text, Escapes escapes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || (c == 0x7f && escapes == Escapes::full)) {
      if (const char* short_form = short_escape(c, escapes)) {
        out += short_form;
      } else {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    } else {
      out += ch;
    }
  }
}

void append_quoted(std::string& out, std::string_view text, Escapes escapes) {
  out += '"';
  append_escaped(out, text, escapes);
  out += '"';
}

std::string quoted_string(std::string_view text, Escapes escapes) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text, escapes);
  return out;
}

namespace {
// Shown as itself in a quoted text: not a control, format, private-use, unassigned or surrogate
// code point, no separator but the space, and no mark that extends the character before it.
bool printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return !u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND);
  }
}
}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char32_t c : decode_utf8(utf8_lossy(text))) {
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (printable(c))
          out += encode_utf8(std::u32string_view(&c, 1));
        else
          out += fmt::format("\\u{{{:x}}}", uint32_t(c));
    }
  }
  out += '"';
  return out;
}

void append_markup_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace base
