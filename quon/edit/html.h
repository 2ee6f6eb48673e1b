// HTML around the rich text model: the text helpers shared by import, export and the
// sanitiser; the import of a fragment into a rich edit; the export of a range of an edit; and
// the sanitiser that cleans HTML pasted from outside before anything reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::edit {
class TextEdit;
}

namespace quon::edit::html {

// One UTF-8 character: its code point and its length in bytes; a byte that starts no valid
// sequence is one byte long and reads as U+FFFD.
struct Utf8Char {
  char32_t cp;
  size_t len;
};
Utf8Char decode_utf8(std::string_view s, size_t at);
void append_utf8(std::string& out, char32_t cp);
// Unicode's White_Space property.
bool white_space(char32_t cp);
// U+0000 to U+001F and U+007F to U+009F.
bool control(char32_t cp);
// Tab, line feed, form feed, carriage return and space: the white space inside tags.
inline bool tag_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}
bool ascii_iequals(std::string_view a, std::string_view b);
// The offset moved back to the start of its UTF-8 character (never past 3 bytes).
size_t char_floor(std::string_view s, size_t at);

// A character reference's name and the character it stands for.
struct NamedCharacter {
  std::string_view name;
  char32_t cp;
};

// Text helpers.
std::string unescape(std::string_view text);
void escape(std::string_view text, std::string& out);
// At most 64 characters, without white space and controls, ASCII lowered.
std::string compact_url(std::string_view text);
bool href_allowed(std::string_view target);
std::string strip_nul(std::string_view text);
// Without white space, U+0000 to U+0020 and U+007F to U+009F; letters keep their case.
std::string strip_blank(std::string_view text);
// Two leading characters, each '/' or '\': a link to another host.
bool authority_relative(std::string_view url);

// Import: any HTML gives a rich model; the caller decides on `rich` and the pills.
TextEdit parse_rich(std::string_view html);

// Export of [lo, hi) of an edit whose marks are normalised, lo < hi on character boundaries.
std::string export_range(const TextEdit& edit, size_t lo, size_t hi);
void serialize_with_pills(const TextEdit& edit, size_t a, size_t b, std::string& out);
void serialize_marks(const TextEdit& edit, size_t a, size_t b, std::string& out);

// The sanitiser.
inline constexpr size_t kSanitizeLimit = 4u << 20;

struct Attribute {
  std::string name;  // lower case
  std::optional<std::string> value;
};
struct Tag {
  std::string name;                   // lower case
  std::vector<Attribute> attributes;  // the kept ones, in source order
  size_t end = 0;  // just after the '>', counted from the start of the parsed text
  bool self_closing = false;
};

std::string sanitize_html(std::string_view html);
// The text after "<" or "</"; none when it ends before the tag's '>' or inside a quoted value.
std::optional<Tag> parse_tag(std::string_view text);
void write_start_tag(const Tag& tag, std::string& out);
std::string decode_entities(std::string_view text);
bool style_allowed(std::string_view css);
bool css_allowed(std::string_view css);
bool allowed_url(std::string_view url, bool image);

}  // namespace quon::edit::html
