// Float-to-integer conversion that never overflows: NaN gives 0, out-of-range values clamp.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace base {

template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From value) {
  if (std::isnan(value)) return 0;
  // The bounds as From, rounded so that the comparisons are exact.
  constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
  constexpr From hi = static_cast<From>(std::numeric_limits<To>::max());
  if (value <= lo) return std::numeric_limits<To>::min();
  if (value >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(value);  // truncates toward zero
}

// Integer narrowing that clamps into the target's range.
template <std::integral To, std::integral From>
constexpr To saturating_cast(From value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max()))
    return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

}  // namespace base
