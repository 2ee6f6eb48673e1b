// Finding and loading the ONNX Runtime library. Each case runs in a fresh process, since the
// library is loaded once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "model_runner/model_config.h"
#include "model_runner/ort_api.h"

namespace vorlane::model_runner {
namespace {

void expect_load_failure(const char* library, const char* message) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("VORLANE_ONNXRUNTIME_LIB", library, 1);
        auto session = ModelConfig{}.build_session("/nonexistent.onnx");
        if (session) std::_Exit(1);
        std::fprintf(stderr, "%s\n", session.error().message().c_str());
        std::_Exit(session.error().kind() == Error::Kind::OnnxRuntime ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), message);
}

TEST(OrtLoader, AMissingLibraryIsAnOnnxRuntimeErrorNamingIt) {
  expect_load_failure("/nonexistent/libonnxruntime.so.1",
                      "ONNX Runtime error: cannot load libonnxruntime.so.1 \\(tried "
                      "/nonexistent/libonnxruntime.so.1 and the system search path\\)");
}

TEST(OrtLoader, ALibraryWithoutTheEntryPointIsRefused) {
  expect_load_failure("/lib/x86_64-linux-gnu/libm.so.6", "has no OrtGetApiBase");
}

}  // namespace
}  // namespace vorlane::model_runner
