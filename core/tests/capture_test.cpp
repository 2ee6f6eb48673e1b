// Microphone capture over the simulated audio host: device resolution and listing, both kinds
// of capture with their level cell, overflow flag and cap, every accepted sample format.
#include "core/audio/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "base/log.h"
#include "core/audio/block_mix.h"
#include "core/audio/devices.h"
#include "core/tests/sim_audio_fixture.h"
#include "os/coreaudio/sim.h"
#include "os/sim/sim.h"

namespace vorlane::capture {
namespace {

namespace sa = os::coreaudio::sim;
using os::coreaudio::SampleFormat;
using namespace std::chrono_literals;

class Capture : public audio_test::SimAudioTest {};

TEST(BlockMix, ConvertsEachFormatAndMixesFrames) {
  std::vector<int16_t> out;
  append_mono(std::span<const float>(std::vector<float>{0.5f, -0.5f, 1.0f, 1.0f}), 2, 100, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 32767}));

  out.clear();
  append_mono(std::span<const int16_t>(std::vector<int16_t>{-32768, 32767, 0}), 1, 100, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-32767, 32767, 0}));
  EXPECT_FLOAT_EQ(to_f32(int16_t{-32768}), -1.0000305f);

  out.clear();
  append_mono(std::span<const uint16_t>(std::vector<uint16_t>{0, 65535, 32768}), 1, 100, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-32767, 32766, 0}));

  out.clear();  // a trailing incomplete frame is ignored
  append_mono(std::span<const float>(std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.9f}), 2, 100,
              out);
  EXPECT_EQ(out.size(), 2u);

  out.clear();  // stops at the cap; zero channels append nothing
  append_mono(std::span<const float>(std::vector<float>(10, 0.5f)), 1, 4, out);
  EXPECT_EQ(out.size(), 4u);
  append_mono(std::span<const float>(std::vector<float>(10, 0.5f)), 0, 100, out);
  EXPECT_EQ(out.size(), 4u);
}

TEST(BlockMix, LevelIsTheBlockRmsCappedAtOne) {
  EXPECT_FLOAT_EQ(block_level(std::span<const float>(std::vector<float>{0.5f, -0.5f})), 0.5f);
  EXPECT_EQ(block_level(std::span<const float>()), 0.0f);
  EXPECT_EQ(block_level(std::span<const float>(std::vector<float>{3.0f})), 1.0f);
}

