// The speech-to-text service: folders, lazy loading under the model lock, preload, idle unload,
// temporary files and failures, with a C++ runner and with the real one.
#include "core/stt/parakeet_stt.h"
#include "core/stt/model_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "core/tests/stt/loopback_hub.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using model_runner::Error;
using model_runner::TranscriptionResult;

const fs::path kStandin = fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal";
const fs::path kSpeech =
    fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";

using base::testing::ManualClock;

// A runner in C++: answers a fixed text, can hold a transcription until released, can throw.
struct FakeRunnerControl {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text = "ola mundo";
  int loads = 0;
  int transcriptions = 0;
  bool hold = false;
  bool inside = false;
  bool throw_bad_alloc = false;
  std::function<void()> during;  // runs inside each transcription

  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  void wait_inside() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [&] { return inside; });
  }
};

class FakeRunner final : public model_runner::Transcriber {
 public:
  explicit FakeRunner(FakeRunnerControl& c) : c_(c) {}
  std::expected<TranscriptionResult, Error> transcribe_samples(
      std::vector<float>, uint32_t, uint16_t, std::optional<model_runner::TimestampMode>) override {
    if (c_.during) c_.during();
    std::unique_lock lock(c_.mutex);
    ++c_.transcriptions;
    c_.inside = true;
    c_.changed.notify_all();
    c_.changed.wait_for(lock, 10s, [&] { return !c_.hold; });
    c_.inside = false;
    if (c_.throw_bad_alloc) throw std::bad_alloc();
    return TranscriptionResult{c_.text, {}};
  }

 private:
  FakeRunnerControl& c_;
};

std::string wav_bytes(uint32_t rate, const std::vector<int16_t>& samples) {
  auto le16 = [](std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto le32 = [&](std::string& s, uint32_t v) {
    le16(s, static_cast<uint16_t>(v & 0xffff));
    le16(s, static_cast<uint16_t>(v >> 16));
  };
  std::string w = "RIFF";
  le32(w, static_cast<uint32_t>(36 + samples.size() * 2));
  w += "WAVEfmt ";
  le32(w, 16);
  le16(w, 1);
  le16(w, 1);
  le32(w, rate);
  le32(w, rate * 2);
  le16(w, 2);
  le16(w, 16);
  w += "data";
  le32(w, static_cast<uint32_t>(samples.size() * 2));
  for (int16_t s : samples)
    le16(w, static_cast<uint16_t>(s));
  return w;
}

void write_model(const fs::path& dir, size_t size = 2000) {
  fs::create_directories(dir);
  for (const char* name :
       {"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"}) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'm');
  }
}

class ParakeetSttTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("XDG_DATA_HOME", (root / "data").string());
    save("XDG_CONFIG_HOME", (root / "config").string());
    save("VORLANE_PARAKEET_MODEL_DIR", std::nullopt);
    // A temporary folder of this test's own: test processes run side by side.
    fs::create_directories(root / "tmp");
    save("TMPDIR", (root / "tmp").string());
    user_dir = root / "data" / "Vorlane" / "models" / "parakeet-ultra-0.6b-v3-int8";
  }
  void TearDown() override { saved.clear(); }
  void save(const std::string& name, const std::optional<std::string>& value) {
    saved.emplace_back(name, value);
  }

  // A service over the C++ runner, with the manual clock; the model folder is the override.
  std::shared_ptr<ParakeetStt> fake_service() {
    write_model(root / "model");
    ::setenv("VORLANE_PARAKEET_MODEL_DIR", (root / "model").c_str(), 1);
    SttOptions options;
    options.clock = clock;
    options.load_runner =
        [this](
            const fs::path&) -> std::expected<std::unique_ptr<model_runner::Transcriber>, Error> {
      std::lock_guard lock(runner.mutex);
      ++runner.loads;
      return std::make_unique<FakeRunner>(runner);
    };
    options.on_idle_check = [this] {
      std::lock_guard lock(idle_mutex);
      ++idle_checks;
      idle_changed.notify_all();
    };
    return ParakeetStt::create(std::move(options));
  }
  bool wait_idle_checks(int n) {
    std::unique_lock lock(idle_mutex);
    return idle_changed.wait_for(lock, 10s, [&] { return idle_checks >= n; });
  }

  base::testing::TempDir temp{"vorlane-stt-"};
  fs::path root = temp.path();
  fs::path user_dir;
  std::list<base::testing::ScopedEnv> saved;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  FakeRunnerControl runner;
  std::mutex idle_mutex;
  std::condition_variable idle_changed;
  int idle_checks = 0;
  base::testing::LogCapture log;
  const std::string one_second = wav_bytes(16000, std::vector<int16_t>(16000, 1000));
};

