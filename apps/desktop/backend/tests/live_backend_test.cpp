// The live backend's engine thread: command order, published snapshots and history notices,
// hotkey pause, start-up failure, style changes and the apply time-out.
#include "apps/desktop/backend/live/live_backend.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/desktop/backend/tests/live_fixture.h"
#include "base/testing/eventually.h"
#include "base/testing/loopback_http_server.h"
#include "base/testing/manual_clock.h"
#include "core/history.h"
#include "core/telemetry.h"

namespace vorlane::live {
namespace {

using base::testing::eventually;
using testing::LiveFixture;
using namespace std::chrono_literals;

std::string describe(const api::Event& e) {
  if (e.is<api::Event::Snapshot>()) {
    const auto& s = e.as<api::Event::Snapshot>().snapshot;
    return "snapshot " + s.status_text + (s.is_recording ? " recording" : "") +
           (s.is_processing ? " processing" : "");
  }
  if (e.is<api::Event::HistoryChanged>()) return "history changed";
  if (e.is<api::Event::Level>()) return "level";
  return "download";
}

class LiveBackendTest : public LiveFixture {
 protected:
  std::vector<std::string> story_until(const std::string& last) {
    std::vector<std::string> out;
    while (auto e = testing::next_event(watch_)) {
      if (e->is<api::Event::Level>()) continue;
      out.push_back(describe(*e));
      if (out.back() == last) break;
    }
    return out;
  }
};

TEST_F(LiveBackendTest, DictationPublishesRecordingProcessingPastedThenHistoryChanged) {
  start();
  ASSERT_TRUE(backend_->press_hotkey());
  ASSERT_TRUE(backend_->release_hotkey());
  EXPECT_EQ(story_until("snapshot Transcrevendo… processing"),
            (std::vector<std::string>{"snapshot Gravando… recording",
                                      "snapshot Transcrevendo… processing"}));
  // The job appends its text to the history, then finishes.
  ASSERT_TRUE(history::append_transcript("olá mundo", "fast", 1.0));
  script_.job_finished = true;
  EXPECT_EQ(story_until("history changed"),
            (std::vector<std::string>{"snapshot Colado 12 caracteres", "history changed"}));
  EXPECT_EQ(backend_->engine_snapshot().status_text, "Colado 12 caracteres");
}

TEST_F(LiveBackendTest, FailedDictationPublishesOnlyTheSnapshot) {
  ASSERT_TRUE(history::append_transcript("antes", "fast", 1.0));  // an older entry exists
  start();
  backend_->press_hotkey();
  backend_->release_hotkey();
  story_until("snapshot Transcrevendo… processing");
  script_.job_result = "Nenhuma fala detectada.";
  script_.job_finished = true;
  EXPECT_EQ(story_until("snapshot Nenhuma fala detectada."),
            std::vector<std::string>{"snapshot Nenhuma fala detectada."});
  backend_->toggle_hotkey();  // a later snapshot comes with no history notice before it
  EXPECT_EQ(story_until("snapshot Gravando… recording"),
            std::vector<std::string>{"snapshot Gravando… recording"});
}

// The poller runs on a manual clock: each step is one whole 50 ms period.
TEST_F(LiveBackendTest, LevelEventsFlowOnlyWhileTheEngineHoldsACapture) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  auto o = options();
  o.clock = clock;
  start(std::move(o));
  ASSERT_TRUE(clock->wait_for_sleepers());
  ASSERT_TRUE(clock->step());
  EXPECT_FALSE(watch_.try_recv());  // no capture yet

  backend_->press_hotkey();
  story_until("snapshot Gravando… recording");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->step());
    auto e = watch_.try_recv();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e.value, api::Event{api::Event::Level{0.5f}});
  }
  backend_->release_hotkey();
  story_until("snapshot Transcrevendo… processing");
  drain();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clock->step());
    EXPECT_FALSE(watch_.try_recv());
  }
  stop();
  clock->run_free();  // lets the poller see the backend gone and end
}

TEST_F(LiveBackendTest, PausedHotkeysDropPressesButNotReleases) {
  start();
  backend_->set_hotkeys_paused(true);
  ASSERT_TRUE(backend_->press_hotkey());
  ASSERT_TRUE(backend_->toggle_hotkey());
  ASSERT_TRUE(backend_->release_hotkey());
  story_until("snapshot Pronto");
  EXPECT_EQ(script_.take(), std::vector<std::string>{"engine release"});
  backend_->set_hotkeys_paused(false);
  backend_->press_hotkey();
  story_until("snapshot Gravando… recording");
}

