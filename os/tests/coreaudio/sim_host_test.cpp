// The simulated audio host: devices, failure injection, the feeder thread and the output mixer.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/testing/eventually.h"
#include "os/coreaudio/host.h"
#include "os/coreaudio/sim.h"
#include "os/sim/sim.h"

namespace os::coreaudio {
namespace {

namespace sa = os::coreaudio::sim;
using namespace std::chrono_literals;

class SimHost : public testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    select_host(HostKind::Simulated);
  }
  void TearDown() override { os::sim::reset(); }
  Host& host() { return default_host(); }

  Device device(const std::string& name) {
    auto all = host().devices();
    for (auto& d : *all) {
      if (d.name() && *d.name() == name) return d;
    }
    ADD_FAILURE() << "no device " << name;
    return all->front();
  }
};

TEST_F(SimHost, ListsDevicesAndTheDefaultInput) {
  sa::add_input_device({.name = "Mic A"});
  sa::add_input_device({.name = "Speakers", .has_input = false});
  sa::add_input_device(
      {.name = "Mic B", .channels = 2, .sample_rate = 44100, .format = SampleFormat::I16});
  sa::set_default_input("Mic B");
  auto all = host().devices();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(*(*all)[0].name(), "Mic A");
  EXPECT_FALSE((*all)[1].supports_input());
  auto def = host().default_input_device();
  ASSERT_TRUE(def);
  EXPECT_EQ(*def->name(), "Mic B");
  auto config = def->default_input_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 44100u);
  EXPECT_EQ(config->sample_format, SampleFormat::I16);

  sa::set_default_input(std::nullopt);
  EXPECT_FALSE(host().default_input_device());
}

TEST_F(SimHost, InjectsAFailureAtEveryStep) {
  sa::add_input_device({.name = "Broken name", .fail_name = true});
  sa::add_input_device({.name = "Broken config", .fail_default_config = "config unreadable"});
  sa::add_input_device({.name = "Broken build", .fail_build = "cannot build"});
  sa::add_input_device({.name = "Broken play", .fail_play = "cannot start"});
  auto all = *host().devices();
  EXPECT_FALSE(all[0].name());
  EXPECT_EQ(all[1].default_input_config().error().message(), "config unreadable");
  auto noop = [](const InputData&) {};
  auto err = [](const AudioError&) {};
  EXPECT_EQ(all[2].build_input_stream({1, 48000}, SampleFormat::F32, noop, err).error().message(),
            "cannot build");
  auto stream = all[3].build_input_stream({1, 48000}, SampleFormat::F32, noop, err);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->play().error().message(), "cannot start");
  // A configuration the device does not offer is refused.
  EXPECT_FALSE(all[3].build_input_stream({2, 48000}, SampleFormat::F32, noop, err));

  sa::fail_enumeration("enumeration broke");
  EXPECT_EQ(host().devices().error().message(), "enumeration broke");
}

TEST_F(SimHost, FeedsAGeneratorInBlocksOfTheDeviceFormat) {
  sa::add_input_device(
      {.name = "Gen",
       .channels = 2,
       .sample_rate = 8000,
       .format = SampleFormat::I16,
       .block_frames = 100,
       .source = sa::Generator([](uint64_t, uint16_t ch) { return ch == 0 ? 0.5 : -1.0; }),
       .frames = 250});
  std::mutex m;
  std::vector<size_t> sizes;
  std::vector<int16_t> first;
  auto stream = device("Gen").build_input_stream(
      {2, 8000}, SampleFormat::I16,
      [&](const InputData& d) {
        std::lock_guard lock(m);
        sizes.push_back(d.len);
        if (first.empty())
          first.assign(d.samples<int16_t>().begin(), d.samples<int16_t>().begin() + 4);
      },
      [](const AudioError&) {});
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->play());
  ASSERT_TRUE(sa::wait_source_finished("Gen", 5s));
  std::lock_guard lock(m);
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 100}));  // the last block is short
  EXPECT_EQ(first, (std::vector<int16_t>{16384, -32768, 16384, -32768}));
}

