// Real speech through the whole service: WAV file, features, the real ONNX Runtime running the
// stand-in model, decoding and detokenising.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "core/stt/parakeet_stt.h"
#include "core/stt/wav_reader.h"
#include "model_runner/parakeet_tdt.h"

namespace vorlane::stt {
namespace speech_end_to_end_test {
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
  // The fixture's speech runs from 0.5 s to 0.5 s before its end; the sentence is said at the
  // first loud frames, in order, inside the speech.
  ASSERT_EQ(result->tokens.size(), 7u);
  EXPECT_EQ(result->tokens[0].text, "hello");
  EXPECT_GE(result->tokens.front().start, 0.48f);
  EXPECT_LE(result->tokens.front().start, 0.72f);
  for (size_t i = 1; i < result->tokens.size(); ++i) {
    EXPECT_GE(result->tokens[i].start, result->tokens[i - 1].start);
    EXPECT_LE(result->tokens[i].start, result->tokens[i].end);
  }
  EXPECT_LE(result->tokens.back().end, seconds - 0.5);
}

}  // namespace speech_end_to_end_test
}  // namespace vorlane::stt
