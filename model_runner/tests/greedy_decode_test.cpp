#include "model_runner/greedy_decode.h"
#include "base/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "model_runner/model_config.h"
#include "model_runner/tests/fake_session.h"

namespace vorlane::model_runner {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::f32_tensor;
using testing::FakeSession;
using ::testing::HasSubstr;
using testing::i64_tensor;
using testing::RecordedRun;

constexpr size_t kVocab = 6;  // ids 0-4 and the blank 5
constexpr size_t kBlank = kVocab - 1;
const std::vector<int64_t> kState{2, 1, 640};

// An encoder that answers `frames` encoder frames of hidden size 2 whatever the input.
std::unique_ptr<Session> encoder_with(size_t frames) {
  return std::make_unique<FakeSession>([frames](const RecordedRun&) {
    std::vector<float> data(2 * frames);
    for (size_t t = 0; t < frames; ++t)
      data[t] = static_cast<float>(t);  // channel 0 = t
    return std::vector<Tensor>{f32_tensor({1, 2, static_cast<int64_t>(frames)}, data),
                               i64_tensor({1}, {static_cast<int64_t>(frames)})};
  });
}

std::vector<float> logits_for(size_t token, size_t duration, size_t durations = 5) {
  std::vector<float> l(kVocab + durations, 0.0f);
  l[token] = 1.0f;
  if (durations > 0) l[kVocab + duration] = 1.0f;
  return l;
}

// A decoder whose answer depends on the frame (channel 0 of encoder_outputs) and the step.
struct ScriptedDecoder {
  std::function<std::vector<float>(size_t frame, size_t step)> logits;
  std::vector<RecordedRun> runs = {};
};

ParakeetTDTModel model_with(size_t frames, ScriptedDecoder& script) {
  ParakeetTDTModel m;
  m.encoder = encoder_with(frames);
  m.vocab_len = kVocab;
  m.decoder_joint = std::make_unique<FakeSession>(
      [&script](const RecordedRun& run) {
        size_t frame = static_cast<size_t>(run.values.at("encoder_outputs")[0]);
        std::vector<float> h = run.values.at("input_states_1");
        for (float& v : h)
          v += 1;
        std::vector<float> c = run.values.at("input_states_2");
        for (float& v : c)
          v += 2;
        return std::vector<Tensor>{
            f32_tensor({1, 1, 1, 0}, script.logits(frame, script.runs.size() - 1)),
            f32_tensor(kState, h), f32_tensor(kState, c)};
      },
      &script.runs);
  return m;
}

std::vector<float> features(size_t frames) {
  return std::vector<float>(frames * 128, 0.0f);
}

TEST(GreedyDecode, ZeroEncoderFramesGiveNothingWithoutRunningTheDecoder) {
  ScriptedDecoder script{[](size_t, size_t) { return logits_for(0, 0); }};
  auto m = model_with(0, script);
  auto f = features(3);
  auto out = greedy_decode_tdt(m, {f, 3, 128, 3});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(out->tokens.empty());
  EXPECT_TRUE(script.runs.empty());
}

TEST(GreedyDecode, EncoderGetsBandsByFramesAndTheFrameCount) {
  std::vector<RecordedRun> runs = {};
  ParakeetTDTModel m;
  m.vocab_len = kVocab;
  m.encoder = std::make_unique<FakeSession>(
      [](const RecordedRun&) {
        return std::vector<Tensor>{f32_tensor({1, 2, 0}, {}), i64_tensor({1}, {0})};
      },
      &runs);
  std::vector<float> f(2 * 128);
  f[0 * 128 + 5] = 1.0f;  // frame 0, band 5
  f[1 * 128 + 7] = 2.0f;  // frame 1, band 7
  ASSERT_TRUE(greedy_decode_tdt(m, {f, 2, 128, 2}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].shapes["audio_signal"], (std::vector<int64_t>{1, 128, 2}));
  EXPECT_EQ(runs[0].values["audio_signal"][5 * 2 + 0], 1.0f);
  EXPECT_EQ(runs[0].values["audio_signal"][7 * 2 + 1], 2.0f);
  EXPECT_EQ(runs[0].values["length"], (std::vector<float>{2}));
}

// Padding frames are neither counted in "length" nor walked: the encoder reports 3 valid frames
// of the 5 it returns, and blanks everywhere leave exactly those 3 decoder steps.
TEST(GreedyDecode, EncoderGetsTheValidLengthAndOnlyValidEncoderFramesAreWalked) {
  std::vector<RecordedRun> encoder_runs = {};
  ScriptedDecoder script{[](size_t, size_t) { return logits_for(kBlank, 0); }};
  auto m = model_with(0, script);
  m.encoder = std::make_unique<FakeSession>(
      [](const RecordedRun&) {
        return std::vector<Tensor>{f32_tensor({1, 2, 5}, std::vector<float>(10, 0.0f)),
                                   i64_tensor({1}, {3})};
      },
      &encoder_runs);
  auto f = features(41);
  ASSERT_TRUE(greedy_decode_tdt(m, {f, 41, 128, 40}));
  ASSERT_EQ(encoder_runs.size(), 1u);
  EXPECT_EQ(encoder_runs[0].shapes["audio_signal"], (std::vector<int64_t>{1, 128, 41}));
  EXPECT_EQ(encoder_runs[0].values["length"], (std::vector<float>{40}));
  EXPECT_EQ(script.runs.size(), 3u);
}

TEST(GreedyDecode, TokensWithoutDurationStayOnTheFrameUntilTheTenthSymbol) {
  // Exactly vocab_len logits: the duration is always 0.
  ScriptedDecoder script{[](size_t, size_t) { return logits_for(2, 0, 0); }};
  auto m = model_with(2, script);
  auto f = features(16);
  auto out = greedy_decode_tdt(m, {f, 16, 128, 16});
  ASSERT_TRUE(out);
  ASSERT_EQ(out->tokens.size(), 20u);
  EXPECT_EQ(std::count(out->frames.begin(), out->frames.end(), 0u), 10);
  EXPECT_EQ(std::count(out->frames.begin(), out->frames.end(), 1u), 10);
  EXPECT_EQ(script.runs.size(), 20u);
}

TEST(GreedyDecode, BlankMovesOneFrameAndDurationsSkipFrames) {
  // frame 0: blank; frame 1: token 1 with duration 3; frame 4: token 3 duration 0, then blank.
  ScriptedDecoder script{[](size_t frame, size_t) {
    if (frame == 1) return logits_for(1, 3);
    if (frame == 4) return logits_for(3, 0);
    return logits_for(kBlank, 0);
  }};
  script.logits = [&script, inner = script.logits](size_t frame, size_t step) {
    // The second visit of frame 4 answers blank.
    if (frame == 4 && step > 0 && script.runs.size() >= 2 &&
        script.runs[script.runs.size() - 2].values.at("encoder_outputs")[0] == 4.0f) {
      return logits_for(kBlank, 0);
    }
    return inner(frame, step);
  };
  auto m = model_with(6, script);
  auto f = features(48);
  auto out = greedy_decode_tdt(m, {f, 48, 128, 48});
  ASSERT_TRUE(out);
  EXPECT_THAT(out->tokens, ElementsAre(1u, 3u));
  EXPECT_THAT(out->frames, ElementsAre(1u, 4u));
  EXPECT_THAT(out->durations, ElementsAre(3u, 0u));
  std::vector<float> visited;
  for (auto& r : script.runs)
    visited.push_back(r.values.at("encoder_outputs")[0]);
  EXPECT_THAT(visited, ElementsAre(0, 1, 4, 4, 5));
}

TEST(GreedyDecode, StatesAndLastTokenAreFedBackOnlyAfterATokenIsEmitted) {
  // step 0 (frame 0): token 2, duration 1; step 1 (frame 1): blank; step 2 (frame 2): token 4.
  ScriptedDecoder script{[](size_t frame, size_t) {
    if (frame == 0) return logits_for(2, 1);
    if (frame == 1) return logits_for(kBlank, 0);
    return logits_for(4, 1);
  }};
  auto m = model_with(3, script);
  auto f = features(24);
  ASSERT_TRUE(greedy_decode_tdt(m, {f, 24, 128, 24}));
  ASSERT_EQ(script.runs.size(), 3u);
  auto h0 = [&](size_t i) { return script.runs[i].values.at("input_states_1")[0]; };
  auto c0 = [&](size_t i) { return script.runs[i].values.at("input_states_2")[0]; };
  auto target = [&](size_t i) { return script.runs[i].values.at("targets")[0]; };
  EXPECT_EQ(h0(0), 0.0f);
  EXPECT_EQ(h0(1), 1.0f);
  EXPECT_EQ(c0(1), 2.0f);
  EXPECT_EQ(h0(2), 1.0f);  // the blank's states were dropped
  EXPECT_EQ(target(0), static_cast<float>(kBlank));
  EXPECT_EQ(target(1), 2.0f);
  EXPECT_EQ(target(2), 2.0f);
  EXPECT_EQ(script.runs[0].values.at("target_length"), (std::vector<float>{1}));
  EXPECT_EQ(script.runs[0].shapes.at("targets"), (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(script.runs[0].shapes.at("encoder_outputs"), (std::vector<int64_t>{1, 2, 1}));
}

TEST(GreedyDecode, EqualLargestLogitsPickTheLaterIndex) {
  ScriptedDecoder script{[](size_t, size_t) {
    std::vector<float> l(kVocab + 5, 0.0f);
    l[1] = l[3] = 7.0f;                    // token tie: 3 wins
    l[kVocab + 2] = l[kVocab + 4] = 1.0f;  // duration tie: 4 wins
    return l;
  }};
  auto m = model_with(1, script);
  auto f = features(8);
  auto out = greedy_decode_tdt(m, {f, 8, 128, 8});
  ASSERT_TRUE(out);
  EXPECT_THAT(out->tokens, ElementsAre(3u));
  EXPECT_THAT(out->durations, ElementsAre(4u));
}

TEST(GreedyDecode, EmptyLogitsAreBlankAndASingleLogitIsTokenZero) {
  ScriptedDecoder empty{[](size_t, size_t) { return std::vector<float>{}; }};
  auto m1 = model_with(2, empty);
  auto f = features(16);
  auto out1 = greedy_decode_tdt(m1, {f, 16, 128, 16});
  ASSERT_TRUE(out1);
  EXPECT_TRUE(out1->tokens.empty());
  EXPECT_EQ(empty.runs.size(), 2u);

  ScriptedDecoder single{[](size_t, size_t) { return std::vector<float>{0.5f}; }};
  auto m2 = model_with(1, single);
  auto out2 = greedy_decode_tdt(m2, {f, 16, 128, 16});
  ASSERT_TRUE(out2);
  EXPECT_EQ(out2->tokens.size(), 10u);  // token 0, duration 0, capped
}

struct EncoderFault {
  const char* name;
  std::vector<Tensor> outputs;
  const char* message;
};

class EncoderOutputFaults : public ::testing::TestWithParam<EncoderFault> {};

TEST_P(EncoderOutputFaults, AreModelErrors) {
  ParakeetTDTModel m;
  m.vocab_len = kVocab;
  auto outputs = GetParam().outputs;
  m.encoder = std::make_unique<FakeSession>([outputs](const RecordedRun&) { return outputs; });
  auto f = features(8);
  auto out = greedy_decode_tdt(m, {f, 8, 128, 8});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), Error::Kind::Model);
  EXPECT_EQ(out.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderOutputFaults,
    ::testing::Values(
        EncoderFault{"rank2",
                     {f32_tensor({2, 3}, std::vector<float>(6)), i64_tensor({1}, {3})},
                     "Model error: Expected 3D tensor for encoder output, got shape: [2, 3]"},
        EncoderFault{"short",
                     {f32_tensor({1, 2, 3}, std::vector<float>(5)), i64_tensor({1}, {3})},
                     "Model error: Failed to reshape encoder output: 5 values do not fill shape "
                     "[1, 2, 3]"},
        EncoderFault{"int_output",
                     {i64_tensor({1, 2, 3}, std::vector<int64_t>(6)), i64_tensor({1}, {3})},
                     "Model error: Failed to extract encoder output: expected f32 data, got i64"},
        EncoderFault{"float_lengths",
                     {f32_tensor({1, 2, 3}, std::vector<float>(6)), f32_tensor({1}, {3})},
                     "Model error: Failed to extract encoder lengths: expected i64 data, got f32"},
        EncoderFault{"empty_lengths",
                     {f32_tensor({1, 2, 3}, std::vector<float>(6)), i64_tensor({0}, {})},
                     "Model error: Empty tensor for encoder lengths"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GreedyDecode, DecoderFaultsStopTheTranscription) {
  struct Case {
    std::vector<Tensor> outputs;
    const char* message;
  };
  std::vector<Case> cases{
      {{i64_tensor({1}, {1}), f32_tensor(kState, std::vector<float>(1280)),
        f32_tensor(kState, std::vector<float>(1280))},
       "Model error: Failed to extract logits: expected f32 data, got i64"},
      {{f32_tensor({1, 1, 1, 11}, logits_for(1, 1)), f32_tensor(kState, std::vector<float>(10)),
        f32_tensor(kState, std::vector<float>(1280))},
       "Model error: Failed to update state_h: 10 values do not fill shape [2, 1, 640]"},
      {{f32_tensor({1, 1, 1, 11}, logits_for(1, 1)), f32_tensor(kState, std::vector<float>(1280)),
        f32_tensor({1280}, std::vector<float>(1280))},
       "Model error: Failed to update state_c: expected 3 dimensions, got shape [1280]"},
  };
  for (const Case& c : cases) {
    ParakeetTDTModel m;
    m.vocab_len = kVocab;
    m.encoder = encoder_with(2);
    auto outputs = c.outputs;
    m.decoder_joint =
        std::make_unique<FakeSession>([outputs](const RecordedRun&) { return outputs; });
    auto f = features(16);
    auto out = greedy_decode_tdt(m, {f, 16, 128, 16});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.message);
  }
}

TEST(GreedyDecode, RunFailuresPassThrough) {
  ParakeetTDTModel m;
  m.vocab_len = kVocab;
  m.encoder = encoder_with(1);
  m.decoder_joint = std::make_unique<FakeSession>([](const RecordedRun&) {
    return std::expected<std::vector<Tensor>, Error>(
        std::unexpect, Error::onnx_runtime("Invalid input name: targets"));
  });
  auto f = features(8);
  auto out = greedy_decode_tdt(m, {f, 8, 128, 8});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "ONNX Runtime error: Invalid input name: targets");
}

TEST(GreedyDecode, FeaturesThatDoNotFillTheirShapeAreRefused) {
  ScriptedDecoder script{[](size_t, size_t) { return logits_for(0, 0); }};
  auto m = model_with(1, script);
  std::vector<float> f(100);
  auto out = greedy_decode_tdt(m, {f, 2, 128, 2});
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message(), HasSubstr("Failed to reshape encoder input"));
}

TEST(FindModelFiles, PreferTheFixedNamesThenTheListing) {
  base::testing::TempDir temp("vorlane-find-model-");
  const fs::path dir = temp.path();
  auto touch = [&](const char* name) { std::ofstream(dir / name) << "x"; };
  EXPECT_EQ(ParakeetTDTModel::find_encoder(dir).error().message(),
            "Config error: No encoder model found in " + dir.string());
  touch("encoder-custom.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_encoder(dir), dir / "encoder-custom.onnx");
  touch("encoder-model.int8.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_encoder(dir), dir / "encoder-model.int8.onnx");
  touch("encoder-model.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_encoder(dir), dir / "encoder-model.onnx");

  EXPECT_EQ(ParakeetTDTModel::find_decoder_joint(dir).error().message(),
            "Config error: No decoder_joint model found in " + dir.string());
  touch("decoder-model.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_decoder_joint(dir), dir / "decoder-model.onnx");
  touch("decoder_joint-model.int8.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_decoder_joint(dir), dir / "decoder_joint-model.int8.onnx");
  touch("decoder_joint-model.onnx");
  EXPECT_EQ(*ParakeetTDTModel::find_decoder_joint(dir), dir / "decoder_joint-model.onnx");
}

}  // namespace
}  // namespace vorlane::model_runner
