// The layout of an element's text part: wrapping at the given width, alignment of text that
// does not wrap, and no trace in the layout cache.
#include "quon/text/spec_layout.h"

#include <gtest/gtest.h>

#include "quon/text/tests/text_fixture.h"

namespace quon::text {
namespace {

using namespace quon::text::testing;

TEST(SpecLayout, WrapsAtTheWidthAndAlignsOnlyTextThatDoesNotWrap) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  SpecText spec{"several words that need more than one line", {}, &font, false, 0};
  auto wrapped = ts->layout_for_spec(spec, true, 1, 2, 120);
  EXPECT_GT(wrapped->lines.size(), 1u);
  EXPECT_EQ(wrapped->lines[0].x, 0.0f) << "alignment is not applied to wrapping text";

  SpecText short_text{"ok", {}, &font, false, 0};
  auto start = ts->layout_for_spec(short_text, false, 0, 2, 400);
  auto centre = ts->layout_for_spec(short_text, false, 1, 2, 400);
  auto end = ts->layout_for_spec(short_text, false, 7, 2, 400);
  ASSERT_EQ(centre->lines.size(), 1u);
  EXPECT_EQ(start->lines[0].x, 0.0f);
  EXPECT_NEAR(centre->lines[0].x, (400 - centre->lines[0].advance) / 2, 0.5f);
  EXPECT_NEAR(end->lines[0].x, 400 - end->lines[0].advance, 0.5f);
  EXPECT_EQ(ts->caches().size(), 0u);
}

TEST(SpecLayout, ConcealedTextIsLaidOutOutsideTheCache) {
  auto ts = make_system(kInter, "Inter");
  Font font;
  SpecText spec{"\u2022\u2022\u2022", {}, &font, true, kLayoutSecureInput};
  auto l = ts->layout_for_spec(spec, false, 0, 2, 0);
  EXPECT_EQ(l->text_length, 9u);
  EXPECT_GT(l->width, 0.0f);
  EXPECT_EQ(ts->caches().size(), 0u);
}

}  // namespace
}  // namespace quon::text
