// Device choice, the start-up events and the prewarm slot, on the built-in backend.
#include <cstdlib>

#include "quon/gpu/choice.h"
#include "quon/render/device_choice.h"
#include "quon/render/prewarm.h"
#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

struct SoftBackend : ::testing::Test {
  void SetUp() override { setenv("QUON_GPU_BACKEND", "soft", 1); }
  void TearDown() override { unsetenv("QUON_GPU_BACKEND"); }
};

TEST_F(SoftBackend, TheGenericInstanceIsMadeOnce) {
  gpu::Instance a = Gpu::instance_for(0, 0);
  gpu::Instance b = Gpu::instance_for(0, 0);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == generic_instance());
}

TEST_F(SoftBackend, TheDeviceGetsTheFrameworksLimitsAndTimestampQueries) {
  auto g = Gpu::try_for(Gpu::instance_for(0, 0), nullptr, 0, 0, false);
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(gpu::has(g->device.features(), gpu::Features::TimestampQuery));
  EXPECT_EQ(g->device.limits().max_buffer_size, 268435456u);
  EXPECT_EQ(g->device.limits().max_color_attachments, 8u);
}

TEST(Limits, ADownlevelAdapterGetsTheSmallerColumn) {
  struct Case {
    const char* what;
    gpu::Limits adapter;
    bool downlevel;
  };
  gpu::Limits few_varyings, few_attachments, little_storage;
  few_varyings.max_inter_stage_shader_variables = 15;
  few_attachments.max_color_attachments = 4;
  little_storage.max_compute_workgroup_storage_size = 16352;
  for (const Case& c :
       {Case{"normal", gpu::Limits{}, false}, Case{"few varyings", few_varyings, true},
        Case{"few attachments", few_attachments, true},
        Case{"little storage", little_storage, true}}) {
    gpu::Limits l = requested_limits(c.adapter);
    EXPECT_EQ(l.max_uniform_buffer_binding_size, c.downlevel ? 16384u : 65536u) << c.what;
    EXPECT_EQ(l.max_inter_stage_shader_variables, c.downlevel ? 15u : 16u) << c.what;
    EXPECT_EQ(l.max_color_attachments, c.downlevel ? 4u : 8u) << c.what;
    EXPECT_EQ(l.max_compute_workgroup_storage_size, c.downlevel ? 16352u : 16384u) << c.what;
    EXPECT_EQ(l.min_uniform_buffer_offset_alignment, c.adapter.min_uniform_buffer_offset_alignment);
  }
}

TEST_F(SoftBackend, AFeatureTheAdapterLacksIsNotRequestedAndStillServed) {
  constexpr uint64_t kUnknownFeature = uint64_t{1} << 20;
  auto g = Gpu::try_for(Gpu::instance_for(0, 0), nullptr, 0, kUnknownFeature, false);
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(translucency::serves(*g, nullptr, 0, kUnknownFeature, false));
  EXPECT_TRUE(translucency::serves(*g, nullptr, 0, 0, false));
}

TEST(AdapterPick, TheVariablesPinTheAdapterAndSayHow) {
  struct Case {
    const char* name;        // QUON_GPU_ADAPTER_NAME, nullptr: unset
    const char* preference;  // QUON_GPU_POWER_PREFERENCE, nullptr: unset
    int origin;
    const char* message;  // on standard error
  };
  const Case cases[] = {
      {nullptr, nullptr, 4, ""},
      {"SOFT", nullptr, 0, ""},
      {"gpu", "high", 0, ""},
      {"radeon", nullptr, 4,
       "quon: no GPU adapter matches QUON_GPU_ADAPTER_NAME=radeon; choosing as usual\n"},
      {"radeon", "low-power", 1,
       "quon: no GPU adapter matches QUON_GPU_ADAPTER_NAME=radeon; choosing as usual\n"},
      {nullptr, "High", 1, ""},
      {nullptr, "fastest", 4, ""},
  };
  auto instance = gpu::builtin::create_instance({1});
  for (const Case& c : cases) {
    auto set = [](const char* var, const char* value) {
      if (value)
        setenv(var, value, 1);
      else
        unsetenv(var);
    };
    set(kAdapterNameVariable, c.name);
    set(kPowerPreferenceVariable, c.preference);
    ::testing::internal::CaptureStderr();
    auto pick = pick_adapter(instance, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pick) << pick.error();
    EXPECT_EQ(pick->origin, c.origin)
        << (c.name ? c.name : "-") << " " << (c.preference ? c.preference : "-");
    EXPECT_EQ(pick->name.has_value(), c.name != nullptr);
    EXPECT_EQ(err, c.message);
    EXPECT_TRUE(pick->adapter);
  }
  unsetenv(kAdapterNameVariable);
  unsetenv(kPowerPreferenceVariable);
}

