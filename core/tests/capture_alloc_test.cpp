// The capture callback allocates nothing while a recording stays below its reserved capacity:
// the shared allocation counter watches the simulated host's feeder thread, the thread that
// runs the capture's data callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/testing/allocation_count.h"
#include "base/thread.h"
#include "core/audio/capture.h"
#include "os/coreaudio/sim.h"
#include "os/sim/sim.h"

namespace vorlane::capture {
namespace {

namespace sa = os::coreaudio::sim;
using os::coreaudio::SampleFormat;
using namespace std::chrono_literals;

class CaptureAllocations : public ::testing::TestWithParam<SampleFormat> {
 protected:
  void SetUp() override {
    base::testing::watch_thread_allocations("sim-audio-input");
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    std::vector<double> raw(4800 * 2);
    for (size_t i = 0; i < raw.size(); ++i)
      raw[i] = GetParam() == SampleFormat::F32 ? 0.25 : 12000.0;
    if (GetParam() == SampleFormat::U16) {
      for (auto& v : raw)
        v += 32768;
    }
    sa::add_input_device({.name = "Mic",
                          .channels = 2,
                          .sample_rate = 48000,
                          .format = GetParam(),
                          .block_frames = 48,
                          .pace = sa::Pace::manual(),
                          .source = sa::RawSamples{raw}});
    sa::set_default_input("Mic");
  }
  void TearDown() override { os::sim::reset(); }

  // Lets `blocks` blocks through and returns the allocations the feeder thread made meanwhile.
  uint64_t allocations_during(uint64_t blocks) {
    const uint64_t before = base::testing::watched_thread_allocations();
    delivered_ += blocks;
    sa::feed("Mic", blocks);
    EXPECT_TRUE(sa::wait_blocks_delivered("Mic", delivered_, 10s));
    return base::testing::watched_thread_allocations() - before;
  }

  uint64_t delivered_ = 0;
};

TEST_P(CaptureAllocations, OneShotCallbackAllocatesNothing) {
  auto capture = start_capture(std::nullopt, 1'920'000);
  ASSERT_TRUE(capture) << capture.error();
  allocations_during(1);  // the thread's own start-up is not the callback's
  EXPECT_EQ(allocations_during(99), 0u);
  EXPECT_EQ(std::move(*capture).stop_and_take_samples().size(), 1600u);
}

TEST_P(CaptureAllocations, WarmCallbackAllocatesNothingBelowTheReservedSecond) {
  auto warm = start_warm_capture(std::nullopt, 1'920'000);
  ASSERT_TRUE(warm) << warm.error();
  allocations_during(1);
  warm->begin_recording();
  EXPECT_EQ(allocations_during(40), 0u);
  EXPECT_EQ(warm->stop_recording_and_take_samples().size(), 640u);
  warm->begin_recording();  // a later recording reserves one second (48000 samples)
  EXPECT_EQ(allocations_during(50), 0u);
  EXPECT_EQ(warm->stop_recording_and_take_samples().size(), 800u);
}

TEST(AllocationCounter, SeesAllocationsOnTheFeederThread) {
  base::testing::watch_thread_allocations("sim-audio-input");
  const uint64_t before = base::testing::watched_thread_allocations();
  auto thread = base::spawn_named("sim-audio-input", [] {
    auto p = std::make_unique<std::vector<int>>(100);
    EXPECT_EQ(p->size(), 100u);
  });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_GE(base::testing::watched_thread_allocations() - before, 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureAllocations,
                         ::testing::Values(SampleFormat::F32, SampleFormat::I16, SampleFormat::U16),
                         [](const auto& info) {
                           return std::string(os::coreaudio::sample_format_name(info.param));
                         });

}  // namespace
}  // namespace vorlane::capture
