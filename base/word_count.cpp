#include "base/word_count.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace base {

size_t count_words(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace base