TEST_F(ParakeetSttTest, ReadinessFollowsTheCandidateFolders) {
  auto stt = ParakeetStt::create();
  EXPECT_FALSE(stt->is_ready());

  write_model(root / "env");
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", ("  " + (root / "env").string() + "\n").c_str(), 1);
  EXPECT_TRUE(stt->is_ready());  // the user folder is empty

  ::setenv("VORLANE_PARAKEET_MODEL_DIR", "   ", 1);
  EXPECT_FALSE(stt->is_ready());
  write_model(root / "app" / "resources" / "parakeet-ultra-0.6b-v3-int8");
  stt->set_bundled_model_dir(root / "app");
  EXPECT_TRUE(stt->is_ready());
  EXPECT_EQ(log.count("[local-stt] bundled model dir candidate: " + (root / "app").string()), 1u);

  auto fresh = ParakeetStt::create();
  write_model(user_dir);
  EXPECT_TRUE(fresh->is_ready());
  std::ofstream(user_dir / "vocab.txt", std::ios::binary) << std::string(1024, 'v');
  EXPECT_FALSE(fresh->is_ready());  // 1024 bytes count as missing
}

TEST_F(ParakeetSttTest, ResolvingTheFolderLogsWhichOneIsUsed) {
  auto stt = ParakeetStt::create();
  write_model(user_dir);
  ASSERT_TRUE(stt->ensure_model_downloaded());
  EXPECT_EQ(log.count("[local-stt] using cache at " + user_dir.string()), 1u);

  write_model(root / "app" / "parakeet-ultra-0.6b-v3-int8");
  stt->set_bundled_model_dir(root / "app");
  ASSERT_TRUE(stt->ensure_model_downloaded_again());
  EXPECT_EQ(log.count("[local-stt] using bundled model at " +
                      (root / "app" / "parakeet-ultra-0.6b-v3-int8").string()),
            1u);

  write_model(root / "env");
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", (root / "env").c_str(), 1);
  ASSERT_TRUE(stt->ensure_model_downloaded());
  EXPECT_EQ(log.count("[local-stt] using VORLANE_PARAKEET_MODEL_DIR"), 1u);
}

TEST_F(ParakeetSttTest, AUserFolderThatCannotBeCreatedIsReported) {
  std::ofstream(root / "file") << "x";
  ::setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
  auto stt = ParakeetStt::create();
  auto ok = stt->ensure_model_downloaded();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "Não foi possível criar a pasta do modelo: Not a directory");
}

// The hub for the service's own download path.
struct SmallHub {
  std::map<std::string, std::string> files{
      {"encoder-model.int8.onnx", std::string(3000, 'e')},
      {"decoder_joint-model.int8.onnx", std::string(3000, 'd')},
      {"vocab.txt", std::string(3000, 'v')}};
  testing::LoopbackHub server{[this](const testing::HubRequest& r) {
    std::string path = r.target.substr(0, r.target.find('?'));
    std::string name = path.substr(path.rfind('/') + 1);
    const std::string& data = files.at(name);
    if (r.method == "HEAD") {
      return testing::HubReply{200, "OK", {{"x-linked-size", std::to_string(data.size())}}};
    }
    return testing::HubReply{200, "OK", {}, data};
  }};
};