TEST_F(SimHost, ManualPaceReleasesBlocksOnRequest) {
  sa::add_input_device({.name = "Manual",
                        .block_frames = 10,
                        .pace = sa::Pace::manual(),
                        .source = sa::RawSamples{std::vector<double>(1000, 0.25)}});
  std::atomic<int> blocks{0};
  auto stream = device("Manual").build_input_stream(
      {1, 48000}, SampleFormat::F32, [&](const InputData&) { ++blocks; }, [](const AudioError&) {});
  ASSERT_TRUE(stream->play());
  ASSERT_TRUE(sa::wait_awaiting_feed("Manual", 1, 5s));
  EXPECT_EQ(blocks.load(), 0);
  sa::feed("Manual", 3);
  ASSERT_TRUE(sa::wait_blocks_delivered("Manual", 3, 5s));
  ASSERT_TRUE(sa::wait_awaiting_feed("Manual", 1, 5s));  // waiting for the fourth block
  EXPECT_EQ(blocks.load(), 3);
}

// A realtime device releases block k when k block lengths (here 480 frames at 48 kHz: 10 ms,
// divided by the speed of 10: 1 ms) have passed since its stream started, or at once when it is
// late. So each block arrives no earlier than k ms after play() (the lower bound, exact); and as
// the schedule counts from the start, lateness does not add up: the last of 50 blocks, due at
// 49 ms, comes well before 500 ms, the length of the audio, which is when a feeder that ignored
// the speed would deliver it (the upper bound, leaving 450 ms for the scheduler of a busy
// machine).
TEST_F(SimHost, RealtimePaceReleasesEachBlockOnTheScaledClock) {
  constexpr uint64_t kBlocks = 50;
  sa::add_input_device({.name = "Live",
                        .block_frames = 480,
                        .pace = sa::Pace::realtime(10),
                        .source = sa::Generator([](uint64_t, uint16_t) { return 0.1; }),
                        .frames = 480 * kBlocks});
  std::mutex m;
  std::vector<std::chrono::steady_clock::duration> arrivals;
  const auto start = std::chrono::steady_clock::now();
  auto stream = device("Live").build_input_stream(
      {1, 48000}, SampleFormat::F32,
      [&](const InputData&) {
        const auto at = std::chrono::steady_clock::now() - start;
        std::lock_guard lock(m);
        arrivals.push_back(at);
      },
      [](const AudioError&) {});
  ASSERT_TRUE(stream->play());
  ASSERT_TRUE(sa::wait_source_finished("Live", 5s));
  std::lock_guard lock(m);
  ASSERT_EQ(arrivals.size(), kBlocks);
  for (uint64_t k = 0; k < kBlocks; ++k)
    EXPECT_GE(arrivals[k], k * 1ms) << "block " << k << " came before it was due";
  EXPECT_LT(arrivals.back(), 500ms) << "the speed did not scale the clock";
}

TEST_F(SimHost, DroppingAStreamJoinsItSoNoCallbackFollows) {
  sa::add_input_device({.name = "Endless",
                        .block_frames = 16,
                        .source = sa::Generator([](uint64_t, uint16_t) { return 0.1; })});
  std::atomic<bool> dropped{false};
  std::atomic<int> late{0};
  std::atomic<int> calls{0};
  {
    auto stream = device("Endless").build_input_stream(
        {1, 48000}, SampleFormat::F32,
        [&](const InputData&) {
          ++calls;
          if (dropped.load()) ++late;
          std::this_thread::sleep_for(50us);
        },
        [](const AudioError&) {});
    ASSERT_TRUE(stream->play());
    ASSERT_TRUE(sa::wait_blocks_delivered("Endless", 10, 5s));
    EXPECT_EQ(sa::open_streams("Endless"), 1u);
  }
  dropped = true;
  EXPECT_EQ(sa::running_feeders("Endless"), 0u) << "the drop returned before its feeder ended";
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(sa::open_streams("Endless"), 0u);
}