TEST_F(LiveBackendTest, StartedOnceTheEngineThreadHasBuiltTheEngineOrFailed) {
  for (bool fails : {false, true}) {
    if (fails) script_.fail_build = "Failed to open warm microphone stream: gone";
    auto o = options();
    auto gate = std::make_shared<testing::Latch>();
    o.engine = [gate, build = std::move(o.engine)](config::Config c,
                                                   std::shared_ptr<stt::ParakeetStt> stt) {
      gate->wait();
      return build(std::move(c), std::move(stt));
    };
    auto backend = live::LiveBackend::with_options(std::move(o));
    EXPECT_FALSE(backend->engine_started());
    EXPECT_EQ(backend->engine_snapshot().status_text, "Starting...");
    gate->open();
    EXPECT_TRUE(eventually([&] { return backend->engine_started(); })) << fails;
    EXPECT_EQ(backend->engine_snapshot().status_text,
              fails ? "Startup failed: Failed to open warm microphone stream: gone" : "Pronto");
    (void)script_.take();
  }
}

TEST_F(LiveBackendTest, StartupFailureIsPublishedAndALaterApplyBuildsTheEngine) {
  script_.fail_build = "Failed to open warm microphone stream: gone";
  start();
  EXPECT_EQ(backend_->engine_snapshot().status_text,
            "Startup failed: Failed to open warm microphone stream: gone");
  backend_->press_hotkey();  // republishes the stored snapshot
  EXPECT_EQ(story_until("snapshot Startup failed: Failed to open warm microphone stream: gone"),
            std::vector<std::string>{
                "snapshot Startup failed: Failed to open warm microphone stream: gone"});
  (void)script_.take();

  api::SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"Vorlane"};
  auto refused = backend_->save_settings(u);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to open warm microphone stream: gone");
  EXPECT_EQ(script_.take(), std::vector<std::string>{"engine build"});
  // The refused settings were undone: the snapshot keeps the ones in force.
  EXPECT_EQ(backend_->engine_snapshot().dictionary_terms, std::vector<std::string>{});
  EXPECT_EQ(backend_->engine_snapshot().status_text, "Failed to open warm microphone stream: gone");

  script_.fail_build.reset();
  auto saved = backend_->save_settings(u);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->snapshot.status_text, "Pronto");
  EXPECT_EQ(saved->snapshot.dictionary_terms, std::vector<std::string>{"Vorlane"});
}

TEST_F(LiveBackendTest, SameStyleFromTheMenuDoesNothing) {
  start();
  std::string before = file_text();
  ASSERT_TRUE(backend_->set_prompt_mode(" FAST "));
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(script_.take().empty());
}

TEST_F(LiveBackendTest, AiStyleFromTheMenuNeedsAConnectedAccount) {
  start();
  std::string before = file_text();
  auto refused = backend_->set_prompt_mode("formal");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Conecte-se para usar estilos com IA.");
  EXPECT_EQ(file_text(), before);

  account_->connected = true;
  save_token("tok");
  ASSERT_TRUE(backend_->set_prompt_mode("translate_de"));
  EXPECT_EQ(backend_->engine_snapshot().prompt_mode, "translate_de");
  auto file = config::load_config();
  EXPECT_EQ(file.prompt_mode, config::PromptMode::TranslateDe);
  EXPECT_EQ(file.last_translate_mode, config::PromptMode::TranslateDe);
}

TEST_F(LiveBackendTest, RefusedStyleRestoresTheFile) {
  start();
  account_->connected = true;
  save_token("tok");
  std::string before = file_text();
  script_.fail_apply = "Stop the current recording before changing settings.";
  auto refused = backend_->set_prompt_mode("casual");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Stop the current recording before changing settings.");
  EXPECT_EQ(file_text(), before);
}

// The engine thread is busy with a press when the save's apply arrives.
TEST_F(LiveBackendTest, TimedOutApplyIsUndoneAndNeverReachesTheEngine) {
  auto o = options();
  o.apply_wait = 100ms;
  start(std::move(o));
  std::mutex gate;
  std::unique_lock hold(gate);
  script_.during_press = [&] { std::lock_guard wait(gate); };
  backend_->press_hotkey();
  ASSERT_TRUE(eventually([&] { return script_.size() > 0; }));  // inside the press

  config::Config before = config::load_config();
  api::SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"late"};
  u.start_at_login = true;
  auto saved = backend_->save_settings(u);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Engine is busy (transcription in progress). Try again in a moment.");
  EXPECT_EQ(config::load_config(), before);

  hold.unlock();
  story_until("snapshot Gravando… recording");
  backend_->release_hotkey();  // queued after the stale apply: by now it was skipped
  story_until("snapshot Transcrevendo… processing");
  EXPECT_EQ(script_.take(), (std::vector<std::string>{"engine press", "autostart on",
                                                      "autostart off", "engine release"}));
  EXPECT_EQ(backend_->engine_snapshot().dictionary_terms, std::vector<std::string>{});
  EXPECT_TRUE(logged("Skipped a settings change whose save had already given up waiting"));
}