TEST(CaptureCap, ScalesFromSixteenKilohertz) {
  EXPECT_EQ(cap_at_rate(1'920'000, 48000), 5'760'000u);
  EXPECT_EQ(cap_at_rate(1'920'000, 44100), 5'292'000u);
  EXPECT_EQ(cap_at_rate(16'000, 0), 1u);
}

TEST_F(Capture, ListsInputDevicesInOrderSkippingUnreadableNames) {
  sa::add_input_device({.name = "Built-in"});
  sa::add_input_device({.name = "Output only", .has_input = false});
  sa::add_input_device({.name = "Nameless", .fail_name = true});
  sa::add_input_device({.name = "USB"});
  EXPECT_EQ(devices::list_input_devices(), (std::vector<std::string>{"Built-in", "USB"}));
  sa::fail_enumeration("bus error");
  EXPECT_TRUE(devices::list_input_devices().empty());
  EXPECT_TRUE(logged("[audio] Failed to enumerate input devices: bus error"));
}

TEST_F(Capture, ResolvesByExactNameElseTheDefault) {
  sa::add_input_device({.name = "Built-in"});
  sa::add_input_device({.name = "USB Mic"});
  sa::add_input_device({.name = "usb mic", .has_input = false});
  sa::set_default_input("Built-in");
  EXPECT_EQ(*devices::resolve_input_device("USB Mic")->name(), "USB Mic");
  EXPECT_EQ(*devices::resolve_input_device(std::nullopt)->name(), "Built-in");
  EXPECT_EQ(*devices::resolve_input_device("usb mic")->name(), "Built-in");
  EXPECT_TRUE(logged("[audio] Device 'usb mic' not found, using default"));
  sa::fail_enumeration("gone");
  EXPECT_EQ(*devices::resolve_input_device("USB Mic")->name(), "Built-in");
  sa::set_default_input(std::nullopt);
  EXPECT_FALSE(devices::resolve_input_device("nothing"));
}

TEST_F(Capture, StartFailuresCarryTheirTexts) {
  struct Case {
    sa::InputDevice device;
    std::string one_shot, warm;
  };
  const Case cases[] = {
      {{.name = "Config", .fail_default_config = "unreadable"},
       "Failed to get default input format: unreadable",
       "Failed to get default input format: unreadable"},
      {{.name = "F64", .format = SampleFormat::F64},
       "Unsupported input sample format reported by device: F64",
       "Unsupported input sample format reported by device: F64"},
      {{.name = "I32", .format = SampleFormat::I32},
       "Unsupported input sample format reported by device: I32",
       "Unsupported input sample format reported by device: I32"},
      {{.name = "Build", .fail_build = "no memory"},
       "Failed to build input stream: no memory",
       "Failed to build warm input stream: no memory"},
      {{.name = "Play", .fail_play = "busy"},
       "Failed to start stream: busy",
       "Failed to start warm stream: busy"},
  };
  for (const auto& c : cases) {
    os::sim::reset();
    sa::add_input_device(c.device);
    sa::set_default_input(c.device.name);
    auto one = start_capture(std::nullopt, 16000);
    ASSERT_FALSE(one) << c.device.name;
    EXPECT_EQ(one.error(), c.one_shot);
    auto warm = start_warm_capture(std::nullopt, 16000);
    ASSERT_FALSE(warm) << c.device.name;
    EXPECT_EQ(warm.error(), c.warm);
    EXPECT_EQ(sa::open_streams(c.device.name), 0u) << "nothing is left open";
  }
  os::sim::reset();
  EXPECT_EQ(start_capture("Any", 16000).error(), "No input device available");
  EXPECT_EQ(start_warm_capture(std::nullopt, 16000).error(), "No input device available");
}

sa::InputDevice tone_device(std::string name, uint32_t rate, uint16_t channels, SampleFormat format,
                            uint64_t frames, double freq = 440) {
  return {.name = std::move(name),
          .channels = channels,
          .sample_rate = rate,
          .format = format,
          .block_frames = 480,
          .source = sa::Generator([rate, freq](uint64_t f, uint16_t) {
            return 0.5 * std::sin(2 * std::numbers::pi * freq * double(f) / rate);
          }),
          .frames = frames};
}

TEST_F(Capture, OneShotRecordsLogsAndResamplesToSixteenKilohertz) {
  for (auto format : {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16}) {
    os::sim::reset();
    lines_.clear();
    sa::add_input_device(tone_device("Mic", 48000, 2, format, 48000));
    sa::set_default_input("Mic");
    auto capture = start_capture(std::nullopt, 1'920'000);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ(capture->sample_rate(), 48000u);
    ASSERT_TRUE(sa::wait_source_finished("Mic", 10s));
    EXPECT_NEAR(capture->level(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_FALSE(capture->overflowed());
    const auto samples = std::move(*capture).stop_and_take_samples();
    ASSERT_EQ(samples.size(), 16000u);
    int peak = 0;
    for (size_t i = 200; i < samples.size() - 200; ++i)
      peak = std::max(peak, std::abs(int(samples[i])));
    EXPECT_NEAR(peak, 16383, 200) << os::coreaudio::sample_format_name(format);
    const std::string name(os::coreaudio::sample_format_name(format));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "[audio] Using device: Mic", "[audio] Input format: 48000Hz, 2ch, " + name,
                  "[audio] Capture started (48000Hz mono, band-limited to 16000Hz on stop)"}));
  }
}

TEST_F(Capture, UnreadableNameIsLoggedAsUnknown) {
  auto device = tone_device("Mic", 16000, 1, SampleFormat::F32, 160);
  device.fail_name = true;
  sa::add_input_device(device);
  sa::set_default_input("Mic");
  auto capture = start_capture(std::nullopt, 16000);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(logged("[audio] Using device: unknown"));
}

TEST_F(Capture, AtSixteenKilohertzTheBufferComesBackUnchanged) {
  std::vector<double> raw;
  for (int i = 0; i < 1000; ++i)
    raw.push_back((i * 7919) % 65536 - 32768);
  sa::add_input_device({.name = "Mic",
                        .sample_rate = 16000,
                        .format = SampleFormat::I16,
                        .block_frames = 64,
                        .source = sa::RawSamples{raw}});
  sa::set_default_input("Mic");
  auto capture = start_capture(std::nullopt, 16000);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(sa::wait_source_finished("Mic", 10s));
  std::vector<int16_t> device_block(raw.begin(), raw.end());
  std::vector<int16_t> expected;
  append_mono(std::span<const int16_t>(device_block), 1, 16000, expected);
  EXPECT_EQ(std::move(*capture).stop_and_take_samples(), expected);
}

TEST_F(Capture, CapFillsExactlySetsOverflowAndLevelKeepsUpdating) {
  // 8000 Hz with a 16 kHz cap of 1000 samples: 500 samples at the device rate.
  auto device = tone_device("Mic", 8000, 1, SampleFormat::F32, 0);
  device.block_frames = 300;
  device.pace = sa::Pace::manual();
  device.frames.reset();  // endless
  sa::add_input_device(device);
  sa::set_default_input("Mic");
  auto capture = start_capture(std::nullopt, 1000);
  ASSERT_TRUE(capture);
  sa::feed("Mic", 1);
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 1, 5s));
  EXPECT_FALSE(capture->overflowed());
  sa::feed("Mic", 1);
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 2, 5s));
  EXPECT_TRUE(capture->overflowed());
  capture->level_cell()->store(0);
  sa::feed("Mic", 1);
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 3, 5s));
  EXPECT_GT(capture->level(), 0.3f);
  const auto samples = std::move(*capture).stop_and_take_samples();
  EXPECT_EQ(samples.size(), 1000u);  // 500 at 8 kHz, doubled
}

