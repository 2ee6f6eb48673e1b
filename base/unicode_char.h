// Per-character Unicode helpers on ICU: decoding to code points, character properties and
// context-free case mappings of a single character.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The code points of the text; each ill-formed UTF-8 sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

// UTF-8 bytes of the code points (surrogates and values above U+10FFFF become U+FFFD).
std::string encode_utf8(std::u32string_view text);

// Alphabetic property, or a number (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);

// Uppercase property.
bool is_uppercase(char32_t c);

// White_Space property.
bool is_white_space(char32_t c);

// Full lower-case and upper-case mappings of one character, without context (so a lone
// capital sigma lowers to U+03C3); the result may be several characters.
std::u32string lower_mapping(char32_t c);
std::u32string upper_mapping(char32_t c);

}  // namespace base
