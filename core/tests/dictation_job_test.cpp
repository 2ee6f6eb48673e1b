// The dictation job against the real settings folder, history, statistics queue, style
// service (loopback) and simulated paste; the recogniser answers what each case needs.
#include "core/dictation_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

#include "base/testing/loopback_http_server.h"
#include "core/history.h"
#include "core/paste.h"
#include "core/telemetry.h"
#include "core/tests/fake_stt.h"
#include "core/tests/instant_restore.h"
#include "core/tests/test_support.h"
#include "core/transform.h"
#include "os/appkit/sim.h"
#include "os/cg/sim.h"
#include "os/coreaudio/wav.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
namespace simpb = os::appkit::sim::pasteboard;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<int16_t> speech() {
  const fs::path path =
      fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";
  auto file = os::coreaudio::wav::read_wav_file(path.string());
  EXPECT_TRUE(file) << file.error().message();
  if (!file) return {};
  return std::vector<int16_t>(file->int_samples.begin(), file->int_samples.end());
}

std::vector<int16_t> tone(size_t n) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0));
  return out;
}

std::vector<int16_t> one_loud_frame_in_ten_seconds() {
  std::vector<int16_t> out(160000, 0);
  auto loud = tone(320);
  std::copy(loud.begin(), loud.end(), out.begin() + 80000);
  return out;
}

class Job : public testing::ConfigHome {
 public:
  void SetUp() override {
    ConfigHome::SetUp();
    telemetry::reset_queue_for_testing();
    transform::set_client_options_for_testing(
        http::ClientOptions{2s, 3s, std::chrono::seconds(0), 2});
    paste::set_restore_clock(testing::instant_restore_clock());
    config_ = config::Config::default_config();
    config_.api_token = "tok";
    config_.transcription_endpoint = server_.base();
    stt_->answer("eu uso chat gpt e kubernets.");
  }
  void TearDown() override {
    EXPECT_TRUE(paste::wait_for_restore(5s));
    paste::set_restore_clock(nullptr);
    transform::set_client_options_for_testing(std::nullopt);
    telemetry::reset_queue_for_testing();
    ConfigHome::TearDown();
  }

  struct Outcome {
    std::expected<std::string, std::string> result;
    std::vector<std::string> progress;
  };
  Outcome run(std::vector<int16_t> samples, bool truncated = false, double wall = 1.5) {
    auto [tx, rx] = base::channel<StatusKey>();
    Outcome out{
        run_dictation_job({std::move(samples), truncated, config_, stt_, std::move(tx), wall}), {}};
    while (auto p = rx.try_recv())
      out.progress.push_back(p.value->legacy_progress_pt());
    return out;
  }

  std::vector<history::HistoryEntry> history() {
    auto entries = history::list_recent(10);
    EXPECT_TRUE(entries) << entries.error();
    return entries.value_or(std::vector<history::HistoryEntry>{});
  }

  config::Config config_;
  base::testing::LoopbackHttpServer server_;
  std::shared_ptr<testing::FakeStt> stt_ = std::make_shared<testing::FakeStt>();
};