// The apply itself outlasts the wait: the engine puts its old settings back.
TEST_F(LiveBackendTest, ApplyThatFinishesAfterTheTimeOutIsRevertedByTheEngine) {
  auto o = options();
  o.apply_wait = 100ms;
  start(std::move(o));
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<int> applies{0};
  script_.during_apply = [&] {
    if (applies++ == 0) {
      std::lock_guard wait(gate);  // until the save has given up
    }
  };
  api::SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"late"};
  ASSERT_FALSE(backend_->save_settings(u));
  hold.unlock();
  story_until("snapshot Pronto");
  story_until("snapshot Pronto");
  EXPECT_EQ(script_.take(), (std::vector<std::string>{"engine apply [late]", "engine apply []"}));
  EXPECT_EQ(backend_->engine_snapshot().dictionary_terms, std::vector<std::string>{});
}

// Without an engine the apply builds one; when that outlasts the wait, the new engine takes
// back the settings the save has restored.
TEST_F(LiveBackendTest, EngineBuiltAfterTheTimeOutTakesBackTheSettingsInForce) {
  script_.fail_build = "Failed to open warm microphone stream: gone";
  auto o = options();
  o.apply_wait = 100ms;
  start(std::move(o));
  script_.fail_build.reset();
  std::mutex gate;
  std::unique_lock hold(gate);
  script_.during_build = [&] { std::lock_guard wait(gate); };
  api::SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"late"};
  auto saved = backend_->save_settings(u);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Engine is busy (transcription in progress). Try again in a moment.");
  hold.unlock();
  story_until("snapshot Pronto");
  story_until("snapshot Pronto");
  EXPECT_EQ(script_.take(), (std::vector<std::string>{"engine build", "engine apply []"}));
  EXPECT_EQ(backend_->engine_snapshot().dictionary_terms, std::vector<std::string>{});
}

TEST_F(LiveBackendTest, HotkeyConfigFollowsTheSettings) {
  start();
  auto [mode, binding] = backend_->hotkey_config();
  EXPECT_EQ(mode, "hold");
  EXPECT_EQ(binding.display_string(), "Right Ctrl");
  api::SettingsUpdate u;
  u.hotkey = "ctrl+shift+d";
  u.hotkey_mode = " Toggle ";
  ASSERT_TRUE(backend_->save_settings(u));
  std::tie(mode, binding) = backend_->hotkey_config();
  EXPECT_EQ(mode, "toggle");
  EXPECT_EQ(binding.display_string(), backend_->engine_snapshot().hotkey);
}

TEST_F(LiveBackendTest, DroppingTheBackendEndsTheEngineThread) {
  start();
  std::weak_ptr<LiveBackend> weak = backend_;
  stop();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(watch_.recv_timeout(10ms).status, base::RecvStatus::Closed);
}

TEST_F(LiveBackendTest, FlushTelemetryUploadsTheWaitingEventsOffTheCallersThread) {
  base::testing::LoopbackHttpServer server;
  server.respond(204, "");
  config::Config c = config::load_config();
  c.api_token = "tok";
  c.transcription_endpoint = server.base();
  ASSERT_TRUE(config::save_config(c));
  telemetry::reset_queue_for_testing();
  for (const char* mode : {"fast", "formal"})
    telemetry::record_local(c, telemetry::TelemetryEvent::now(mode, true, 3, std::nullopt, 1.0));
  ASSERT_EQ(telemetry::queued_events().size(), 2u) << "two events stay below the batch size";
  const auto queue_file = home_.path() / "vorlane" / "telemetry-queue.json";
  ASSERT_TRUE(std::filesystem::exists(queue_file));
  start();

  backend_->flush_telemetry();
  ASSERT_TRUE(eventually([&] { return !server.received().empty(); }));
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/telemetry");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
  auto body = nlohmann::json::parse(got[0].body);
  ASSERT_EQ(body["events"].size(), 2u);
  EXPECT_EQ(body["events"][0]["mode"], "fast");
  EXPECT_EQ(body["events"][1]["mode"], "formal");
  // The queue empties as the upload starts; the thread's last step after the answer removes
  // the queue file. Until then it still uses the upload client and the settings folder.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(queue_file); }));
  EXPECT_FALSE(std::filesystem::exists(queue_file));
  EXPECT_TRUE(telemetry::queued_events().empty());
  telemetry::reset_queue_for_testing();
  telemetry::set_client_options_for_testing(std::nullopt);  // closes the kept connection
}

}  // namespace
}  // namespace vorlane::live
