#include "quon/text/word_starts.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace quon::text {

std::vector<uint32_t> word_starts(std::string_view utf8) {
  std::vector<uint32_t> out;
  if (utf8.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &err);
  UBreakIterator* it = ubrk_open(UBRK_WORD, "en", nullptr, 0, &err);
  if (U_SUCCESS(err)) ubrk_setUText(it, ut, &err);
  if (U_SUCCESS(err)) {
    // A boundary's rule status describes the segment before it: a word segment's start is the
    // boundary before a boundary whose status is a word's.
    int32_t prev = ubrk_first(it);
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
      if (ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT) out.push_back(uint32_t(prev));
      prev = b;
    }
  }
  if (it) ubrk_close(it);
  if (ut) utext_close(ut);
  return out;
}

}  // namespace quon::text
