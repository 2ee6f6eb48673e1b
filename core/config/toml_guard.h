// A pass over settings text before the TOML library reads it. The library's whitespace test
// reaches an unreachable point for many non-ASCII code points (U+00A1-U+0499, U+2C5E-U+3057,
// U+FB26-U+FEFE) wherever it looks for whitespace: outside strings and comments, and after a
// backslash in a multi-line basic string.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorlane::config {

// The text to hand to the parser, or a parse error text ("... at line L, column C").
// Non-ASCII characters outside strings and comments are never valid TOML and are refused
// here; the first character after a line-ending backslash of a multi-line basic string is
// written as the equivalent \u or \U escape, which the library reads safely. Everything
// else passes unchanged.
std::expected<std::string, std::string> guard_toml_text(std::string_view text);

}  // namespace vorlane::config
