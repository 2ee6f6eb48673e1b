// The live backend's permission checks over the simulated desktop, its pass-through reads and
// the speech model's preparation through a loopback model hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "apps/desktop/backend/tests/live_fixture.h"
#include "base/testing/closed_port.h"
#include "base/testing/manual_clock.h"
#include "core/history.h"
#include "core/stt/model_folder.h"
#include "core/tests/stt/loopback_hub.h"
#include "os/ax/sim.h"

namespace vorlane::live {
namespace {

using testing::LiveFixture;
namespace sa = os::coreaudio::sim;
namespace fs = std::filesystem;

const std::string kAccessibilityPane =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";
const std::string kMicrophonePane =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Microphone";

class Permissions : public LiveFixture {
 protected:
  void add_default_mic() {
    sa::InputDevice d;
    d.name = "Built-in";
    d.source = sa::Generator([](uint64_t, uint16_t) { return 0.1; });
    sa::add_input_device(d);
    sa::set_default_input("Built-in");
  }
  testing::PathStandIns path_;
};

TEST_F(Permissions, PlainStatusNeverTestsTheMicrophoneButTheProbeDoes) {
  add_default_mic();
  path_.add_recorder("open");
  start();
  auto plain = *backend_->onboarding_status();
  EXPECT_TRUE(plain.supported);
  EXPECT_FALSE(plain.microphone_granted);
  EXPECT_EQ(sa::blocks_delivered("Built-in"), 0u);
  auto probed = *backend_->probe_onboarding_status();
  EXPECT_TRUE(probed.microphone_granted);
  EXPECT_FALSE(probed.accessibility_granted);
  EXPECT_EQ(sa::open_streams("Built-in"), 0u);  // the probe closed its recording
  EXPECT_EQ(os::ax::sim::prompts_shown(), 0u);
}

TEST_F(Permissions, RequestWithoutMicrophoneLogsAndOpensBothPanes) {
  path_.add_recorder("open");
  start();
  auto status = *backend_->request_permissions();
  EXPECT_FALSE(status.microphone_granted);
  EXPECT_FALSE(status.accessibility_granted);
  EXPECT_TRUE(logged("[vorlane] microphone request: Nenhum microfone encontrado."));
  EXPECT_EQ(os::ax::sim::prompts_shown(), 1u);
  // Each pane is opened by its own "open" process, so they may finish in either order.
  EXPECT_THAT(path_.wait_lines("open", 2),
              ::testing::UnorderedElementsAre(kAccessibilityPane, kMicrophonePane));
}

TEST_F(Permissions, RequestWithEverythingGrantedOpensNoPane) {
  add_default_mic();
  path_.add_recorder("open");
  os::ax::sim::set_trusted(true);
  start();
  auto status = *backend_->request_permissions();
  EXPECT_TRUE(status.microphone_granted);
  EXPECT_TRUE(status.accessibility_granted);
  EXPECT_TRUE(path_.lines("open").empty());
}

TEST_F(Permissions, RefusedMicrophoneIsLoggedAndItsPaneOpened) {
  sa::InputDevice d;
  d.name = "Locked";
  d.fail_build = "access denied";
  sa::add_input_device(d);
  sa::set_default_input("Locked");
  path_.add_recorder("open");
  os::ax::sim::set_trusted(true);
  start();
  auto status = *backend_->request_permissions();
  EXPECT_FALSE(status.microphone_granted);
  EXPECT_TRUE(logged("[vorlane] microphone request: Falha ao solicitar microfone: "));
  EXPECT_EQ(path_.wait_lines("open", 1), std::vector<std::string>{kMicrophonePane});
}

TEST_F(Permissions, MissingOpenCommandIsNoFailure) {
  start();
  testing::ScopedEnv no_open("PATH", std::string("/nonexistent-vorlane-path"));
  EXPECT_TRUE(backend_->request_permissions());
}

TEST_F(Permissions, HistoryReadsPassThrough) {
  start();
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(history::append_transcript("texto", "fast", 1.0));
  EXPECT_EQ(backend_->transcript_history(std::nullopt)->size(), 50u);
  EXPECT_TRUE(backend_->transcript_history(0)->empty());
  EXPECT_EQ(backend_->transcript_history(3)->size(), 3u);
  EXPECT_EQ(backend_->history_stats()->total_words, 60u);
}

TEST_F(Permissions, AccountStatusReadsTheTokenFromTheFileEachTime) {
  start();
  EXPECT_EQ(*backend_->account_status(), api::AccountStatus::not_connected());
  EXPECT_EQ(account_->calls, 0);  // no token, no request
  account_->connected = true;
  save_token("tok");
  EXPECT_TRUE(backend_->account_status()->connected);
}

// A model hub on 127.0.0.1: HEAD and GET redirect to storage, which serves byte ranges.
class ModelHub {
 public:
  ModelHub() {
    files_ = {{"encoder-model.int8.onnx", std::string(300'000, 'e')},
              {"decoder_joint-model.int8.onnx", std::string(5000, 'd')},
              {"vocab.txt", std::string(2000, 'v')}};
  }
  std::string base() const { return server_.base(); }
  // Every answer has this status when set (the hub withholding the repository).
  void refuse(int status, std::string reason) {
    std::lock_guard lock(mutex_);
    refusal_ = stt::testing::HubReply{status, std::move(reason)};
  }
  uint64_t total() const {
    uint64_t n = 0;
    for (auto& [name, data] : files_)
      n += data.size();
    return n;
  }

 private:
  stt::testing::HubReply answer(const stt::testing::HubRequest& r) {
    {
      std::lock_guard lock(mutex_);
      if (refusal_) return *refusal_;
    }
    std::string path = r.target.substr(0, r.target.find('?'));
    std::string name = path.substr(path.rfind('/') + 1);
    auto it = files_.find(name);
    if (it == files_.end()) return {404, "Not Found"};
    if (!path.starts_with("/cdn/")) {
      stt::testing::HubReply reply{302, "Found"};
      reply.headers.push_back({"Location", "/cdn/" + name});
      if (r.method == "HEAD")
        reply.headers.push_back({"X-Linked-Size", std::to_string(it->second.size())});
      return reply;
    }
    unsigned long start = 0, end = 0;
    if (std::sscanf(r.header("range").c_str(), "bytes=%lu-%lu", &start, &end) != 2) {
      return {200, "OK", {}, it->second};
    }
    end = std::min<unsigned long>(end, it->second.size() - 1);
    stt::testing::HubReply reply{206, "Partial Content"};
    reply.headers.push_back(
        {"Content-Range", fmt::format("bytes {}-{}/{}", start, end, it->second.size())});
    reply.body = it->second.substr(start, end - start + 1);
    return reply;
  }

  std::map<std::string, std::string> files_;
  std::mutex mutex_;
  std::optional<stt::testing::HubReply> refusal_;
  stt::testing::LoopbackHub server_{
      [this](const stt::testing::HubRequest& r) { return answer(r); }};
};

class ModelPreparation : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    model_env_.emplace("VORLANE_PARAKEET_MODEL_DIR", (models_.path() / "model").string());
    auto o = options();
    o.stt.download.hub_base = hub_.base();
    auto clock = std::make_shared<base::testing::ManualClock>();
    clock->advance_on_sleep();  // retries do not wait
    o.stt.download.clock = std::move(clock);
    start(std::move(o));
  }
  void TearDown() override {
    LiveFixture::TearDown();
    model_env_.reset();
  }

