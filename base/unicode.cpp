#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace base {
namespace {

// Decodes the code point at byte `i`, advancing i; negative for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

template <typename Convert>
std::string convert_case(std::string_view text, Convert convert) {
  std::string valid = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> in(static_cast<size_t>(len16) + 1);
  u_strFromUTF8(in.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  std::vector<UChar> out(static_cast<size_t>(len16) * 3 + 8);
  status = U_ZERO_ERROR;
  int32_t out_len =
      convert(out.data(), static_cast<int32_t>(out.size()), in.data(), len16, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(out_len) + 1);
    status = U_ZERO_ERROR;
    out_len = convert(out.data(), static_cast<int32_t>(out.size()), in.data(), len16, &status);
  }
  if (U_FAILURE(status)) return valid;
  std::string result(static_cast<size_t>(out_len) * 3 + 1, '\0');
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &len8, out.data(), out_len,
              &status);
  if (U_FAILURE(status)) return valid;
  result.resize(static_cast<size_t>(len8));
  return result;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  int32_t i = 0;
  while (i < static_cast<int32_t>(text.size())) {
    if (next_code_point(text, i) < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  while (i < static_cast<int32_t>(bytes.size())) {
    int32_t start = i;
    if (next_code_point(bytes, i) < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  int32_t n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c = next_code_point(text, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  return convert_case(
      text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
        return u_strToLower(dest, cap, src, len, "", status);
      });
}

std::string to_upper(std::string_view text) {
  return convert_case(
      text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
        return u_strToUpper(dest, cap, src, len, "", status);
      });
}

size_t scalar_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace base
