// The element record: one-expression views, clones that share cold parts, the role rule.
#include "quon/element/el.h"

#include <gtest/gtest.h>

#include "quon/element/visual.h"

namespace quon {
namespace {

TEST(El, ViewWrittenAsOneExpressionBuildsTheRecord) {
  El e = el::row().key("a").gap(8).child(El().key("b").w(10)).child(El().key("c"));
  ASSERT_TRUE(e.key_);
  EXPECT_EQ(*e.key_, "a");
  ASSERT_EQ(e.children_.size(), 2u);
  EXPECT_EQ(*e.children_[0].key_, "b");
  EXPECT_EQ(e.children_[0].style.width, 10.0f);
  EXPECT_EQ(e.role, "group");
}

TEST(El, CloneSharesTheVisualPartUntilOneSideChangesIt) {
  El a = El().shadow(Color{1, 0, 0, 1}, 4, 6);
  El b = a.clone();
  EXPECT_TRUE(a.visual.same(b.visual));
  b = std::move(b).shadow(Color{0, 1, 0, 1}, 2, 2);
  EXPECT_FALSE(a.visual.same(b.visual));
  EXPECT_EQ(a.visual->shadows.size(), 1u);
  EXPECT_EQ(b.visual->shadows.size(), 2u);
}

}  // namespace
}  // namespace quon
