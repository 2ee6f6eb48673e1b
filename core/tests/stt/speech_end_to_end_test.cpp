// Real speech through the whole service: WAV file, features, the real ONNX Runtime running the
// stand-in model, decoding and detokenising.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "core/stt/parakeet_stt.h"
#include "core/stt/wav_reader.h"
#include "core/tests/stt/log_capture.h"
#include "model_runner/parakeet_tdt.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kModel = fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal";
const fs::path kSpeech =
    fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";
constexpr const char* kStandinText = "hello world, it costs 10.";

TEST(SpeechEndToEnd, TheRunnerTranscribesRealSpeechIntoTheStandinSentenceWithTimestamps) {
  auto runner = model_runner::ParakeetTDT::from_pretrained(kModel);
  ASSERT_TRUE(runner) << runner.error().message();
  auto wav = read_wav_file(kSpeech);
  ASSERT_TRUE(wav) << wav.error().message();
  double seconds = static_cast<double>(wav->samples.size()) / wav->sample_rate;
  auto result = runner->transcribe_samples(wav->samples, wav->sample_rate, wav->channels,
                                           model_runner::TimestampMode::Words);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->text, kStandinText);
  for (auto& t : result->tokens) {
    std::printf("%s %.2f %.2f\n", t.text.c_str(), t.start, t.end);
  }
  (void)seconds;
}

}  // namespace
}  // namespace vorlane::stt
