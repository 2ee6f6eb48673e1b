// The single-threaded shared pointer: counts, weak references and copy-on-write.
#include "quon/element/rc.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quon {
namespace {

TEST(Rc, MakeMutCopiesASharedValueAndLeavesTheOtherHolderUnchanged) {
  Rc<std::string> a = Rc<std::string>::make("old");
  Rc<std::string> b = a;
  EXPECT_EQ(a.strong_count(), 2u);
  b.make_mut() = "new";
  EXPECT_EQ(*a, "old");
  EXPECT_EQ(*b, "new");
  EXPECT_EQ(a.strong_count(), 1u);
  EXPECT_EQ(b.strong_count(), 1u);
}

TEST(Rc, MakeMutChangesAUniqueValueInPlace) {
  Rc<std::string> a = Rc<std::string>::make("x");
  const std::string* before = a.get();
  a.make_mut() += "y";
  EXPECT_EQ(a.get(), before);
  EXPECT_EQ(*a, "xy");
}

TEST(Rc, MakeMutOnAnEmptyPointerCreatesTheDefaultValue) {
  Rc<std::string> a;
  EXPECT_FALSE(a);
  EXPECT_EQ(a.make_mut(), "");
  EXPECT_EQ(a.strong_count(), 1u);
}

TEST(Rc, MakeMutDetachesAValueThatOnlyWeakReferencesStillSee) {
  Rc<std::string> a = Rc<std::string>::make("v");
  Weak<std::string> w(a);
  EXPECT_EQ(*w.lock(), "v");
  const std::string* before = a.get();
  a.make_mut() = "changed";
  EXPECT_NE(a.get(), before);
  EXPECT_EQ(*a, "changed");
  EXPECT_TRUE(w.expired());
  EXPECT_FALSE(w.lock());
}

TEST(Rc, WeakOutlivesTheValueWithoutKeepingItAlive) {
  Weak<std::string> w;
  {
    Rc<std::string> a = Rc<std::string>::make("gone");
    w = Weak<std::string>(a);
    EXPECT_EQ(a.weak_count(), 1u);
  }
  EXPECT_TRUE(w.expired());
}

// A record that copies only through clone(), as the element's parts with shared slots do.
struct CloneOnly {
  int value = 0;
  int clones = 0;
  CloneOnly() = default;
  explicit CloneOnly(int v) : value(v) {}
  CloneOnly(CloneOnly&&) = default;
  CloneOnly(const CloneOnly&) = delete;
  CloneOnly clone() const {
    CloneOnly c(value);
    c.clones = clones + 1;
    return c;
  }
};

TEST(Rc, MakeMutCopiesThroughCloneWhenTheValueHasOne) {
  Rc<CloneOnly> a = Rc<CloneOnly>::make(5);
  Rc<CloneOnly> b = a;
  b.make_mut().value = 6;
  EXPECT_EQ(a->value, 5);
  EXPECT_EQ(b->value, 6);
  EXPECT_EQ(b->clones, 1);
}

struct CountsDestruction {
  int* destroyed;
  ~CountsDestruction() { ++*destroyed; }
};

TEST(Rc, TheLastStrongHolderDestroysTheValueOnce) {
  int destroyed = 0;
  {
    Rc<CountsDestruction> a = Rc<CountsDestruction>::make(&destroyed);
    Rc<CountsDestruction> b = a;
    Rc<CountsDestruction> c = std::move(b);
    EXPECT_FALSE(b);
    a.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

#ifndef NDEBUG
TEST(RcDeathTest, UseOnAnotherThreadStops) {
  Rc<int> a = Rc<int>::make(1);
  EXPECT_DEATH(
      {
        std::thread t([&] { Rc<int> b = a; });
        t.join();
      },
      "quon: Rc used on a thread other than the one that made it");
}
#endif

}  // namespace
}  // namespace quon
