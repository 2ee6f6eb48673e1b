// Where words begin in a text, by Unicode's word boundaries (ICU's rules): the byte offsets of
// the boundaries that start a word of letters, numbers or ideographs, ascending. Read where a
// text's words are asked for (accessible text runs), not by every layout.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quon::text {

std::vector<uint32_t> word_starts(std::string_view utf8);

}  // namespace quon::text
