// A value that outlives its scope: built in place, never destroyed.
#include "base/no_destructor.h"

#include <gtest/gtest.h>

namespace {

struct Watched {
  Watched(bool* destroyed, int value) : destroyed(destroyed), value(value) {}
  ~Watched() { *destroyed = true; }
  bool* destroyed;
  int value;
};

TEST(NoDestructor, BuildsInPlaceAndNeverRunsTheDestructor) {
  bool destroyed = false;
  {
    base::NoDestructor<Watched> watched(&destroyed, 7);
    EXPECT_EQ(watched->value, 7);
    (*watched).value += 1;
    EXPECT_EQ(watched.get()->value, 8);
  }
  EXPECT_FALSE(destroyed);
}

}  // namespace
