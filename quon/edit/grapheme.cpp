// Extended grapheme cluster steps over UTF-8 text, by the Unicode segmentation rules.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "base/fatal.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {

namespace {

struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One iterator per thread, pointed at each text in turn: opening one costs far more than a step.
UBreakIterator* iterator_over(std::string_view text, UText*& ut) {
  thread_local std::unique_ptr<UBreakIterator, BreakCloser> iterator;
  UErrorCode status = U_ZERO_ERROR;
  if (!iterator) {
    iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) base::fatal("grapheme break iterator");
  }
  ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  ubrk_setUText(iterator.get(), ut, &status);
  return iterator.get();
}

}  // namespace

size_t next_grapheme(std::string_view text, size_t offset) {
  if (offset >= text.size()) return text.size();
  UText* ut = nullptr;
  UBreakIterator* b = iterator_over(text, ut);
  const int32_t next = ubrk_following(b, int32_t(offset));
  utext_close(ut);
  return next == UBRK_DONE ? text.size() : size_t(next);
}

std::optional<size_t> prev_grapheme(std::string_view text, size_t offset) {
  if (offset == 0) return std::nullopt;
  if (offset > text.size()) offset = text.size();
  UText* ut = nullptr;
  UBreakIterator* b = iterator_over(text, ut);
  const int32_t prev = ubrk_preceding(b, int32_t(offset));
  utext_close(ut);
  return prev == UBRK_DONE ? 0 : size_t(prev);
}

}  // namespace quon::edit
