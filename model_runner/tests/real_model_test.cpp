// The runner on the real int8 model against two references nobody here wrote: transformers'
// float32 model and features, and onnx-asr's decoding of the same int8 files, over the speech
// set (tools/speech_set). The folders come from the environment that scripts/test sets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/testing/program_run.h"
#include "base/testing/raw_samples.h"
#include "base/testing/skip_unless_ci.h"
#include "base/testing/temp_dir.h"
#include "model_runner/features.h"
#include "model_runner/greedy_decode.h"
#include "model_runner/parakeet_tdt.h"
#include "model_runner/timestamps.h"
#include "os/coreaudio/wav.h"

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

struct Needed {
  const char* variable;
  const char* command;  // what makes it
};

constexpr Needed kModel{"VORLANE_REAL_MODEL_DIR", "scripts/model"};
constexpr Needed kSpeechSet{"VORLANE_SPEECH_SET", "scripts/speech-set"};
constexpr Needed kToolsPython{"VORLANE_TOOLS_PYTHON", "scripts/python-env"};

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

json read_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return json::parse(in);
}

// The samples of one of the set's WAV files (16 kHz mono 16-bit PCM) as the speech service
// reads them (integers / 32768); empty when the file is not of that form.
std::vector<float> read_set_wav(const fs::path& path) {
  auto wav = os::coreaudio::wav::read_wav_file(path.string());
  if (!wav || wav->spec.sample_rate != 16000 || wav->spec.channels != 1) return {};
  return wav->to_float();
}

struct Sentence {
  std::string id;
  fs::path wav;
  json reference;  // the sentence's entry of reference.json
};

// The speech set's sentences with their references.
class SpeechSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto dir = env(kSpeechSet.variable)) load_set(*dir);
  }
  static void TearDownTestSuite() {
    set_.reset();
    set_problem_.clear();
  }

  void SetUp() override { need({kSpeechSet}); }

  // Skips (fails under CI) unless the variables are set, then fails unless the set loaded.
  void need(std::initializer_list<Needed> needs) {
    for (const Needed& n : needs) {
      if (env(n.variable)) continue;
      const std::string why = std::string(n.variable) + " is not set: " + n.command +
                              " makes it (scripts/test sets it)";
      VORLANE_SKIP_UNLESS_CI(why);
    }
    ASSERT_TRUE(set_) << set_problem_;
  }

  struct Loaded {
    fs::path dir;
    std::vector<Sentence> sentences;
    json wer;  // reference.json's error rates per system and language
  };

  static void load_set(const fs::path& dir) {
    try {
      auto loaded = std::make_unique<Loaded>();
      loaded->dir = dir;
      const json reference = read_json(dir / "reference.json");
      const json set = read_json(dir / "set.json");
      for (const json& s : set.at("sentences")) {
        const std::string id = s.at("id");
        loaded->sentences.push_back({id, dir / s.at("wav"), reference.at("sentences").at(id)});
      }
      loaded->wer = reference.at("wer");
      if (loaded->sentences.empty()) throw std::runtime_error("no sentences");
      set_ = std::move(loaded);
    } catch (const std::exception& e) {
      set_problem_ = "the speech set in " + dir.string() + " did not load (" + e.what() +
                     "): scripts/speech-set makes it anew";
    }
  }

  static const std::vector<Sentence>& sentences() { return set_->sentences; }
  static const fs::path& set_dir() { return set_->dir; }
  static const json& reference_wer() { return set_->wer; }

 private:
  static inline std::unique_ptr<Loaded> set_;
  static inline std::string set_problem_;
};