TEST_F(SimHost, PlaysAWavFileConvertedToTheDeviceChannels) {
  // Source file: mono 16-bit; the device is stereo U16, so each value is copied to both channels.
  const auto path =
      std::filesystem::temp_directory_path() / ("sim-host-" + std::to_string(getpid()) + ".wav");
  {
    std::vector<uint8_t> wav{'R', 'I', 'F',  'F',  40, 0,    0,    0,    'W', 'A', 'V', 'E',  'f',
                             'm', 't', ' ',  16,   0,  0,    0,    1,    0,   1,   0,   0x40, 0x1F,
                             0,   0,   0x80, 0x3E, 0,  0,    2,    0,    16,  0,   'd', 'a',  't',
                             'a', 4,   0,    0,    0,  0x00, 0x80, 0x00, 0x40};  // -32768, 16384
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), wav.size());
  }
  sa::add_input_device({.name = "File",
                        .channels = 2,
                        .sample_rate = 8000,
                        .format = SampleFormat::U16,
                        .source = sa::WavSource{path}});
  std::filesystem::remove(path);
  std::vector<uint16_t> got;
  std::mutex m;
  auto stream = device("File").build_input_stream(
      {2, 8000}, SampleFormat::U16,
      [&](const InputData& d) {
        std::lock_guard lock(m);
        got.insert(got.end(), d.samples<uint16_t>().begin(), d.samples<uint16_t>().end());
      },
      [](const AudioError&) {});
  ASSERT_TRUE(stream->play());
  ASSERT_TRUE(sa::wait_source_finished("File", 5s));
  std::lock_guard lock(m);
  EXPECT_EQ(got, (std::vector<uint16_t>{0, 0, 49152, 49152}));
}

TEST_F(SimHost, LostDeviceReportsOnceAndDeliversNoMore) {
  sa::add_input_device({.name = "Unplugged",
                        .block_frames = 16,
                        .pace = sa::Pace::manual(),
                        .source = sa::Generator([](uint64_t, uint16_t) { return 0.0; })});
  sa::set_default_input("Unplugged");
  std::atomic<int> errors{0}, blocks{0};
  auto stream = host().default_input_device()->build_input_stream(
      {1, 48000}, SampleFormat::F32, [&](const InputData&) { ++blocks; },
      [&](const AudioError&) { ++errors; });
  ASSERT_TRUE(stream->play());
  sa::feed("Unplugged", 2);
  ASSERT_TRUE(sa::wait_blocks_delivered("Unplugged", 2, 5s));
  sa::lose_device("Unplugged");
  ASSERT_TRUE(base::testing::eventually([&] { return errors.load() > 0; }));
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(blocks.load(), 2);
  EXPECT_FALSE(host().default_input_device());
  EXPECT_TRUE(host().devices()->empty());
}

TEST_F(SimHost, OutputMixesOverlappingSoundsAtTheOutputFormat) {
  sa::set_output({.channels = 2, .sample_rate = 8000, .pace = sa::Pace::manual()});
  auto out = host().open_default_output();
  ASSERT_TRUE(out);
  auto& mixer = *out->mixer();
  EXPECT_EQ(mixer.channels(), 2);
  const Sound sound{1, 4000, std::vector<float>(400, 0.25f)};  // 0.1 s mono at half the rate
  mixer.add(sound);
  mixer.add(sound);
  sa::feed_output(1000);
  ASSERT_TRUE(sa::wait_output_idle(5s));
  const auto rec = sa::output_recording();
  ASSERT_GE(rec.size(), 2u * 799);
  EXPECT_FLOAT_EQ(rec[0], 0.5f);  // two sounds summed, on both channels
  EXPECT_FLOAT_EQ(rec[1], 0.5f);
  EXPECT_FLOAT_EQ(rec[2 * 700], 0.5f);
}

TEST_F(SimHost, OutputCanBeMissingOrFail) {
  sa::set_output({.present = false});
  EXPECT_FALSE(host().open_default_output());
  sa::set_output({.fail_open = "device busy"});
  EXPECT_EQ(host().open_default_output().error().message(), "device busy");
}

}  // namespace
}  // namespace os::coreaudio
