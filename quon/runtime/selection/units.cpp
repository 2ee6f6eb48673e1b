// The word or line around an offset, which double and triple presses select.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>

#include "quon/runtime/selection/selectable.h"

namespace quon::runtime::selectable {

namespace {

Range line_at(std::string_view text, uint32_t offset) {
  const size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const uint32_t start = before == std::string_view::npos ? 0 : uint32_t(before + 1);
  const size_t after = text.find('\n', offset);
  return {start, after == std::string_view::npos ? uint32_t(text.size()) : uint32_t(after)};
}

Range word_at(std::string_view text, uint32_t offset) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  Range r{offset, offset};
  if (U_SUCCESS(status)) {
    // At the end of the text the word before it is meant.
    const int32_t end =
        offset < text.size() ? ubrk_following(it, int32_t(offset)) : int32_t(offset);
    const int32_t start = ubrk_preceding(it, end);
    if (end != UBRK_DONE && start != UBRK_DONE) r = {uint32_t(start), uint32_t(end)};
  }
  if (it) ubrk_close(it);
  if (ut) utext_close(ut);
  return r;
}

}  // namespace

Range unit_at(std::string_view text, uint32_t offset, Unit unit) {
  offset = std::min(offset, uint32_t(text.size()));
  return unit == Unit::Line ? line_at(text, offset) : word_at(text, offset);
}

}  // namespace quon::runtime::selectable