// Every step that can end the job: its status text, the statistics event and the log line.
TEST_F(Job, EachFailingStepGivesItsTextCodeAndLogLine) {
  struct Row {
    const char* what;
    std::function<std::vector<int16_t>()> samples;
    std::function<void(Job&)> arrange;
    std::string text, code, log;
    bool transcribed;
  };
  const auto none = [](Job&) {};
  const auto stt_fails = [](std::string message) {
    return [message](Job& t) { t.stt_->answer(std::unexpected(message)); };
  };
  const Row rows[] = {
      {"empty recording", [] { return std::vector<int16_t>{}; }, none, "Nenhum áudio capturado.",
       "dictation.empty_audio", "[dictation] attempt rejected: empty_pcm", false},
      {"too short", [] { return tone(1000); }, none,
       "Gravação muito curta — segure o atalho enquanto fala.", "speech_gate.too_short",
       "[dictation] attempt rejected: speech_gate reason=speech_gate.too_short "
       "code=speech_gate.too_short duration=0.06s",
       false},
      {"silence", [] { return std::vector<int16_t>(16000, 0); }, none,
       "Nenhuma fala detectada — tente falar mais perto do microfone.", "speech_gate.near_silence",
       "[dictation] attempt rejected: speech_gate reason=speech_gate.near_silence", false},
      {"sparse", one_loud_frame_in_ten_seconds, none, "Nenhuma fala detectada no áudio capturado.",
       "speech_gate.sparse_energy",
       "[dictation] attempt rejected: speech_gate reason=speech_gate.sparse_energy", false},
      {"inference", speech, stt_fails("STT local falhou: ONNX Runtime error: bad shape"),
       "Falha na transcrição local: STT local falhou: ONNX Runtime error: bad shape", "stt.infer",
       "[dictation] attempt failed: local_stt error=STT local falhou: ONNX Runtime error: bad "
       "shape",
       true},
      {"download", speech, stt_fails("Não foi possível baixar o modelo de voz (404): gone"),
       "STT local: Não foi possível baixar o modelo de voz (404): gone. Na primeira ditação o "
       "modelo (~640 MB) é baixado uma vez para este computador.",
       "stt.download", "[dictation] attempt failed: local_stt error=Não foi possível baixar", true},
      {"model missing", speech, stt_fails("Falha ao carregar Parakeet local: no encoder"),
       "STT local: modelo indisponível. Na primeira ditação o modelo (~640 MB) é baixado uma vez "
       "para este computador.",
       "stt.model_missing", "[dictation] attempt failed: local_stt error=Falha ao carregar", true},
      {"empty transcript", speech, [](Job& t) { t.stt_->answer(" \n\u3000 "); },
       "A transcrição voltou vazia.", "stt.empty_transcript",
       "[dictation] attempt failed: empty_transcript", true},
      {"paste", speech, [](Job&) { simpb::inject_failure(simpb::Op::Open, "denied"); },
       "Paste failed: Failed to access clipboard: denied", "dictation.paste",
       "[dictation] Text was not pasted: chars=28 error=Failed to access clipboard: denied", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    stt_ = std::make_shared<testing::FakeStt>();
    SetUp();
    logs_.clear();
    row.arrange(*this);
    auto out = run(row.samples());
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), row.text);
    auto events = telemetry::queued_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], telemetry::TelemetryEvent::now("fast", false, 0, row.code, 1.5));
    EXPECT_TRUE(logs_.contains(row.log)) << ::testing::PrintToString(logs_.lines());
    EXPECT_EQ(stt_->transcribes, row.transcribed ? 1 : 0);
    EXPECT_EQ(out.progress.size(), row.transcribed ? 1u : 0u);
    // Only a failed paste comes after the history step.
    EXPECT_EQ(history().size(), row.code == "dictation.paste" ? 1u : 0u);
    EXPECT_TRUE(os::cg::sim::focused_app::document().empty());
  }
}

TEST_F(Job, AFailedPasteKeepsTheHistoryEntryAndLogsOnlyTheLength) {
  config_.dictionary_terms = {"ChatGPT", "Kubernetes"};
  simpb::inject_failure(simpb::Op::WriteText, "read-only");
  auto out = run(speech());
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Paste failed: Failed to set clipboard: read-only");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "eu uso ChatGPT e Kubernetes.");
  for (const auto& line : logs_.lines()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("ChatGPT"))) << line;
  }
}

TEST_F(Job, EmptyRecordingLogsItsAttemptWithTheWallTime) {
  auto out = run({}, false, 0.4);
  EXPECT_THAT(logs_.lines(), ElementsAre("[dictation] attempt: samples=0 wall=0.40s stt=local\n",
                                         "[dictation] attempt rejected: empty_pcm\n"));
}

TEST_F(Job, FastStyleCorrectsPastesRecordsAndCountsOnce) {
  config_.dictionary_terms = {"ChatGPT", "Kubernetes"};
  auto samples = speech();
  const double seconds = samples.size() / 16000.0;
  auto out = run(samples);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, "Colado 28 caracteres");
  EXPECT_THAT(out.progress, ElementsAre("Transcrevendo…"));
  EXPECT_EQ(os::cg::sim::focused_app::document(), "eu uso ChatGPT e Kubernetes.");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "eu uso ChatGPT e Kubernetes.");
  EXPECT_EQ(entries[0].prompt_mode, "fast");
  EXPECT_DOUBLE_EQ(entries[0].duration_secs, seconds);
  auto events = telemetry::queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], telemetry::TelemetryEvent::now("fast", true, 5, std::nullopt, seconds));
  EXPECT_TRUE(server_.received().empty());
  // The recogniser got the cleaned-up recording as a 16 kHz mono WAV file.
  auto wav = os::coreaudio::wav::read_wav(std::span(
      reinterpret_cast<const uint8_t*>(stt_->last_wav().data()), stt_->last_wav().size()));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->spec.sample_rate, 16000u);
  EXPECT_EQ(wav->int_samples.size(), samples.size());

  const auto lines = logs_.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(
      lines[0].substr(0, lines[0].size() - 1),
      ::testing::MatchesRegex(R"(\[dictation\] attempt: samples=44867 wall=1\.50s sample=2\.80s )"
                              R"(peak=0\.[0-9]{4} rms=0\.[0-9]{4} active=[0-9]+\.[0-9]% )"
                              R"(stt=local parakeet)"));
  EXPECT_THAT(lines[1], ::testing::StartsWith("[dictation] speech_gate pass: 2.80s peak="));
  EXPECT_TRUE(
      logs_.contains("[dictation] local STT (Parakeet ONNX): wav_bytes=89778 "
                     "duration=2.80s prompt_mode=fast"));
  EXPECT_TRUE(logs_.contains("[dictation] local STT ok: chars=28 words≈5 duration=2.80s"));
}

