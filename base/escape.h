// Strings written into JSON and TOML texts. Both read the same escapes: \" \\ \b \t \n \f \r and
// \u00xx. Other bytes pass as they are, so UTF-8 text stays readable.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Which characters a writer escapes, and how; each reader of a file expects one form.
enum class Escapes {
  // \" \\ \b \t \n \f \r, and \u00xx for every other control character and DEL.
  full,
  // As `full`, with DEL as itself.
  keep_del,
  // \" \\ and \n; \u00xx for every other control character; DEL as itself.
  line_feed_only,
};

void append_escaped(std::string& out, std::string_view text, Escapes escapes = Escapes::full);
// The text between double quotes, escaped. (Named apart from std::quoted, which argument-
// dependent lookup would pick for a std::string.)
void append_quoted(std::string& out, std::string_view text, Escapes escapes = Escapes::full);
std::string quoted_string(std::string_view text, Escapes escapes = Escapes::full);

// The text as messages quote it for reading: between double quotes, with \" \\ \t \r \n \0,
// and \u{hex} for every other code point that does not show as itself (controls, format
// characters, separators but the space, private use, unassigned, combining marks). Bytes that
// are not UTF-8 read as U+FFFD.
std::string debug_quoted(std::string_view text);

// Character data of XML and HTML: & < and > as entities, every other byte as it is.
void append_markup_text(std::string& out, std::string_view text);

}  // namespace base
