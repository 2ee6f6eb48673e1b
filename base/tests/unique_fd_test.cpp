// The file-descriptor owner closes exactly what it holds, once.
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, ClosesOnDestructionAndMovesOwnership) {
  int raw = open_null();
  ASSERT_GE(raw, 0);
  {
    base::UniqueFd first(raw);
    base::UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    base::UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, ResetClosesTheOldOneAndReleaseKeepsItOpen) {
  int a = open_null();
  int b = open_null();
  base::UniqueFd fd(a);
  fd.reset(b);
  EXPECT_FALSE(is_open(a));
  EXPECT_EQ(fd.release(), b);
  EXPECT_FALSE(fd);
  EXPECT_TRUE(is_open(b));
  ::close(b);
}

TEST(UniqueFd, CloseReportsFailureOnNothingHeld) {
  base::UniqueFd fd(open_null());
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd);
  EXPECT_FALSE(fd.close());
}

}  // namespace
