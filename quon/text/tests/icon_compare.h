// An icon's coverage raster against a reference raster of the same size (librsvg's, in the
// icon tests): no pixel further apart than `pixel_tolerance` of 255, the total ink within
// `ink_tolerance` of the reference's, and some ink at all.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quon::text::testing {

inline void expect_coverage_near(const std::vector<uint8_t>& ours,
                                 const std::vector<uint8_t>& reference, int pixel_tolerance,
                                 double ink_tolerance) {
  ASSERT_EQ(reference.size(), ours.size());
  int worst = 0;
  double ink_ours = 0, ink_reference = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::abs(int(ours[i]) - int(reference[i])));
    ink_ours += ours[i];
    ink_reference += reference[i];
  }
  EXPECT_LE(worst, pixel_tolerance);
  EXPECT_NEAR(ink_ours, ink_reference, ink_tolerance * ink_reference);
  EXPECT_GT(ink_reference, 0);
}

}  // namespace quon::text::testing
