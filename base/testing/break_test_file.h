// One case of Unicode's break test files (GraphemeBreakTest.txt, WordBreakTest.txt), read into
// its text and boundaries.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/unicode_char.h"

namespace base::testing {

// "÷ 0061 × 0062 ÷" into the UTF-8 text and its boundaries (both ends included); false for
// comments and blank lines, and for cases with surrogate code points, which UTF-8 cannot hold.
inline bool parse_break_case(const std::string& line, std::string& text,
                             std::vector<uint32_t>& breaks) {
  const std::string body = line.substr(0, line.find('#'));
  if (body.find_first_not_of(" \t") == std::string::npos) return false;
  text.clear();
  breaks.clear();
  std::istringstream in(body);
  std::string token;
  while (in >> token) {
    if (token == "\u00f7") {
      breaks.push_back(uint32_t(text.size()));
    } else if (token != "\u00d7") {
      const auto cp = char32_t(std::stoul(token, nullptr, 16));
      if (cp >= 0xD800 && cp <= 0xDFFF) return false;
      text += base::encode_utf8(std::u32string(1, cp));
    }
  }
  return true;
}

}  // namespace base::testing
