// Word counts as dictation statistics use them.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// The number of maximal runs of characters without the Unicode White_Space property.
// Ill-formed bytes count as non-space characters.
size_t count_words(std::string_view text);

}  // namespace base
