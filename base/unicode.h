// UTF-8 text helpers on ICU: White_Space trimming, lower-casing, scalar counts, validation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// Replaces each ill-formed sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view text);

// Lower-cases ASCII letters only; every other byte stays.
std::string ascii_lower(std::string_view text);

// Full Unicode lower-casing (context-sensitive, locale-independent: final sigma included).
std::string to_lower(std::string_view text);

// Full Unicode upper-casing (locale-independent).
std::string to_upper(std::string_view text);

// The number of Unicode scalar values (code points) in well-formed UTF-8.
size_t scalar_count(std::string_view text);

}  // namespace base