TEST_F(ParakeetSttTest, DownloadsIntoTheUserFolderAndRemovesTheOldCacheBesideIt) {
  SmallHub hub;
  fs::path old = user_dir.parent_path() / "parakeet-tdt-0.6b-v3-int8";
  fs::create_directories(old);
  SttOptions options;
  options.download.hub_base = hub.server.base();
  auto stt = ParakeetStt::create(options);
  std::vector<DownloadProgress> progress;
  auto ok =
      stt->ensure_model_downloaded_with([&](const DownloadProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(is_complete_model_dir(user_dir));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(progress.back(), (DownloadProgress{true, 9000, 9000}));
}

TEST_F(ParakeetSttTest, AFolderNamedByTheUserKeepsItsNeighbours) {
  SmallHub hub;
  fs::path mine = root / "mine" / "model";
  fs::path neighbour = root / "mine" / "parakeet-tdt-0.6b-v3-int8";
  fs::create_directories(neighbour);
  std::ofstream(neighbour / "keep") << "precious";
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", mine.c_str(), 1);
  SttOptions options;
  options.download.hub_base = hub.server.base();
  auto stt = ParakeetStt::create(options);
  ASSERT_TRUE(stt->ensure_model_downloaded());
  EXPECT_TRUE(is_complete_model_dir(mine));
  EXPECT_TRUE(fs::exists(neighbour / "keep"));
}

TEST_F(ParakeetSttTest, AFolderStillIncompleteAfterTheDownloadIsReported) {
  SmallHub hub;
  hub.files["vocab.txt"] = std::string(1024, 'v');  // accepted by the download, not complete
  SttOptions options;
  options.download.hub_base = hub.server.base();
  auto stt = ParakeetStt::create(options);
  auto ok = stt->ensure_model_downloaded();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "O modelo ficou incompleto após o download. Tente de novo.");
}

TEST_F(ParakeetSttTest, TranscribesRealSpeechWithTheRealRunner) {
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", kStandin.c_str(), 1);
  auto stt = ParakeetStt::create();
  auto wav = base::read_file(kSpeech);
  ASSERT_TRUE(wav);
  auto text = stt->transcribe_wav(*wav);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello world, it costs 10.");
  EXPECT_TRUE(stt->is_model_loaded());
  EXPECT_EQ(log.count("[local-stt] using VORLANE_PARAKEET_MODEL_DIR"), 1u);
  EXPECT_EQ(log.count("[local-stt] loading Parakeet TDT (istupakov/parakeet-tdt-0.6b-v3-onnx @ "
                      "8f23f0c0) from " +
                      kStandin.string()),
            1u);
  EXPECT_EQ(log.count("[local-stt] model ready in "), 1u);
  EXPECT_EQ(log.count("[local-stt] ok chars=25 stt_ms="), 1u);

  // The temporary file lived in the private folder and is gone.
  auto tmp = base::private_temp_dir("vorlane-local-stt");
  ASSERT_TRUE(tmp);
  struct stat st {};
  ASSERT_EQ(::stat(tmp->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (auto& e : fs::directory_iterator(*tmp)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("dictation-")) << e.path();
  }

  // Silence: the real runner answers nothing, which still counts as use.
  uint64_t before = stt->generation();
  auto silent = stt->transcribe_wav(wav_bytes(16000, std::vector<int16_t>(16000, 0)));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "STT local retornou texto vazio.");
  EXPECT_EQ(log.count("[local-stt] ok chars=0 stt_ms="), 1u);
  EXPECT_EQ(stt->generation(), before + 1);
}

TEST_F(ParakeetSttTest, UnreadableRecordingsFailAndKeepTheModelLoaded) {
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", kStandin.c_str(), 1);
  auto stt = ParakeetStt::create();
  ASSERT_TRUE(stt->transcribe_wav(*base::read_file(kSpeech)));
  uint64_t generation = stt->generation();
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"not a wav file at all", "STT local falhou: Audio processing error: no RIFF tag found"},
      {wav_bytes(44100, std::vector<int16_t>(4410, 5)),
       "STT local falhou: Audio processing error: Audio sample rate 44100 doesn't match expected "
       "16000. Please resample your audio first."},
  };
  for (const Case& c : cases) {
    auto r = stt->transcribe_wav(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(stt->is_model_loaded());
  EXPECT_EQ(stt->generation(), generation);
}

TEST_F(ParakeetSttTest, AModelThatDoesNotLoadIsReportedAndTriedAgainNextTime) {
  write_model(root / "broken", 4096);  // complete by size, but no ONNX model
  ::setenv("VORLANE_PARAKEET_MODEL_DIR", (root / "broken").c_str(), 1);
  auto stt = ParakeetStt::create();
  for (int i = 0; i < 2; ++i) {
    auto r = stt->transcribe_wav(one_second);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), StartsWith("Falha ao carregar Parakeet local: "));
    EXPECT_FALSE(stt->is_model_loaded());
  }
  EXPECT_EQ(log.count("[local-stt] loading Parakeet TDT"), 2u);
}

