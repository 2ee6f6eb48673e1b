// Capture and sounds on the PortAudio host against a private PulseAudio server: a 1 kHz tone
// written into the server's pipe source comes back at 16 kHz through a one-shot and a warm
// capture on the "pulse" device, and the sound player opens the real output.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"
#include "core/audio/capture.h"
#include "core/audio/devices.h"
#include "core/audio/sound.h"
#include "os/tests/coreaudio/pulse_server.h"

namespace vorlane::capture {
namespace {

using os::coreaudio::testing_support::fit_tone;
using os::coreaudio::testing_support::PulseServer;
using os::coreaudio::testing_support::ToneWriter;
using namespace std::chrono_literals;

class PortAudioCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "pulseaudio is not installed";
    if (auto problem = server_.start(); !problem.empty()) GTEST_SKIP() << problem;
    writer_.emplace(server_.fifo());
    ASSERT_TRUE(writer_->ok());
    os::coreaudio::select_host(os::coreaudio::HostKind::PortAudio);
  }
  void TearDown() override {
    writer_.reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
  }

  static void expect_tone(const std::vector<int16_t>& samples) {
    ASSERT_GE(samples.size(), 16000u);
    // The last second, well past the stream's start-up.
    const auto fit = fit_tone(samples.data() + samples.size() - 16000, 16000, 1, 1000.0, 16000);
    EXPECT_NEAR(fit.amplitude, 16383, 1700);
    EXPECT_GT(fit.clean_db, 30.0);
  }

  PulseServer server_;
  std::optional<ToneWriter> writer_;
};

TEST_F(PortAudioCapture, OneShotRecordsTheToneAtSixteenKilohertz) {
  const auto names = devices::list_input_devices();
  ASSERT_NE(std::find(names.begin(), names.end(), "pulse"), names.end())
      << ::testing::PrintToString(names);
  auto capture = start_capture("pulse", 16000 * 10);
  ASSERT_TRUE(capture) << capture.error();
  const uint32_t rate = capture->sample_rate();
  std::this_thread::sleep_for(2s);
  EXPECT_GT(capture->level(), 0.1f);
  auto samples = std::move(*capture).stop_and_take_samples();
  EXPECT_GT(samples.size(), 16000u * 3 / 2) << "device rate " << rate;
  expect_tone(samples);
}

TEST_F(PortAudioCapture, WarmStreamRecordsOnlyWhileAsked) {
  auto warm = start_warm_capture("pulse", 16000 * 10);
  ASSERT_TRUE(warm) << warm.error();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(warm->stop_recording_and_take_samples().empty());
  warm->begin_recording();
  std::this_thread::sleep_for(1500ms);
  expect_tone(warm->stop_recording_and_take_samples());
}

TEST_F(PortAudioCapture, SoundPlayerOpensTheRealOutput) {
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  auto player = sound::SoundPlayer::create();
  base::set_log_sink({});
  ASSERT_TRUE(player) << player.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"[sound] Player initialised (PortAudio)\n"}));
  player->play(player->start_tone());
  player->play(player->stop_tone());
}

}  // namespace
}  // namespace vorlane::capture