// Features from the WAV against transformers' ParakeetFeatureExtractor on the same samples.
//
// Both sides compute the same f32 maths (pre-emphasis, a 512-point FFT, power, mel sums, log,
// normalisation) in different orders, so they agree only to rounding. Each side's rounding
// error is its distance from the exact values: the generator measures transformers' against the
// same maths in float64 (numpy), per sentence, and records it. Two f32 computations of that
// kind are each about that far from exact, so they are at most twice that far from each other:
// the bounds are twice the largest distance, over the set, of transformers from float64 (on
// the set as generated: max 8e-4, in low bands of frames where the signal is near its quietest;
// means 2e-7 to 2e-6, of the order of a 512-point FFT's relative rounding, log2(512) x 6e-8,
// after the division by each band's spread). A band's mean and spread summed frame after frame
// in f32 alone add an offset to the whole band of about sqrt(frames) x 6e-8 times its values
// (~5e-6 here): summing in f64, or pairwise as torch does, stays within the bound.
TEST_F(SpeechSet, FeaturesMatchTransformersWithinTwiceItsOwnFloat32Error) {
  double max_bound = 0.0, mean_bound = 0.0;
  for (const Sentence& s : sentences()) {
    const json& f = s.reference.at("features");
    max_bound = std::max(max_bound, 2.0 * f.at("float64_max_abs").get<double>());
    mean_bound = std::max(mean_bound, 2.0 * f.at("float64_mean_abs").get<double>());
  }
  const PreprocessorConfig config;
  const FeatureCache cache = FeatureCache::from_config(config);
  for (const Sentence& s : sentences()) {
    SCOPED_TRACE(s.id);
    const json& f = s.reference.at("features");
    const auto want = base::testing::read_raw_samples<float>(
        (set_dir() / f.at("file").get<std::string>()).string());
    auto samples = read_set_wav(s.wav);
    ASSERT_FALSE(samples.empty()) << s.wav;
    auto got = extract_features(std::move(samples), 16000, 1, config, cache);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->values.rows, f.at("frames").get<size_t>());
    ASSERT_EQ(got->values.cols, 128u);
    EXPECT_EQ(got->valid_frames, f.at("valid_frames").get<size_t>());
    ASSERT_EQ(want.size(), got->values.data.size());
    double max_diff = 0.0, sum = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
      const double d = std::fabs(static_cast<double>(got->values.data[i]) - want[i]);
      max_diff = std::max(max_diff, d);
      sum += d;
    }
    EXPECT_LE(max_diff, max_bound);
    EXPECT_LE(sum / static_cast<double>(want.size()), mean_bound);
  }
}

// The real model, loaded once for the suite, and our transcripts of the set, made once.
class RealModel : public SpeechSet {
 protected:
  static void SetUpTestSuite() {
    SpeechSet::SetUpTestSuite();
    auto dir = env(kModel.variable);
    if (!dir || !env(kSpeechSet.variable)) return;
    auto runner = ParakeetTDT::from_pretrained(*dir);
    if (!runner) {
      load_error_ = runner.error().message();
      return;
    }
    runner_ = std::make_unique<ParakeetTDT>(std::move(*runner));
  }
  static void TearDownTestSuite() {
    runner_.reset();
    load_error_.reset();
    transcripts_.reset();
    SpeechSet::TearDownTestSuite();
  }

  void SetUp() override {
    need({kSpeechSet, kModel});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(load_error_) << *load_error_;
    ASSERT_TRUE(runner_);
  }

  static ParakeetTDT& runner() { return *runner_; }

  // score.py's verdict on transcripts, against the set's texts or the given ones; null (with a
  // failure) when it fails.
  static json score(const std::map<std::string, std::string>& transcripts,
                    const std::optional<std::map<std::string, std::string>>& against = {}) {
    base::testing::TempDir temp("vorlane-score-");
    std::vector<std::string> args{std::string(VORLANE_SOURCE_DIR) + "/tools/speech_set/score.py",
                                  set_dir().string(), (temp / "transcripts.json").string()};
    std::ofstream(temp / "transcripts.json") << json(transcripts).dump();
    if (against) {
      std::ofstream(temp / "against.json") << json(*against).dump();
      args.push_back("--against");
      args.push_back((temp / "against.json").string());
    }
    auto ran = base::testing::run_program(*env(kToolsPython.variable), args, temp.path());
    EXPECT_EQ(ran.status, 0) << ran.err;
    if (ran.status != 0) return nullptr;
    return json::parse(ran.out);
  }

  // Each sentence's text from its WAV file through transcribe_samples, keyed by id.
  static const std::map<std::string, std::string>& transcripts() {
    if (!transcripts_) {
      transcripts_.emplace();
      for (const Sentence& s : sentences()) {
        auto r = runner_->transcribe_samples(read_set_wav(s.wav), 16000, 1, std::nullopt);
        (*transcripts_)[s.id] = r ? r->text : "(failed: " + r.error().message() + ")";
      }
    }
    return *transcripts_;
  }

 private:
  static inline std::unique_ptr<ParakeetTDT> runner_;
  static inline std::optional<std::string> load_error_;
  static inline std::optional<std::map<std::string, std::string>> transcripts_;
};