TEST_F(ParakeetSttTest, TheRecordingIsWrittenExclusivelyToAPrivateFileAndRemoved) {
  auto stt = fake_service();
  fs::path seen;
  unsigned mode = 0;
  runner.during = [&] {
    auto dir = base::private_temp_dir("vorlane-local-stt");
    for (auto& e : fs::directory_iterator(*dir)) {
      if (!e.path().filename().string().starts_with("dictation-")) continue;
      seen = e.path();
      struct stat st {};
      ::lstat(seen.c_str(), &st);
      mode = st.st_mode & 0777;
    }
  };
  ASSERT_TRUE(stt->transcribe_wav(one_second));
  EXPECT_THAT(seen.filename().string(), StartsWith("dictation-"));
  EXPECT_EQ(seen.extension(), ".wav");
  EXPECT_EQ(mode, 0600u);
  EXPECT_FALSE(fs::exists(seen));
  runner.text = "   ";
  EXPECT_FALSE(stt->transcribe_wav(one_second));
  EXPECT_FALSE(fs::exists(seen));
}

TEST_F(ParakeetSttTest, OnlyTheLastUseUnloadsTheModelAfter300Seconds) {
  auto stt = fake_service();
  ASSERT_TRUE(
      stt->transcribe_wav_file(root / "missing.wav").error().starts_with("STT local falhou"));
  EXPECT_TRUE(stt->is_model_loaded());  // a failed read keeps the model, schedules nothing
  std::string file = (root / "a.wav").string();
  std::ofstream(file, std::ios::binary) << one_second;

  ASSERT_TRUE(stt->transcribe_wav_file(file));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(100s);
  ASSERT_TRUE(stt->transcribe_wav_file(file));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(200s);  // the first timer is due and finds a newer generation
  ASSERT_TRUE(wait_idle_checks(1));
  EXPECT_TRUE(stt->is_model_loaded());
  clock->advance(100s);  // 300 s after the second transcription
  ASSERT_TRUE(wait_idle_checks(2));
  EXPECT_FALSE(stt->is_model_loaded());
  EXPECT_EQ(log.count("[local-stt] model unloaded after 300s idle (RAM released)"), 1u);

  // The next transcription loads it again.
  ASSERT_TRUE(stt->transcribe_wav_file(file));
  EXPECT_EQ(runner.loads, 2);
}

TEST_F(ParakeetSttTest, APendingUnloadOutlivesNoService) {
  auto stt = fake_service();
  ASSERT_TRUE(stt->transcribe_wav(one_second));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  std::weak_ptr<ParakeetStt> weak = stt;
  stt.reset();
  EXPECT_TRUE(weak.expired());
  clock->advance(300s);
  ASSERT_TRUE(wait_idle_checks(1));
  EXPECT_EQ(log.count("idle (RAM released)"), 0u);
}

