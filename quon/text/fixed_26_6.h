// Pixel sizes in 26.6 fixed point, the unit of HarfBuzz font scales and FreeType sizes.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/saturating.h"

namespace quon::text {

inline int32_t to_26_6(float px) {
  return base::saturating_cast<int32_t>(std::round(px * 64.0f));
}

}  // namespace quon::text
