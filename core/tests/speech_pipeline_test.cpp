// End to end on real speech: espeak-ng speech converted by sox (tools/make_speech_fixtures.sh)
// is fed through the simulated microphone, then gated, cleaned up, packed, read back and turned
// into features that must match the numpy oracle (tools/audio_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "core/audio/capture.h"
#include "core/audio/speech_gate.h"
#include "core/audio/wav_wrap.h"
#include "model_runner/features.h"
#include "os/coreaudio/sim.h"
#include "os/coreaudio/wav.h"
#include "os/sim/sim.h"

namespace vorlane {
namespace {

namespace sa = os::coreaudio::sim;
using os::coreaudio::SampleFormat;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class SpeechPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have("espeak-ng") || !have("sox")) {
      skip_reason_ = new std::string("espeak-ng and sox are needed to make the speech fixtures");
      return;
    }
    dir_ = new base::testing::TempDir("speech-fixtures-");
    const std::string cmd = std::string(VORLANE_SOURCE_DIR) + "/tools/make_speech_fixtures.sh " +
                            dir_->path().string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
      skip_reason_ = new std::string("fixture script failed: " + cmd);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete skip_reason_;
    dir_ = nullptr;
    skip_reason_ = nullptr;
  }
  void SetUp() override {
    if (skip_reason_) GTEST_SKIP() << *skip_reason_;
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
  }
  void TearDown() override { os::sim::reset(); }

  static fs::path fixture(const char* name) { return *dir_ / name; }

  // Records the whole file through a one-shot capture on a simulated microphone.
  std::vector<int16_t> record(const char* file, uint32_t rate, uint16_t channels,
                              SampleFormat format) {
    sa::add_input_device({.name = "Desk Mic",
                          .channels = channels,
                          .sample_rate = rate,
                          .format = format,
                          .block_frames = 512,
                          .source = sa::WavSource{fixture(file)}});
    sa::set_default_input("Desk Mic");
    auto capture = capture::start_capture("Desk Mic", 1'920'000);
    EXPECT_TRUE(capture) << capture.error();
    if (!capture) return {};
    EXPECT_TRUE(sa::wait_source_finished("Desk Mic", 30s));
    EXPECT_FALSE(capture->overflowed());
    return std::move(*capture).stop_and_take_samples();
  }

  static std::string* skip_reason_;
  static base::testing::TempDir* dir_;
};

std::string* SpeechPipeline::skip_reason_ = nullptr;
base::testing::TempDir* SpeechPipeline::dir_ = nullptr;

TEST_F(SpeechPipeline, StereoFloatSpeechIsGatedCleanedResampledAndMatchesTheOracleFeatures) {
  const auto wav_in =
      os::coreaudio::wav::read_wav_file(fixture("speech_48k_stereo_f32.wav").string());
  ASSERT_TRUE(wav_in);
  const size_t frames = wav_in->float_samples.size() / 2;

  const auto samples = record("speech_48k_stereo_f32.wav", 48000, 2, SampleFormat::F32);
  ASSERT_EQ(samples.size(), frames * 16000 / 48000);

  auto gate = dsp::speech_gate_reason(samples, 16000);
  ASSERT_TRUE(gate) << "rejected with reason " << static_cast<int>(gate.error());
  EXPECT_NEAR(gate->duration_secs, frames / 48000.0, 1e-3);
  EXPECT_GT(gate->peak, 0.2f);
  EXPECT_GT(gate->voiced_ratio, 0.5f);  // speech with 0.6 s of silence around it
  EXPECT_LT(gate->voiced_ratio, 0.95f);

  auto wav = wav::wrap_in_wav(samples);
  ASSERT_TRUE(wav) << wav.error();
  auto packed = os::coreaudio::wav::read_wav(*wav);
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->spec.sample_rate, 16000u);
  const auto audio = packed->to_float();  // what the recogniser reads: integers / 32768
  ASSERT_EQ(audio.size(), samples.size());

  const model_runner::PreprocessorConfig config;
  const auto cache = model_runner::FeatureCache::from_config(config);
  auto features = model_runner::extract_features(audio, 16000, 1, config, cache);
  ASSERT_TRUE(features) << features.error().message();
  ASSERT_EQ(features->values.rows, audio.size() / 160 + 1);
  ASSERT_EQ(features->values.cols, 128u);

  if (!have("/usr/bin/python3") ||
      std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "numpy is needed for the feature oracle";
  }
  const auto in = *dir_ / "pipeline.in.f32";
  const auto out = *dir_ / "pipeline.out.f32";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(audio.data()),
             static_cast<std::streamsize>(audio.size() * 4));
  const std::string cmd = "/usr/bin/python3 " + std::string(VORLANE_SOURCE_DIR) +
                          "/tools/audio_oracle.py features " + in.string() + " " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream oracle_file(out, std::ios::binary);
  std::vector<float> oracle(features->values.data.size());
  oracle_file.read(reinterpret_cast<char*>(oracle.data()),
                   static_cast<std::streamsize>(oracle.size() * 4));
  ASSERT_EQ(oracle_file.gcount(), static_cast<std::streamsize>(oracle.size() * 4));
  float worst = 0;
  for (size_t i = 0; i < oracle.size(); ++i)
    worst = std::max(worst, std::abs(oracle[i] - features->values.data[i]));
  RecordProperty("worst_feature_difference", std::to_string(worst));
  EXPECT_LT(worst, 5e-3f);
}

