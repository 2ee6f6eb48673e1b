// Per-character Unicode helpers on ICU.
#include "base/unicode_char.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

template <typename Convert>
std::u32string map_one(char32_t c, Convert convert) {
  UChar in[2];
  int32_t in_len = 0;
  UBool error = false;
  U16_APPEND(in, in_len, 2, static_cast<UChar32>(c), error);
  if (error) return std::u32string(1, c);
  UChar out[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t out_len = convert(out, 16, in, in_len, &status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string result;
  for (int32_t i = 0; i < out_len;) {
    UChar32 cp;
    U16_NEXT(out, i, out_len, cp);
    result.push_back(static_cast<char32_t>(cp));
  }
  return result;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    uint8_t buf[4];
    int32_t len = 0;
    [[maybe_unused]] UBool error = false;  // cannot happen: c was made valid above
    U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_uppercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u32string lower_mapping(char32_t c) {
  return map_one(c,
                 [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
                   return u_strToLower(dest, cap, src, len, "", status);
                 });
}

std::u32string upper_mapping(char32_t c) {
  return map_one(c,
                 [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
                   return u_strToUpper(dest, cap, src, len, "", status);
                 });
}

}  // namespace base