TEST_F(Capture, LostDeviceIsLoggedAndTheRecordingKeepsWhatItHas) {
  auto device = tone_device("Mic", 16000, 1, SampleFormat::F32, 0);
  device.frames.reset();
  device.pace = sa::Pace::manual();
  device.block_frames = 100;
  sa::add_input_device(device);
  sa::set_default_input("Mic");
  auto capture = start_capture(std::nullopt, 16000);
  ASSERT_TRUE(capture);
  sa::feed("Mic", 3);
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 3, 5s));
  sa::lose_device("Mic");
  for (int i = 0;
       i < 1000 && !logged("[audio] Stream error: The requested device is no longer available");
       ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(logged("[audio] Stream error: The requested device is no longer available"));
  EXPECT_EQ(std::move(*capture).stop_and_take_samples().size(), 300u);
}

TEST_F(Capture, WarmStreamLogsItsOwnErrorLineWhenTheDeviceGoesAway) {
  auto device = tone_device("Mic", 16000, 1, SampleFormat::F32, 0);
  device.frames.reset();
  device.pace = sa::Pace::manual();
  sa::add_input_device(device);
  sa::set_default_input("Mic");
  auto warm = start_warm_capture(std::nullopt, 16000);
  ASSERT_TRUE(warm);
  sa::lose_device("Mic");
  const std::string line = "[audio] Warm stream error: The requested device is no longer available";
  for (int i = 0; i < 1000 && !logged(line); ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(logged(line));
  EXPECT_FALSE(logged("[audio] Stream error: The requested device is no longer available"));
}

TEST_F(Capture, DeviceWithoutChannelsRecordsNothing) {
  sa::add_input_device({.name = "Mute",
                        .channels = 0,
                        .sample_rate = 16000,
                        .format = SampleFormat::I16,
                        .source = sa::RawSamples{{1000, 2000, 3000}}});
  sa::set_default_input("Mute");
  auto capture = start_capture(std::nullopt, 16000);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(sa::wait_source_finished("Mute", 10s));
  EXPECT_TRUE(std::move(*capture).stop_and_take_samples().empty());
}

TEST_F(Capture, StopDiscardsAndClosesTheStream) {
  sa::add_input_device(tone_device("Mic", 16000, 1, SampleFormat::F32, 1600));
  sa::set_default_input("Mic");
  auto capture = start_capture(std::nullopt, 16000);
  ASSERT_TRUE(capture);
  EXPECT_EQ(sa::open_streams("Mic"), 1u);
  std::move(*capture).stop();
  EXPECT_EQ(sa::open_streams("Mic"), 0u);
}

class WarmCaptureTest : public Capture {
 protected:
  void open(SampleFormat format = SampleFormat::F32) {
    auto device = tone_device("Mic", 48000, 1, format, 0);
    device.frames.reset();
    device.pace = sa::Pace::manual();
    device.block_frames = 480;
    sa::add_input_device(device);
    sa::set_default_input("Mic");
    auto w = start_warm_capture(std::nullopt, 1'920'000);
    ASSERT_TRUE(w) << w.error();
    warm.emplace(std::move(*w));
  }
  void deliver(uint64_t blocks) {
    total += blocks;
    sa::feed("Mic", blocks);
    ASSERT_TRUE(sa::wait_blocks_delivered("Mic", total, 5s));
  }
  std::optional<WarmCapture> warm;
  uint64_t total = 0;
};

TEST_F(WarmCaptureTest, IdleBlocksAreDroppedAndTheLevelStaysPut) {
  open();
  EXPECT_TRUE(logged("[audio] Warm stream using device: Mic"));
  EXPECT_TRUE(logged("[audio] Warm input format: 48000Hz, 1ch, F32"));
  EXPECT_TRUE(logged("[audio] Warm capture stream active (mic open, idle buffering disabled)."));
  deliver(5);
  EXPECT_EQ(warm->level(), 0.0f);
  EXPECT_TRUE(warm->stop_recording_and_take_samples().empty());
}

TEST_F(WarmCaptureTest, KeepsOnlyBlocksBetweenBeginAndStop) {
  open();
  deliver(2);
  warm->begin_recording();
  EXPECT_TRUE(warm->is_recording());
  deliver(10);  // 4800 samples at 48 kHz
  EXPECT_GT(warm->level(), 0.3f);
  auto first = warm->stop_recording_and_take_samples();
  EXPECT_EQ(first.size(), 1600u);
  EXPECT_FALSE(warm->is_recording());
  const float level_after = warm->level();
  deliver(3);
  EXPECT_EQ(warm->level(), level_after);

  warm->begin_recording();
  EXPECT_EQ(warm->level(), 0.0f);
  deliver(3);
  EXPECT_EQ(warm->stop_recording_and_take_samples().size(), 480u);
  std::move(*warm).stop();
  EXPECT_EQ(sa::open_streams("Mic"), 0u);
}

TEST_F(WarmCaptureTest, OverflowIsClearedByTheNextRecording) {
  sa::add_input_device({.name = "Small",
                        .sample_rate = 16000,
                        .block_frames = 100,
                        .pace = sa::Pace::manual(),
                        .source = sa::Generator([](uint64_t, uint16_t) { return 0.25; })});
  sa::set_default_input("Small");
  auto w = start_warm_capture(std::nullopt, 150);
  ASSERT_TRUE(w);
  w->begin_recording();
  sa::feed("Small", 2);
  ASSERT_TRUE(sa::wait_blocks_delivered("Small", 2, 5s));
  EXPECT_TRUE(w->overflowed());
  EXPECT_EQ(w->stop_recording_and_take_samples().size(), 150u);
  EXPECT_TRUE(w->overflowed());  // stays set until the next begin
  w->begin_recording();
  EXPECT_FALSE(w->overflowed());
}

}  // namespace
}  // namespace vorlane::capture
