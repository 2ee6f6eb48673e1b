// The check of the kept-list tests: two runtimes' paint lists are equal record for record.
#pragma once

#include <gtest/gtest.h>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"

namespace quon::runtime::testing {

// Both lists printed when they differ.
inline ::testing::AssertionResult same_lists(const Core& kept, const Core& built) {
  if (kept.paint_state.paint == built.paint_state.paint) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "kept:\n"
                                       << paint::print(kept.paint_state.paint) << "built:\n"
                                       << paint::print(built.paint_state.paint);
}

}  // namespace quon::runtime::testing
