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

// The tables input and queries read after a paint: hit entries, per-node placements, presented
// rectangles and scales, what is on screen, help entries and the glyph count.
inline ::testing::AssertionResult same_side_tables(const Core& kept, const Core& built) {
  const paint::PaintState& k = kept.paint_state;
  const paint::PaintState& b = built.paint_state;
  if (k.hits != b.hits) return ::testing::AssertionFailure() << "the hit lists differ";
  if (k.placements != b.placements) return ::testing::AssertionFailure() << "placements differ";
  if (k.presented_rects != b.presented_rects)
    return ::testing::AssertionFailure() << "presented rectangles differ";
  if (k.presented_scales != b.presented_scales)
    return ::testing::AssertionFailure() << "presented scales differ";
  if (k.on_screen != b.on_screen) return ::testing::AssertionFailure() << "on-screen marks differ";
  if (k.help.entries != b.help.entries)
    return ::testing::AssertionFailure() << "the help entries differ";
  if (k.painted_glyphs != b.painted_glyphs)
    return ::testing::AssertionFailure() << "glyph counts differ";
  return ::testing::AssertionSuccess();
}

}  // namespace quon::runtime::testing