TEST_F(SpeechPipeline, MonoIntegerSpeechAt44100Passes) {
  const auto samples = record("speech_44k1_i16.wav", 44100, 1, SampleFormat::I16);
  ASSERT_FALSE(samples.empty());
  auto gate = dsp::speech_gate_reason(samples, 16000);
  ASSERT_TRUE(gate) << "rejected with reason " << static_cast<int>(gate.error());
  EXPECT_GT(gate->voiced_ratio, 0.5f);
}

TEST_F(SpeechPipeline, SilenceAndQuietNoiseAreRejectedAsNearSilence) {
  for (const char* file : {"silence_48k.wav", "noise_48k.wav"}) {
    os::sim::reset();
    const auto samples = record(file, 48000, 1, SampleFormat::I16);
    ASSERT_EQ(samples.size(), 32000u) << file;
    auto gate = dsp::speech_gate_reason(samples, 16000);
    ASSERT_FALSE(gate) << file;
    EXPECT_EQ(gate.error(), SpeechGateReason::NearSilence) << file;
  }
}

TEST_F(SpeechPipeline, ACoughInSilenceIsSparseEnergy) {
  // Silence with 10 ms of the speech in the middle: loud enough for peak and RMS, too brief.
  auto silence = os::coreaudio::wav::read_wav_file(fixture("silence_48k.wav").string());
  auto speech = os::coreaudio::wav::read_wav_file(fixture("speech_44k1_i16.wav").string());
  ASSERT_TRUE(silence && speech);
  std::vector<double> raw(silence->int_samples.begin(), silence->int_samples.end());
  for (size_t i = 0; i < 480; ++i)
    raw[48000 + i] = speech->int_samples[44100 + i] * 4.0;
  sa::add_input_device({.name = "Mic",
                        .sample_rate = 48000,
                        .format = SampleFormat::I16,
                        .source = sa::RawSamples{raw}});
  sa::set_default_input("Mic");
  auto capture = capture::start_capture(std::nullopt, 1'920'000);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(sa::wait_source_finished("Mic", 10s));
  auto gate = dsp::speech_gate_reason(std::move(*capture).stop_and_take_samples(), 16000);
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error(), SpeechGateReason::SparseEnergy);
}

TEST_F(SpeechPipeline, WarmStreamRecordsSpeechBetweenBeginAndStop) {
  sa::add_input_device({.name = "Mic",
                        .channels = 2,
                        .sample_rate = 48000,
                        .format = SampleFormat::F32,
                        .block_frames = 480,
                        .pace = sa::Pace::manual(),
                        .source = sa::WavSource{fixture("speech_48k_stereo_f32.wav")}});
  sa::set_default_input("Mic");
  auto warm = capture::start_warm_capture(std::nullopt, 1'920'000);
  ASSERT_TRUE(warm) << warm.error();
  sa::feed("Mic", 30);  // 0.3 s of leading silence, dropped while idle
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 30, 10s));
  warm->begin_recording();
  sa::feed("Mic", 300);  // 3 s of speech
  ASSERT_TRUE(sa::wait_blocks_delivered("Mic", 330, 10s));
  const auto samples = warm->stop_recording_and_take_samples();
  EXPECT_EQ(samples.size(), 48000u);
  auto gate = dsp::speech_gate_reason(samples, 16000);
  ASSERT_TRUE(gate);
  EXPECT_GT(gate->voiced_ratio, 0.7f);
}

}  // namespace
}  // namespace vorlane
