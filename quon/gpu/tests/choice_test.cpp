// Backend choice from QUON_GPU_BACKEND and the application's setting.
#include "quon/gpu/choice.h"

#include <gmock/gmock.h>

#include "base/testing/log_capture.h"
#include "base/testing/scoped_env.h"
#include "quon/gpu/tests/fixture.h"

namespace quon::gpu::testing {
namespace {

using base::testing::ScopedEnv;

struct Choice : ::testing::Test {
  ~Choice() override { set_app_gpu_backend(std::nullopt); }
};

TEST_F(Choice, TheVariableThenTheSettingThenMetal) {
  struct Case {
    std::optional<std::string> env;
    std::optional<GpuBackend> app;
    bool metal;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, GpuBackend::Soft, false},
      {std::nullopt, GpuBackend::Metal, true},
      {"metal", GpuBackend::Soft, true},
      {"soft", GpuBackend::Metal, false},
      {"Metal", GpuBackend::Soft, false},  // not a backend's name: as if unset
      {"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUON_GPU_BACKEND", c.env);
    set_app_gpu_backend(c.app);
    EXPECT_EQ(backend::metal_chosen(), c.metal) << c.env.value_or("(unset)");
  }
}

TEST_F(Choice, OnlyFeaturesBeyondTimestampsAndImmediatesFallBackAndThatIsSaidOnce) {
  ScopedEnv env("QUON_GPU_BACKEND", std::nullopt);
  base::testing::LogCapture log;
  EXPECT_FALSE(backend::falls_back(0, backend::kTimestampQueryBit | backend::kImmediatesBit));
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
  EXPECT_TRUE(backend::falls_back(0, 1u << 4));
  EXPECT_TRUE(backend::falls_back(0, 1u << 4));
  EXPECT_THAT(log.lines(),
              ::testing::ElementsAre("quon: the compositor wants FEATURE_4, which Quon's Metal "
                                     "backend lacks; drawing with the soft GPU\n"));
  {
    ScopedEnv metal("QUON_GPU_BACKEND", "metal");
    EXPECT_FALSE(backend::falls_back(0, 1u << 4)) << "an explicit choice stands";
  }
  set_app_gpu_backend(GpuBackend::Metal);
  EXPECT_FALSE(backend::falls_back(1, 0));
}

TEST_F(Choice, DescribesTheBuiltInDeviceWithItsReason) {
  GpuContext gpu;
  {
    ScopedEnv env("QUON_GPU_BACKEND", "soft");
    EXPECT_EQ(backend::describe(gpu.device),
              "the soft GPU Soft on soft GPU (QUON_GPU_BACKEND=soft)");
  }
  ScopedEnv env("QUON_GPU_BACKEND", std::nullopt);
  set_app_gpu_backend(GpuBackend::Soft);
  EXPECT_EQ(backend::describe(gpu.device),
            "the soft GPU Soft on soft GPU (App::gpu_backend chose it)");
  EXPECT_TRUE(backend::serves(&gpu.device, 1, 1)) << "the generic backend serves everything";
  EXPECT_TRUE(backend::serves(nullptr, 1, 1));
}

}  // namespace
}  // namespace quon::gpu::testing