  testing::TempDir models_;
  std::optional<testing::ScopedEnv> model_env_;
  ModelHub hub_;
};

TEST_F(ModelPreparation, DownloadSendsProgressUpToTheWholeSizeThenTheModelIsReady) {
  EXPECT_FALSE(backend_->local_stt_model_ready());
  auto second = backend_->subscribe();
  auto prepared = backend_->prepare_local_stt_model();
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(backend_->local_stt_model_ready());

  for (api::EventReceiver* rx : {&watch_, &second}) {
    std::vector<api::DownloadProgress> progress;
    while (auto e = rx->try_recv()) {
      if (e.value->is<api::Event::ModelDownload>()) {
        progress.push_back(e.value->as<api::Event::ModelDownload>().progress);
      }
    }
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) {
      EXPECT_GE(progress[i].done_bytes, progress[i - 1].done_bytes);
    }
    EXPECT_EQ(progress.back(), (api::DownloadProgress{true, hub_.total(), hub_.total()}));
  }

  // Already there: no download, no events.
  drain();
  ASSERT_TRUE(backend_->prepare_local_stt_model());
  while (auto e = watch_.try_recv())
    EXPECT_FALSE(e.value->is<api::Event::ModelDownload>());
}

// Where the hub does not give the model, the failure says how to prepare it from the source
// tree, into the folder the app looks in; the English log line says the same.
std::string prepare_hint(const fs::path& folder) {
  return "Para preparar o modelo neste computador, rode scripts/model a partir do código-fonte "
         "do Vorlane: ele coloca o modelo em " +
         folder.string() + ".";
}

std::string prepare_log(const fs::path& folder) {
  return "[local-stt] 127.0.0.1 did not give the model; run scripts/model from the source tree, "
         "which exports it into " +
         folder.string();
}

TEST_F(ModelPreparation, ARefusedModelSaysToPrepareItIntoTheFolderOfTheVariable) {
  hub_.refuse(403, "Forbidden");
  auto prepared = backend_->prepare_local_stt_model();
  ASSERT_FALSE(prepared);
  const fs::path folder = *stt::override_model_dir();
  EXPECT_EQ(prepared.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o servidor "
            "respondeu 403 Forbidden. " +
                prepare_hint(folder));
  EXPECT_TRUE(logged(prepare_log(folder)));
  EXPECT_FALSE(backend_->local_stt_model_ready());
}

class ModelPreparationOffline : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    data_env_.emplace("XDG_DATA_HOME", data_.path().string());
    model_env_.emplace("VORLANE_PARAKEET_MODEL_DIR", std::nullopt);
    auto o = options();
    o.stt.download.hub_base = "http://127.0.0.1:" + std::to_string(base::testing::closed_port());
    auto clock = std::make_shared<base::testing::ManualClock>();
    clock->advance_on_sleep();
    o.stt.download.clock = std::move(clock);
    start(std::move(o));
  }
  void TearDown() override {
    LiveFixture::TearDown();
    model_env_.reset();
    data_env_.reset();
  }

  testing::TempDir data_;
  std::optional<testing::ScopedEnv> data_env_;
  std::optional<testing::ScopedEnv> model_env_;
};

TEST_F(ModelPreparationOffline, NoConnectionSaysToPrepareTheModelIntoTheUserModelFolder) {
  const fs::path folder = data_.path() / "Vorlane" / "models" / "parakeet-ultra-0.6b-v3-int8";
  auto prepared = backend_->prepare_local_stt_model();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): sem conexão com "
            "127.0.0.1. Verifique a internet e tente de novo. " +
                prepare_hint(folder));
  EXPECT_TRUE(logged(prepare_log(folder)));
  // The prepared model is found there.
  for (const char* name : {"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"})
    std::ofstream(folder / name, std::ios::binary) << std::string(2000, 'm');
  EXPECT_TRUE(backend_->local_stt_model_ready());
  EXPECT_TRUE(backend_->prepare_local_stt_model());
}

}  // namespace
}  // namespace vorlane::live
