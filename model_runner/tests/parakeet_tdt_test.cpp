#include "model_runner/parakeet_tdt.h"
#include "base/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const fs::path kStandin = fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal";

void replace_file(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TEST(FromPretrained, StopsAtTheFirstFailingStep) {
  base::testing::TempDir temp("vorlane-tdt-");
  const fs::path dir = temp.path();
  std::ofstream(dir / "plain-file") << "x";
  EXPECT_EQ(ParakeetTDT::from_pretrained(dir / "plain-file").error().message(),
            "Config error: TDT model path must be a directory: " + (dir / "plain-file").string());
  // No vocab.txt: refused before any model file is looked at.
  EXPECT_EQ(ParakeetTDT::from_pretrained(dir).error().message(),
            "Config error: vocab.txt not found in " + dir.string());
  std::ofstream(dir / "vocab.txt") << "a x\n";
  EXPECT_EQ(ParakeetTDT::from_pretrained(dir).error().message(),
            "Config error: Invalid token ID in vocab: invalid digit found in string");
  replace_file(kStandin / "vocab.txt", dir / "vocab.txt");
  EXPECT_EQ(ParakeetTDT::from_pretrained(dir).error().message(),
            "Config error: No encoder model found in " + dir.string());
  replace_file(kStandin / "encoder-model.int8.onnx", dir / "encoder-model.int8.onnx");
  EXPECT_EQ(ParakeetTDT::from_pretrained(dir).error().message(),
            "Config error: No decoder_joint model found in " + dir.string());
  std::ofstream(dir / "decoder_joint-model.int8.onnx") << std::string(2000, 'z');
  auto bad = ParakeetTDT::from_pretrained(dir);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::OnnxRuntime);
  replace_file(kStandin / "decoder_joint-model.int8.onnx", dir / "decoder_joint-model.int8.onnx");
  auto good = ParakeetTDT::from_pretrained(dir);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->model.vocab_len, good->vocab.tokens.size());
  EXPECT_EQ(good->model_dir, dir);
  EXPECT_EQ(good->preprocessor.hop_length, 160u);
}

// Half a second of silence, then a loud tone for a second, then silence.
std::vector<float> tone_burst() {
  std::vector<float> s(40000, 0.0f);
  for (size_t i = 8000; i < 24000; ++i) {
    s[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 16000.0f);
  }
  return s;
}

TEST(TranscribeSamples, GroupsTheStandinSentenceByMode) {
  auto runner = ParakeetTDT::from_pretrained(kStandin);
  ASSERT_TRUE(runner);
  struct Case {
    std::optional<TimestampMode> mode;
    std::string text;
    size_t items;
  } cases[] = {
      {std::nullopt, "hello world, it costs 10.", 8},
      {TimestampMode::Words, "hello world, it costs 10.", 7},
      {TimestampMode::Sentences, "hello world, it costs 10.", 1},
  };
  for (const Case& c : cases) {
    auto r = runner->transcribe_samples(tone_burst(), 16000, 1, c.mode);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->tokens.size(), c.items);
    // The sentence starts where the tone does.
    EXPECT_NEAR(r->tokens.front().start, 0.5, 0.1);
  }
}

TEST(TranscribeSamples, StereoIsMixedDownAndOtherRatesAreRefused) {
  auto runner = ParakeetTDT::from_pretrained(kStandin);
  ASSERT_TRUE(runner);
  std::vector<float> mono = tone_burst();
  std::vector<float> stereo;
  for (float v : mono)
    stereo.insert(stereo.end(), {v, v});
  auto r = runner->transcribe_samples(stereo, 16000, 2, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "hello world, it costs 10.");
  auto wrong = runner->transcribe_samples(mono, 48000, 1, std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "Audio processing error: Audio sample rate 48000 doesn't match expected 16000. Please "
            "resample your audio first.");
  auto quiet = runner->transcribe_samples(std::vector<float>(16000, 0.0f), 16000, 1, std::nullopt);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->text, "");
}

}  // namespace
}  // namespace vorlane::model_runner