TEST(AdapterPick, TheAnnouncementLine) {
  struct Case {
    gpu::AdapterInfo info;
    const char* reason;
    const char* line;
  };
  const Case cases[] = {
      {{"soft GPU", "quon soft", gpu::DeviceType::Cpu, gpu::BackendKind::Soft, ""},
       "lowest power",
       "quon: GPU soft GPU (the soft GPU; Soft, Cpu): lowest power"},
      {{"Apple M9", "", gpu::DeviceType::IntegratedGpu, gpu::BackendKind::Metal, "0000:03:00.0"},
       kAdapterNameVariable,
       "quon: GPU Apple M9 (quon backend; Metal, IntegratedGpu, 0000:03:00.0): "
       "QUON_GPU_ADAPTER_NAME"},
      {{"Pro 9", "", gpu::DeviceType::DiscreteGpu, gpu::BackendKind::Metal, ""},
       kPowerPreferenceVariable,
       "quon: GPU Pro 9 (quon backend; Metal, DiscreteGpu): QUON_GPU_POWER_PREFERENCE"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gpu_line(c.info, c.reason), c.line);
}

TEST(AdapterPick, ThePreferenceValues) {
  struct Case {
    const char* value;
    std::optional<gpu::PowerPreference> want;
  };
  const Case cases[] = {{nullptr, std::nullopt},
                        {"low", gpu::PowerPreference::LowPower},
                        {"LOW-POWER", gpu::PowerPreference::LowPower},
                        {"high", gpu::PowerPreference::HighPerformance},
                        {"high-performance", gpu::PowerPreference::HighPerformance},
                        {"", std::nullopt},
                        {"medium", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(power_preference(c.value), c.want) << (c.value ? c.value : "unset");
}

TEST_F(SoftBackend, ATransparentWindowKeepsAnAdapterOfferingPremultipliedAlpha) {
  gpu::Instance instance = Gpu::instance_for(0, 0);
  auto surface = instance.create_surface({[](const gpu::Texture&) {}});
  ASSERT_TRUE(surface);
  auto g = Gpu::try_for(instance, &*surface, 0, 0, true);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(transparent_alpha_mode(*surface, g->adapter), gpu::CompositeAlphaMode::PreMultiplied);
  EXPECT_TRUE(translucency::serves(*g, &*surface, 0, 0, true));
}

TEST(GpuEvents, EachStartIsFollowedByAtMostOnePresent) {
  gpu_events::presented();  // whatever an earlier set-up left
  std::vector<int> events;
  gpu_events::set_hook([&](int e) { events.push_back(e); });
  gpu_events::presented();
  gpu_events::starting();
  gpu_events::presented();
  gpu_events::presented();
  gpu_events::set_hook({});
  EXPECT_EQ(events, (std::vector<int>{0, 1}));
}

TEST_F(SoftBackend, ThePrewarmedRendererIsTakenOnce) {
  prewarm::Slot::start();
  auto first = prewarm::take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->renderer.primary_format(), gpu::TextureFormat::Bgra8Unorm);
  EXPECT_FALSE(first->renderer.has_surface_renderer());
  EXPECT_FALSE(prewarm::take());
  ASSERT_TRUE(first->renderer.set_format(first->gpu.device, gpu::TextureFormat::Bgra8UnormSrgb));
  warmup::park_gpu(std::move(first->gpu), std::move(first->renderer));
}

TEST_F(SoftBackend, ADiscardedPrewarmIsNeverTaken) {
  prewarm::Slot::start();
  discard_prewarm();
  EXPECT_FALSE(prewarm::take());
  prewarm::wait_for_discarded();
}

}  // namespace
}  // namespace quon::render::testing
