// The PortAudio host against a real audio server: the test starts its own PulseAudio with a
// null sink and a pipe source (a FIFO that becomes a microphone), reaches it through ALSA's
// pulse plugin, records a tone written into the FIFO and checks what arrives.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

#include "base/file.h"
#include "os/coreaudio/host.h"
#include "os/tests/coreaudio/pulse_server.h"

namespace os::coreaudio {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(PortAudioHost, RecordsAToneFromARealPulseAudioServer) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server;
  if (auto problem = server.start(); !problem.empty()) GTEST_SKIP() << problem;
  ToneWriter writer(server.fifo());
  ASSERT_TRUE(writer.ok());

  select_host(HostKind::PortAudio);
  Host& pa = default_host();
  EXPECT_EQ(pa.name(), "PortAudio");
  auto all = pa.devices();
  ASSERT_TRUE(all) << all.error().message();
  std::optional<Device> pulse;
  std::vector<std::string> names;
  for (auto& d : *all) {
    auto name = d.name();
    if (!name) continue;
    names.push_back(*name);
    if (*name == "pulse" && d.supports_input()) pulse = d;
  }
  ASSERT_TRUE(pulse) << "no 'pulse' input among " << testing::PrintToString(names);
  auto config = pulse->default_input_config();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->sample_format, SampleFormat::F32);
  ASSERT_GE(config->channels, 1);

  std::mutex mutex;
  std::vector<float> got;
  got.reserve(size_t{config->sample_rate} * config->channels * 4);
  std::atomic<int> errors{0};
  {
    auto stream = pulse->build_input_stream(
        config->config(), SampleFormat::F32,
        [&](const InputData& data) {
          std::lock_guard lock(mutex);
          const auto s = data.samples<float>();
          const size_t room = got.capacity() - got.size();
          got.insert(got.end(), s.begin(),
                     s.begin() + static_cast<std::ptrdiff_t>(std::min(room, s.size())));
        },
        [&](const AudioError&) { ++errors; });
    ASSERT_TRUE(stream) << stream.error().message();
    ASSERT_TRUE(stream->play());
    for (int i = 0; i < 800; ++i) {
      {
        std::lock_guard lock(mutex);
        if (got.size() >= size_t{config->sample_rate} * config->channels * 2) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }  // dropping the stream stops it: no callback after this point
  std::lock_guard lock(mutex);
  const size_t frames = got.size() / config->channels;
  ASSERT_GE(frames, config->sample_rate) << "less than a second arrived";
  EXPECT_EQ(errors.load(), 0);

  // Fit a 1 kHz sine to the last second of the first channel: the tone arrives at half scale and
  // clean (the server converts 48 kHz mono to the stream's rate and channels).
  const uint32_t rate = config->sample_rate;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  const size_t start = frames - rate;
  for (size_t i = start; i < frames; ++i) {
    const double w = 2 * std::numbers::pi * kToneHz * double(i) / rate;
    const double y = got[i * config->channels];
    ss += std::sin(w) * std::sin(w), cc += std::cos(w) * std::cos(w),
        sc += std::sin(w) * std::cos(w);
    ys += y * std::sin(w), yc += y * std::cos(w);
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double noise = 0, signal = 0;
  for (size_t i = start; i < frames; ++i) {
    const double w = 2 * std::numbers::pi * kToneHz * double(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    const double y = got[i * config->channels];
    signal += fit * fit;
    noise += (y - fit) * (y - fit);
  }
  EXPECT_NEAR(std::hypot(a, b), 0.5, 0.05);
  EXPECT_GT(10 * std::log10(signal / noise), 30.0) << "the tone is not clean";
}

TEST(PortAudioHost, ServerGoingAwayReachesTheErrorCallback) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server;
  if (auto problem = server.start(); !problem.empty()) GTEST_SKIP() << problem;
  ToneWriter writer(server.fifo());
  select_host(HostKind::PortAudio);
  std::optional<Device> pulse;
  auto all = default_host().devices();
  ASSERT_TRUE(all);
  for (auto& d : *all) {
    if (d.name() && *d.name() == "pulse") pulse = d;
  }
  ASSERT_TRUE(pulse);
  auto config = pulse->default_input_config();
  ASSERT_TRUE(config);
  std::atomic<int> blocks{0}, errors{0};
  auto stream = pulse->build_input_stream(
      config->config(), SampleFormat::F32, [&](const InputData&) { ++blocks; },
      [&](const AudioError&) { ++errors; });
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->play());
  for (int i = 0; i < 500 && blocks.load() < 10; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(blocks.load(), 10);
  server.kill_now();
  for (int i = 0; i < 500 && errors.load() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(errors.load(), 1);
}

TEST(PortAudioHost, PlaysThroughTheMixerOnARealOutput) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pulseaudio is not installed";
  PulseServer server;
  if (auto problem = server.start(); !problem.empty()) GTEST_SKIP() << problem;
  select_host(HostKind::PortAudio);
  auto out = default_host().open_default_output();
  ASSERT_TRUE(out) << out.error().message();
  auto mixer = out->mixer();
  ASSERT_GE(mixer->channels(), 1);
  mixer->add(Sound{1, 44100, std::vector<float>(4410, 0.25f)});
  EXPECT_EQ(mixer->playing(), 1u);
  // The output's own audio thread drains the mixer.
  for (int i = 0; i < 500 && mixer->playing() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(mixer->playing(), 0u);
}

}  // namespace
}  // namespace os::coreaudio
