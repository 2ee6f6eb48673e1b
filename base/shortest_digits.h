// The shortest decimal digits that read back to the same floating-point value, for writers
// that lay numbers out in their own notation.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace base {

// v = (negative ? -1 : 1) × d.ddd… × 10^exponent, with `digits` = "dddd" (no point).
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// For finite values only. Zero gives the digits "0" and exponent 0.
template <typename F>
ShortestDigits shortest_digits(F v) {
  char buf[64];
  auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(written.ptr - buf));  // "-1.25e+02"
  ShortestDigits out;
  if (sci.starts_with('-')) {
    out.negative = true;
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = sci.substr(e + 1);
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
  return out;
}

}  // namespace base