std::vector<size_t> sizes(const json& values) {
  return values.get<std::vector<size_t>>();
}

// With the features and valid length fixed, both sides run the same int8 graphs step by step:
// the greedy loops must agree token for token, frame for frame, and the tokens make the same text.
TEST_F(RealModel, GreedyDecodeOfReferenceFeaturesIsOnnxAsrsExactly) {
  for (const Sentence& s : sentences()) {
    SCOPED_TRACE(s.id);
    const json& f = s.reference.at("features");
    const auto features = base::testing::read_raw_samples<float>(
        (set_dir() / f.at("file").get<std::string>()).string());
    const size_t frames = f.at("frames");
    ASSERT_EQ(features.size(), frames * 128);
    auto got = greedy_decode_tdt(runner().model,
                                 {features, frames, 128, f.at("valid_frames").get<size_t>()});
    ASSERT_TRUE(got) << got.error().message();
    const json& want = s.reference.at("onnx_asr_greedy");
    EXPECT_EQ(got->tokens, sizes(want.at("tokens")));
    EXPECT_EQ(got->frames, sizes(want.at("frames")));
    EXPECT_EQ(got->durations, sizes(want.at("durations")));
    const PreprocessorConfig& p = runner().preprocessor;
    EXPECT_EQ(decode_with_timestamps(runner().vocab, got->tokens, got->frames, p.hop_length,
                                     p.sample_rate)
                  .text,
              want.at("text").get<std::string>());
  }
}

// From the WAV samples to text, against onnx-asr's own end-to-end run on the same files.
//
// The int8 encoder quantizes its activations with scales taken from each tensor's range, so
// features that differ only by float32 rounding re-round activations and can turn a word into
// another where the model hesitates. onnx-asr's own feature code and transformers' differ by that
// much (a few 1e-6 on average) and already decode into different words on several sentences of
// the set (and in case and punctuation, which the scorer leaves aside); ours is a third such
// computation. So the texts are compared as word error rate against onnx-asr's end-to-end texts,
// bounded by twice that of onnx-asr's decoding of transformers' features against the same texts:
// ours is about as far from transformers' features as onnx-asr's are, and the distances add.
TEST_F(RealModel, TranscribeSamplesWritesOnnxAsrsWordsWithinTwiceTheirRoundingSpread) {
  need({kToolsPython});
  if (IsSkipped() || HasFatalFailure()) return;
  std::map<std::string, std::string> end_to_end, on_reference_features;
  for (const Sentence& s : sentences()) {
    end_to_end[s.id] = s.reference.at("onnx_asr").at("text");
    on_reference_features[s.id] = s.reference.at("onnx_asr_greedy").at("text");
  }
  const json spread = score(on_reference_features, end_to_end);
  const json ours = score(transcripts(), end_to_end);
  ASSERT_FALSE(spread.is_null());
  ASSERT_FALSE(ours.is_null());
  for (const Sentence& s : sentences()) {
    if (transcripts().at(s.id) != end_to_end.at(s.id)) {
      std::cout << s.id << ": ours \"" << transcripts().at(s.id) << "\", onnx-asr \""
                << end_to_end.at(s.id) << "\"\n";
    }
  }
  std::cout << "words apart from onnx-asr's end-to-end texts: ours " << ours.at("all")
            << ", onnx-asr on transformers' features " << spread.at("all") << "\n";
  EXPECT_LE(ours.at("all").get<double>(), 2.0 * spread.at("all").get<double>());
}

// Our int8 transcripts scored by the set's scorer (the one place word error rates are
// computed) against transformers' float32 model on the same recordings.
TEST_F(RealModel, WordErrorRateIsWithinAPointOfTheFloat32Model) {
  need({kToolsPython});
  if (IsSkipped() || HasFatalFailure()) return;
  const json scored = score(transcripts());
  ASSERT_FALSE(scored.is_null());
  const json& float32 = reference_wer().at("transformers");
  ASSERT_FALSE(float32.empty());
  for (const auto& [language, reference] : float32.items()) {
    const double ours = scored.at("languages").at(language);
    std::cout << "word error rate (" << language << "): ours " << ours << ", float32 "
              << reference.get<double>() << ", onnx-asr "
              << reference_wer().at("onnx_asr").at(language).get<double>() << "\n";
    EXPECT_LE(ours, reference.get<double>() + 0.01) << language;
  }
}

}  // namespace
}  // namespace vorlane::model_runner
