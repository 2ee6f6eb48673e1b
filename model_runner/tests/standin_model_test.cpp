// The decoding loop through the real ONNX Runtime, on the stand-in model and its variants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"
#include "model_runner/greedy_decode.h"
#include "model_runner/model_config.h"
#include "model_runner/ort_api.h"
#include "model_runner/vocabulary.h"

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

fs::path standin(const char* variant) {
  return fs::path(VORLANE_BINARY_DIR) / "standin_model" / variant;
}

std::expected<ParakeetTDTModel, Error> load(const fs::path& dir) {
  ModelConfig config;
  auto enc = config.build_session(dir / "encoder-model.int8.onnx");
  if (!enc) return std::unexpected(enc.error());
  auto dec = config.build_session(dir / "decoder_joint-model.int8.onnx");
  if (!dec) return std::unexpected(dec.error());
  auto vocab = load_vocabulary(dir / "vocab.txt");
  if (!vocab) return std::unexpected(vocab.error());
  return ParakeetTDTModel{std::move(*enc), std::move(*dec), vocab->tokens.size()};
}

// Feature frames in groups of 8 (one encoder frame each): +1 for loud groups, -1 for quiet.
std::vector<float> pattern(const std::vector<bool>& loud_groups) {
  std::vector<float> f;
  for (bool loud : loud_groups)
    f.insert(f.end(), 8 * 128, loud ? 1.0f : -1.0f);
  return f;
}

std::vector<std::string> pieces(const fs::path& dir, const GreedyOutput& out) {
  auto vocab = load_vocabulary(dir / "vocab.txt");
  std::vector<std::string> p;
  for (size_t id : out.tokens)
    p.push_back(vocab->tokens[id]);
  return p;
}

TEST(StandinModel, LoadsTheRealRuntime) {
  auto rt = ort::runtime();
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_EQ((*rt)->version, "1.30.0");
}

TEST(StandinModel, EmitsItsSentenceOnLoudFramesWithItsDurations) {
  auto m = load(standin("normal"));
  ASSERT_TRUE(m) << m.error().message();
  std::vector<bool> groups(5, false);
  groups.resize(15, true);
  groups.resize(20, false);
  auto f = pattern(groups);
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_THAT(pieces(standin("normal"), *out),
              ElementsAre("▁hello", "▁wor", "ld", ",", "▁it", "▁costs", "10", "."));
  // hello skips 1, wor stays, ld skips 2, "," stays, it skips 1, costs skips 3, 10 stays.
  EXPECT_THAT(out->frames, ElementsAre(5u, 6u, 6u, 8u, 8u, 9u, 12u, 12u));
  EXPECT_THAT(out->durations, ElementsAre(1u, 0u, 2u, 0u, 1u, 3u, 0u, 2u));
}

TEST(StandinModel, QuietInputGivesOnlyBlanks) {
  auto m = load(standin("normal"));
  ASSERT_TRUE(m);
  auto f = pattern(std::vector<bool>(10, false));
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->tokens.empty());
}

TEST(StandinModel, ALoudStretchCutShortPausesTheSentenceUntilTheNextOne) {
  auto m = load(standin("normal"));
  ASSERT_TRUE(m);
  auto f = pattern({true, false, false, true, true, true, true, true, true, true});
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->tokens.size(), 8u);
  EXPECT_EQ(out->frames[0], 0u);
  EXPECT_EQ(out->frames[1], 3u);  // frames 1 and 2 were quiet
}

TEST(StandinModel, RankTwoEncoderOutputIsRefused) {
  auto m = load(standin("encoder-rank2"));
  ASSERT_TRUE(m) << m.error().message();
  auto f = pattern({true, true, true});
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "Model error: Expected 3D tensor for encoder output, got shape: [1024, 3]");
}

TEST(StandinModel, EmptyEncoderLengthsAreRefused) {
  auto m = load(standin("empty-lengths"));
  ASSERT_TRUE(m) << m.error().message();
  auto f = pattern({true});
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "Model error: Empty tensor for encoder lengths");
}

TEST(StandinModel, ADurationPastTheLastFrameEndsTheLoop) {
  auto m = load(standin("long-duration"));
  ASSERT_TRUE(m);
  auto f = pattern({true, true});
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_THAT(out->frames, ElementsAre(0u));
  EXPECT_THAT(out->durations, ElementsAre(4u));
}

TEST(StandinModel, ADecoderWithoutTheExpectedInputsFailsTheRun) {
  auto m = load(standin("normal"));
  ASSERT_TRUE(m);
  // The encoder graph in the decoder's place: none of the decoder's names exist there.
  auto wrong = ModelConfig{}.build_session(standin("normal") / "encoder-model.int8.onnx");
  ASSERT_TRUE(wrong);
  m->decoder_joint = std::move(*wrong);
  auto f = pattern({true});
  auto out = greedy_decode_tdt(*m, {f, f.size() / 128, 128, f.size() / 128});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), Error::Kind::OnnxRuntime);
  EXPECT_THAT(out.error().message(), HasSubstr("ONNX Runtime error: "));
}

TEST(ModelConfig, AFileThatIsNoModelIsAnOnnxRuntimeError) {
  base::testing::TempDir temp("vorlane-model-config-");
  fs::path bad = temp / "not-a-model.onnx";
  std::ofstream(bad) << std::string(2048, 'x');
  auto s = ModelConfig{}.build_session(bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), Error::Kind::OnnxRuntime);
  EXPECT_THAT(s.error().message(), HasSubstr("ONNX Runtime error: "));
  auto missing = ModelConfig{}.build_session(temp / "missing.onnx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::OnnxRuntime);
}

TEST(ModelConfig, TheCallbackSeesTheBuilderAndItsFailureStopsTheBuild) {
  ModelConfig config;
  int calls = 0;
  config.configure =
      std::make_shared<std::function<std::expected<SessionBuilder, Error>(SessionBuilder)>>(
          [&](SessionBuilder b) -> std::expected<SessionBuilder, Error> {
            ++calls;
            if (auto ok = b.set_intra_threads(1); !ok) return std::unexpected(ok.error());
            return b;
          });
  EXPECT_TRUE(config.build_session(standin("normal") / "encoder-model.int8.onnx"));
  EXPECT_EQ(calls, 1);
  *config.configure = [](SessionBuilder) -> std::expected<SessionBuilder, Error> {
    return std::unexpected(Error::onnx_runtime("refused by the callback"));
  };
  auto s = config.build_session(standin("normal") / "encoder-model.int8.onnx");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "ONNX Runtime error: refused by the callback");
}

TEST(ModelConfig, ConfigEntriesReachTheRuntime) {
  // An entry the runtime acts on: it then reads the file as its own format, which it is not.
  ModelConfig config;
  config.configure =
      std::make_shared<std::function<std::expected<SessionBuilder, Error>(SessionBuilder)>>(
          [](SessionBuilder b) -> std::expected<SessionBuilder, Error> {
            if (auto ok = b.add_config_entry("session.load_model_format", "ORT"); !ok) {
              return std::unexpected(ok.error());
            }
            return b;
          });
  auto s = config.build_session(standin("normal") / "encoder-model.int8.onnx");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message(), HasSubstr("ORT model verification failed"));
}

TEST(ModelConfig, ThreadCountsTheRuntimeCannotTakeAreRefused) {
  ModelConfig config;
  config.intra_threads = 3000000000u;
  auto s = config.build_session(standin("normal") / "encoder-model.int8.onnx");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "ONNX Runtime error: intra-operator thread count 3000000000 is out of range");
}

}  // namespace
}  // namespace vorlane::model_runner