TEST_F(Job, AStyleWithoutATokenPastesTheTextWithANote) {
  config_.prompt_mode = config::PromptMode::Formal;
  config_.api_token = "  ";
  auto out = run(speech());
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result, "Colado 28 caracteres — sem estilo (conta não conectada)");
  EXPECT_TRUE(logs_.contains("[dictation] transform skipped: no api_token; pasting raw"));
  EXPECT_THAT(out.progress, ElementsAre("Transcrevendo…"));
  EXPECT_TRUE(server_.received().empty());
  EXPECT_EQ(os::cg::sim::focused_app::document(), "eu uso chat gpt e kubernets.");
}

TEST_F(Job, AStyledTextIsPastedAndItsCharactersCounted) {
  config_.prompt_mode = config::PromptMode::TranslateJa;
  server_.respond(200, R"({"text":"  私はチャットを使う。 "})");
  auto out = run(speech());
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, "Colado 10 caracteres");
  EXPECT_THAT(out.progress, ElementsAre("Transcrevendo…", "Ajustando…"));
  EXPECT_EQ(os::cg::sim::focused_app::document(), "私はチャットを使う。");
  EXPECT_EQ(history().at(0).text, "私はチャットを使う。");
  EXPECT_EQ(history().at(0).prompt_mode, "translate_ja");
  EXPECT_TRUE(telemetry::queued_events().empty());  // the request carried the statistics
  auto requests = server_.received();
  ASSERT_EQ(requests.size(), 1u);
  auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["telemetry"]["durationMs"], 2804);
  EXPECT_EQ(body["telemetry"]["words"], 6);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
  EXPECT_TRUE(logs_.contains("[dictation] transform ok: in_chars=28 out_chars=10"));
}

TEST_F(Job, AStyleServiceFailurePastesTheUnstyledTextWithItsNote) {
  struct Row {
    int status;
    const char* note;
  } rows[] = {{500, "sem estilo (ajuste falhou)"}, {401, "sem estilo (conta não conectada)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    TearDown();
    SetUp();
    logs_.clear();
    config_.prompt_mode = config::PromptMode::Casual;
    server_.respond(row.status, R"({"error":"no"})");
    auto out = run(speech());
    ASSERT_TRUE(out.result);
    EXPECT_EQ(*out.result, std::string("Colado 28 caracteres — ") + row.note);
    EXPECT_EQ(os::cg::sim::focused_app::document(), "eu uso chat gpt e kubernets.");
    EXPECT_TRUE(logs_.contains("[dictation] transform failed; pasting raw: "));
    EXPECT_TRUE(telemetry::queued_events().empty());
    EXPECT_EQ(history().size(), 1u);
  }
}

TEST_F(Job, ATruncatedRecordingEndsWithTheNoteThenTheCapSuffix) {
  config_.prompt_mode = config::PromptMode::Formal;
  server_.respond(503, "down", "text/plain");
  auto out = run(speech(), true);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result,
            "Colado 28 caracteres — sem estilo (ajuste falhou) (gravação limitada a 2 min)");
  EXPECT_THAT(logs_.lines().at(0), HasSubstr("stt=local parakeet truncated\n"));

  config_.prompt_mode = config::PromptMode::Fast;
  EXPECT_EQ(*run(speech(), true).result, "Colado 28 caracteres (gravação limitada a 2 min)");
}

TEST_F(Job, AHistoryThatCannotBeWrittenDoesNotStopTheDictation) {
  fs::create_directories(history::history_path());  // a folder where the file should be
  auto out = run(speech());
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result, "Colado 28 caracteres");
  EXPECT_TRUE(logs_.contains("[dictation] Failed to save history: "));
  EXPECT_EQ(os::cg::sim::focused_app::document(), "eu uso chat gpt e kubernets.");
  EXPECT_EQ(telemetry::queued_events().size(), 1u);
}

TEST_F(Job, AClosedProgressChannelDoesNotDisturbTheJob) {
  auto [tx, rx] = base::channel<StatusKey>();
  rx.close();
  auto result = run_dictation_job({speech(), false, config_, stt_, std::move(tx), 1.0});
  ASSERT_TRUE(result);
  auto without = run_dictation_job({speech(), false, config_, stt_, std::nullopt, 1.0});
  ASSERT_TRUE(without);
  EXPECT_EQ(*without, "Colado 28 caracteres");
}

}  // namespace
}  // namespace vorlane
