// The Fx hash of one and two key parts.
#include "base/fx_hash.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FxHash, MixesEachPartByRotateXorMultiply) {
  EXPECT_EQ(fx_hash(1), 0x517cc1b727220a95ULL);
  EXPECT_EQ(fx_hash(0), 0u);
  EXPECT_EQ(fx_hash(42, 7), 0x4e8ea5316a7cca3cULL);
  EXPECT_EQ(fx_hash(0xffffffffffffffffULL, 65535), 0x2735d45c91536e52ULL);
  static_assert(fx_hash(3) == 3 * FxHasher::kSeed);
}

}  // namespace
}  // namespace base
