// The start and stop tones and their playback through the simulated output.
#include "core/audio/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/log.h"
#include "core/tests/sim_audio_fixture.h"
#include "os/coreaudio/sim.h"
#include "os/coreaudio/wav.h"
#include "os/sim/sim.h"

namespace vorlane::sound {
namespace {

namespace sa = os::coreaudio::sim;
using namespace std::chrono_literals;

std::vector<int32_t> samples_of(const std::vector<uint8_t>& wav) {
  auto file = os::coreaudio::wav::read_wav(wav);
  EXPECT_TRUE(file);
  return file->int_samples;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(Tones, HaveTheFixedLayoutAndLength) {
  struct Case {
    float freq, duration;
    size_t count, bytes;
  };
  for (auto c : {Case{880, 0.2f, 8820, 17684}, Case{523, 0.25f, 11025, 22094}}) {
    const auto wav = synthesise_tone(c.freq, c.duration);
    ASSERT_EQ(wav.size(), c.bytes);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(wav, 4), 2 * c.count + 36);
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 88200u);
    EXPECT_EQ(le32(wav, 40), 2 * c.count);
    auto file = os::coreaudio::wav::read_wav(wav);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->spec.channels, 1);
    EXPECT_EQ(file->int_samples.size(), c.count);
  }
}

TEST(Tones, EnvelopeRisesDecaysAndFades) {
  const auto s = samples_of(synthesise_tone(880, 0.2f));
  EXPECT_EQ(s.front(), 0);
  EXPECT_LE(std::abs(s.back()), 10);  // fade factor 1/1323 of an already decayed tone
  // Sample 661 starts the decay with e = 1.
  const float expected = std::sin((880 * 6.2831855f) * (661 / 44100.0f)) * 0.3f * 32767;
  EXPECT_EQ(s[661], static_cast<int32_t>(expected));
  int peak = 0;
  for (int32_t v : s)
    peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, 9831);  // 0.3 of full scale
  EXPECT_GT(peak, 8000);
}

TEST(Tones, SitAtTheirFrequency) {
  for (auto [freq, duration] : {std::pair{880.0f, 0.2f}, std::pair{523.0f, 0.25f}}) {
    const auto s = samples_of(synthesise_tone(freq, duration));
    // Zero crossings over the first 40 ms give the frequency.
    int crossings = 0;
    for (size_t i = 1; i < 1764; ++i)
      crossings += (s[i - 1] < 0) != (s[i] < 0) && s[i] != 0;
    EXPECT_NEAR(crossings / 2.0 / 0.04, freq, 40) << freq;
  }
}

class Player : public audio_test::SimAudioTest {};

TEST_F(Player, TwoStartTonesOverlapAtTheOutputRate) {
  sa::set_output({.channels = 2, .sample_rate = 48000, .pace = sa::Pace::manual()});
  auto player = SoundPlayer::create();
  ASSERT_TRUE(player) << player.error();
  EXPECT_EQ(lines_, (std::vector<std::string>{"[sound] Player initialised (Simulated)"}));
  player->play(player->start_tone());
  player->play(player->start_tone());
  sa::feed_output(100);  // both sounds are in the mixer before the output renders a block
  ASSERT_TRUE(sa::wait_output_idle(5s));
  const auto rec = sa::output_recording();
  // 0.2 s at 48 kHz on two channels, both tones summed: twice one tone's peak.
  ASSERT_GE(rec.size(), 2u * 9500);
  EXPECT_LE(rec.size(), 2u * 9700);
  float peak = 0;
  for (float v : rec)
    peak = std::max(peak, std::abs(v));
  EXPECT_NEAR(peak, 0.6f, 0.03f);
}

TEST_F(Player, SamplesThatAreNoNumbersPlayAsSilenceAndOnesBeyondFullScaleAreCut) {
  sa::set_output({.channels = 2, .sample_rate = 48000, .pace = sa::Pace::manual()});
  auto player = SoundPlayer::create();
  ASSERT_TRUE(player) << player.error();
  auto writer =
      os::coreaudio::wav::WavWriter::create({.channels = 1,
                                             .sample_rate = 48000,
                                             .bits_per_sample = 32,
                                             .kind = os::coreaudio::wav::SampleKind::Float});
  ASSERT_TRUE(writer);
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f, 3e38f, -3e38f})
    ASSERT_TRUE(writer->write_sample(v));
  player->play(*writer->finalize());
  sa::feed_output(100);
  ASSERT_TRUE(sa::wait_output_idle(5s));
  const auto rec = sa::output_recording();
  ASSERT_GE(rec.size(), 12u);
  // Mono at the output's rate: each sample on both channels.
  EXPECT_EQ(std::vector<float>(rec.begin(), rec.begin() + 12),
            (std::vector<float>{0, 0, 1, 1, -1, -1, 0.5f, 0.5f, 1, 1, -1, -1}));

  // At another rate the samples are interpolated: between two huge ones of opposite signs the
  // difference was infinite and the first frame, 0 of it, NaN.
  sa::set_output({.channels = 1, .sample_rate = 44100, .pace = sa::Pace::manual()});
  auto resampling = SoundPlayer::create();
  ASSERT_TRUE(resampling) << resampling.error();
  auto huge =
      os::coreaudio::wav::WavWriter::create({.channels = 1,
                                             .sample_rate = 48000,
                                             .bits_per_sample = 32,
                                             .kind = os::coreaudio::wav::SampleKind::Float});
  ASSERT_TRUE(huge);
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(huge->write_sample(i % 2 ? 3e38f : -3e38f));
  resampling->play(*huge->finalize());
  sa::feed_output(100);
  ASSERT_TRUE(sa::wait_output_idle(5s));
  const auto resampled = sa::output_recording();
  ASSERT_FALSE(resampled.empty());
  for (float v : resampled)
    ASSERT_TRUE(v >= -1 && v <= 1) << v;
}

TEST_F(Player, FailsWithoutAnOutputAndLogsUndecodableSounds) {
  sa::set_output({.fail_open = "device busy"});
  auto none = SoundPlayer::create();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to open audio output: device busy");

  sa::set_output({});
  auto player = SoundPlayer::create();
  ASSERT_TRUE(player);
  const std::vector<uint8_t> junk{'n', 'o', 'p', 'e'};
  player->play(junk);
  EXPECT_EQ(lines_.back(), "[sound] Decode error: no RIFF tag found");
}

}  // namespace
}  // namespace vorlane::sound
