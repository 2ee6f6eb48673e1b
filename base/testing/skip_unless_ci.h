// Tests that need what scripts/test prepares (the real speech model, the tools' Python, the
// speech set) or a service CI reaches: without it they skip, except under CI, where its absence
// is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// Skips the current test with the streamed reason, or fails it when CI is set. Like GTEST_SKIP,
// it returns from the function it is used in.
#define VORLANE_SKIP_UNLESS_CI(why)                           \
  do {                                                        \
    if (std::getenv("CI") != nullptr) FAIL() << why;          \
    GTEST_SKIP() << why << "; with CI set this is a failure"; \
  } while (0)
