// ONNX Runtime and the audio hosts start threads that a forked death test would inherit
// mid-lock; re-executing the test binary for each death test avoids that hang.
#include <gtest/gtest.h>

namespace {

class ThreadsafeDeathTests : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The flag is set from the environment, not at static initialisation, which may run before
// GoogleTest's own flag is constructed.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

}  // namespace
