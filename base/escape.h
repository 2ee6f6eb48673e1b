// Strings written into JSON and TOML texts. Both read the same escapes: \" \\ \b \t \n \f \r and
// \u00xx, which here carries every other control character and DEL. Other bytes pass as they
// are, so UTF-8 text stays readable.
#pragma once

#include <string>
#include <string_view>

namespace base {

void append_escaped(std::string& out, std::string_view text);
// The text between double quotes, escaped. (Named apart from std::quoted, which argument-
// dependent lookup would pick for a std::string.)
void append_quoted(std::string& out, std::string_view text);
std::string quoted_string(std::string_view text);

}  // namespace base