TEST_F(ParakeetSttTest, ManualUnloadDropsAModelOnlyWhenOneIsLoaded) {
  auto stt = fake_service();
  stt->unload();
  EXPECT_EQ(stt->generation(), 0u);
  EXPECT_EQ(log.count("[local-stt] model unloaded (manual)"), 0u);
  ASSERT_TRUE(stt->transcribe_wav(one_second));
  stt->unload();
  EXPECT_EQ(stt->generation(), 2u);
  EXPECT_FALSE(stt->is_model_loaded());
  EXPECT_EQ(log.count("[local-stt] model unloaded (manual)"), 1u);
}

TEST_F(ParakeetSttTest, PreloadLoadsAheadAndWaitsForARunningTranscription) {
  auto stt = fake_service();
  stt->preload();
  ASSERT_TRUE(log.wait_for("[local-stt] preload: model ready while recording"));
  EXPECT_TRUE(stt->is_model_loaded());
  EXPECT_EQ(stt->generation(), 1u);

  runner.hold = true;
  std::expected<std::string, std::string> result;
  std::thread job([&] { result = stt->transcribe_wav(one_second); });
  runner.wait_inside();
  stt->preload();  // must wait for the model lock
  runner.release();
  job.join();
  ASSERT_TRUE(result);
  ASSERT_TRUE(log.wait_for("[local-stt] preload: already warm"));
  EXPECT_EQ(runner.loads, 1);
  // Both lines are written under the model lock: the preload's comes after the transcription.
  auto lines = log.lines();
  auto at = [&](std::string_view part) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_LT(at("[local-stt] ok chars="), at("preload: already warm"));
}

TEST_F(ParakeetSttTest, APreloadWithoutATranscriptionStillUnloadsAfter300Seconds) {
  auto stt = fake_service();
  stt->preload();  // the recording that follows is rejected before it reaches the service
  ASSERT_TRUE(log.wait_for("[local-stt] preload: model ready while recording"));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(300s);
  ASSERT_TRUE(wait_idle_checks(1));
  EXPECT_FALSE(stt->is_model_loaded());
  EXPECT_EQ(log.count("[local-stt] model unloaded after 300s idle (RAM released)"), 1u);

  // A warm preload followed by a transcription: only the transcription's timer unloads.
  ASSERT_TRUE(stt->transcribe_wav(one_second));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  stt->preload();
  ASSERT_TRUE(log.wait_for("[local-stt] preload: already warm"));
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(100s);
  ASSERT_TRUE(stt->transcribe_wav(one_second));
  ASSERT_TRUE(clock->wait_for_sleepers(3));
  clock->advance(200s);  // the first two timers find newer generations
  ASSERT_TRUE(wait_idle_checks(3));
  EXPECT_TRUE(stt->is_model_loaded());
  clock->advance(100s);
  ASSERT_TRUE(wait_idle_checks(4));
  EXPECT_FALSE(stt->is_model_loaded());
}

TEST_F(ParakeetSttTest, APreloadThatFailsOnlyLogs) {
  auto stt = ParakeetStt::create();
  std::ofstream(root / "file") << "x";
  ::setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
  stt->preload();
  ASSERT_TRUE(log.wait_for(
      "[local-stt] preload failed: Não foi possível criar a pasta do modelo: Not a directory"));
  EXPECT_FALSE(stt->is_model_loaded());
}

TEST_F(ParakeetSttTest, ARunnerThatBreaksWhileHoldingTheLockPoisonsIt) {
  auto stt = fake_service();
  runner.throw_bad_alloc = true;
  auto first = stt->transcribe_wav(one_second);
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error(), StartsWith("STT local falhou: "));
  auto second = stt->transcribe_wav(one_second);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Local STT lock poisoned.");
  stt->unload();  // does nothing on a broken lock
  EXPECT_EQ(log.count("model unloaded (manual)"), 0u);
}

TEST_F(ParakeetSttTest, WarmUpOnlyLogsTheIdleNotice) {
  auto stt = fake_service();
  stt->warm_up();
  EXPECT_EQ(log.count("[local-stt] idle: model unloaded until hold-to-talk (unload after 300s)"),
            1u);
  EXPECT_FALSE(stt->is_model_loaded());
}

}  // namespace
}  // namespace vorlane::stt
