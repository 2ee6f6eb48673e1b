// The settings save as one transaction: the order of its steps, the undo of each failure in
// reverse order, and what reaches the engine.
#include <gtest/gtest.h>

#include "apps/desktop/backend/tests/live_fixture.h"

namespace vorlane::live {
namespace {

using testing::LiveFixture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsTransaction : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    start();
    before_ = config::load_config();
    new_hotkey_ = *hotkey::normalize_hotkey_input("ctrl+shift+d");
  }

  // Changes every place: the hotkey, start at login and the engine.
  static api::SettingsUpdate full_update() {
    api::SettingsUpdate u;
    u.hotkey = "ctrl+shift+d";
    u.start_at_login = true;
    u.dictionary_terms = std::vector<std::string>{"x"};
    return u;
  }

 public:
  fs::path marker() const { return home_.path() / "vorlane" / "config.toml.corrupt-marker"; }
  void break_file_writes() const { (void)base::write_new_file(marker(), "broken\n"); }
  std::string marker_message() const {
    return fmt::format("config at {} is corrupt; fix or delete it (and {}) before saving",
                       (home_.path() / "vorlane" / "config.toml").string(), marker().string());
  }

 protected:
  void expect_nothing_changed() {
    EXPECT_EQ(config::load_config(), before_);
    EXPECT_EQ(backend_->hotkey_config().second.display_string(), "Right Ctrl");
    EXPECT_FALSE(script_.autostart_on);
    EXPECT_EQ(backend_->engine_snapshot().dictionary_terms, std::vector<std::string>{});
  }

  config::Config before_;
  std::string new_hotkey_;
};

TEST_F(SettingsTransaction, SuccessfulSaveChangesFileHotkeyStartAtLoginThenEngine) {
  auto saved = backend_->save_settings(full_update());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(script_.take(), (std::vector<std::string>{"hotkey hold " + new_hotkey_, "autostart on",
                                                      "engine apply [x]"}));
  EXPECT_EQ(config::load_config().hotkey, new_hotkey_);
  EXPECT_EQ(saved->snapshot.hotkey, new_hotkey_);
  EXPECT_EQ(saved->snapshot.dictionary_terms, std::vector<std::string>{"x"});
  EXPECT_TRUE(saved->start_at_login);
  EXPECT_EQ(saved->input_devices, (std::vector<std::string>{"Mic A", "Mic B"}));
  EXPECT_EQ(backend_->hotkey_config().second.display_string(), new_hotkey_);
}

struct FailureCase {
  const char* name;
  std::function<void(testing::Script&, SettingsTransaction&)> arrange;
  std::vector<std::string> journal;  // "NEW" stands for the new hotkey
  std::function<std::string(SettingsTransaction&)> message;
};

TEST_F(SettingsTransaction, EachFailingStepUndoesTheDoneOnesInReverseOrder) {
  const std::string engine_refusal = "Stop the current recording before changing settings.";
  const FailureCase cases[] = {
      {"hotkey refused",
       [](testing::Script& s, SettingsTransaction&) { s.fail_hotkey_runtime = "shortcut taken"; },
       {"hotkey hold NEW"},
       [](SettingsTransaction&) { return std::string("shortcut taken"); }},
      {"hotkey refused and the file cannot be written back",
       [](testing::Script& s, SettingsTransaction& t) {
         s.fail_hotkey_runtime = "shortcut taken";
         s.during_hotkey = [&t] { t.break_file_writes(); };
       },
       {"hotkey hold NEW"},
       [](SettingsTransaction& t) {
         return "shortcut taken Rollback also failed: failed to restore config file: " +
                t.marker_message() + ".";
       }},
      {"start at login refused",
       [](testing::Script& s, SettingsTransaction&) { s.fail_autostart_set = "launchd said no"; },
       {"hotkey hold NEW", "autostart on", "hotkey hold Right Ctrl"},
       [](SettingsTransaction&) { return std::string("launchd said no"); }},
      {"engine refused",
       [&](testing::Script& s, SettingsTransaction&) { s.fail_apply = engine_refusal; },
       {"hotkey hold NEW", "autostart on", "engine apply [x]", "autostart off",
        "hotkey hold Right Ctrl"},
       [&](SettingsTransaction&) { return engine_refusal; }},
      {"engine refused and every undo fails",
       [&](testing::Script& s, SettingsTransaction& t) {
         s.fail_apply = engine_refusal;
         s.fail_autostart_restore = "A";
         s.fail_hotkey_restore = "H";
         s.during_apply = [&t] { t.break_file_writes(); };
       },
       {"hotkey hold NEW", "autostart on", "engine apply [x]", "autostart off",
        "hotkey hold Right Ctrl"},
       [&](SettingsTransaction& t) {
         return engine_refusal +
                " Rollback also failed: failed to restore auto-start: A; failed to restore "
                "hotkey runtime: H; failed to restore config file: " +
                t.marker_message() + ".";
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(script_, *this);
    auto saved = backend_->save_settings(full_update());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.message(*this));
    std::vector<std::string> want = c.journal;
    for (auto& line : want) {
      if (line == "hotkey hold NEW") line = "hotkey hold " + new_hotkey_;
    }
    EXPECT_EQ(script_.take(), want);
    bool file_broken = fs::exists(marker());
    fs::remove(marker());
    if (!file_broken) expect_nothing_changed();
    // Back to a clean script for the next case.
    script_.fail_hotkey_runtime.reset();
    script_.fail_hotkey_restore.reset();
    script_.fail_autostart_set.reset();
    script_.fail_autostart_restore.reset();
    script_.fail_apply.reset();
    script_.during_hotkey = nullptr;
    script_.during_apply = nullptr;
    script_.hotkey_calls = 0;
    script_.autostart_sets = 0;
    script_.autostart_on = false;
    ASSERT_TRUE(config::save_config(before_));
  }
}

TEST_F(SettingsTransaction, UnwritableFileEndsTheSaveBeforeAnythingElse) {
  break_file_writes();
  auto saved = backend_->save_settings(full_update());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), marker_message());
  EXPECT_TRUE(script_.take().empty());
}

TEST_F(SettingsTransaction, InputRefusalsChangeNothing) {
  struct Refusal {
    api::SettingsUpdate update;
    std::string message_start;
  };
  api::SettingsUpdate bad_hotkey;
  bad_hotkey.hotkey = "ctrl+banana";
  api::SettingsUpdate bad_endpoint;
  bad_endpoint.transcription_endpoint = "http://evil.example";
  api::SettingsUpdate ai_style;
  ai_style.prompt_mode = "formal";
  for (auto* u : {&bad_hotkey, &bad_endpoint, &ai_style}) {
    std::string text = base::read_file(home_.path() / "vorlane" / "config.toml").value_or("");
    auto saved = backend_->save_settings(*u);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(base::read_file(home_.path() / "vorlane" / "config.toml").value_or(""), text);
    EXPECT_TRUE(script_.take().empty());
  }
  EXPECT_EQ(backend_->save_settings(ai_style).error(), "Conecte-se para usar estilos com IA.");
}

TEST_F(SettingsTransaction, DictionaryOnlyReachesTheEngineAlone) {
  api::SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"Vorlane", "Brinmoor"};
  ASSERT_TRUE(backend_->save_settings(u));
  EXPECT_EQ(script_.take(), std::vector<std::string>{"engine apply [Vorlane,Brinmoor]"});
  EXPECT_EQ(config::load_config().dictionary_terms,
            (std::vector<std::string>{"Vorlane", "Brinmoor"}));
}

TEST_F(SettingsTransaction, IndicatorFlagReachesTheEngineButAnUnchangedFlagDoesNot) {
  api::SettingsUpdate indicator;
  indicator.show_dictation_indicator = false;
  ASSERT_TRUE(backend_->save_settings(indicator));
  EXPECT_EQ(script_.take(), std::vector<std::string>{"engine apply []"});
  drain();

  api::SettingsUpdate same;
  same.macos_onboarding_completed = false;  // already false
  same.start_at_login = false;
  auto saved = backend_->save_settings(same);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(script_.take().empty());
  auto event = testing::next_event(watch_);
  ASSERT_TRUE(event && event->is<api::Event::Snapshot>());
  EXPECT_EQ(event->as<api::Event::Snapshot>().snapshot, saved->snapshot);
  EXPECT_FALSE(saved->snapshot.show_dictation_indicator);
}

// A save that leaves the engine alone publishes the settings with the engine's state as it is
// then, not as it was when the save began.
TEST_F(SettingsTransaction, LocalSnapshotKeepsARecordingThatStartedDuringTheSave) {
  script_.during_autostart_set = [this] {
    ASSERT_TRUE(backend_->press_hotkey());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!backend_->engine_snapshot().is_recording && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  };
  api::SettingsUpdate u;
  u.start_at_login = true;
  auto saved = backend_->save_settings(u);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(script_.take(), (std::vector<std::string>{"autostart on", "engine press"}));
  EXPECT_TRUE(saved->snapshot.is_recording);
  EXPECT_EQ(saved->snapshot.status_text, "Gravando…");
  EXPECT_EQ(backend_->engine_snapshot(), saved->snapshot);
  std::optional<api::EngineSnapshot> last;
  while (auto e = watch_.try_recv()) {
    if (e.value->is<api::Event::Snapshot>()) last = e.value->as<api::Event::Snapshot>().snapshot;
  }
  EXPECT_EQ(last, saved->snapshot);
}

TEST_F(SettingsTransaction, ClearingTheTokenTurnsAnAiStyleIntoFast) {
  account_->connected = true;
  save_token("tok");
  api::SettingsUpdate formal;
  formal.prompt_mode = "formal";
  ASSERT_TRUE(backend_->save_settings(formal));
  (void)script_.take();

  api::SettingsUpdate clear;
  clear.api_token = "  ";
  auto saved = backend_->save_settings(clear);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->snapshot.prompt_mode, "fast");
  EXPECT_FALSE(saved->snapshot.has_api_token);
  EXPECT_EQ(config::load_config().prompt_mode, config::PromptMode::Fast);
}

TEST_F(SettingsTransaction, NewTokenWithAiStyleAsksTheAccountAfresh) {
  account_->connected = true;
  int calls = account_->calls;
  api::SettingsUpdate u;
  u.api_token = " fresh ";
  u.prompt_mode = "translate_fr";
  auto saved = backend_->save_settings(u);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(account_->calls, calls + 1);
  EXPECT_EQ(saved->snapshot.prompt_mode, "translate_fr");
  auto file = config::load_config();
  EXPECT_EQ(file.api_token, "fresh");
  EXPECT_EQ(file.last_translate_mode, config::PromptMode::TranslateFr);
}

TEST_F(SettingsTransaction, BlankMicrophoneNameIsTheDefaultAndRefreshesTheDevices) {
  api::SettingsUpdate named;
  named.mic_device = std::optional<std::string>("  Mic B ");
  ASSERT_TRUE(backend_->save_settings(named));
  EXPECT_EQ(config::load_config().mic_device, "Mic B");
  int listings = device_listings_;
  api::SettingsUpdate blank;
  blank.mic_device = std::optional<std::string>("   ");
  auto saved = backend_->save_settings(blank);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->snapshot.mic_device, std::nullopt);
  EXPECT_EQ(device_listings_, listings + 1);
  (void)backend_->settings_state();  // from the cache
  EXPECT_EQ(device_listings_, listings + 1);
  (void)backend_->refresh_settings_state();
  EXPECT_EQ(device_listings_, listings + 2);
}

TEST_F(SettingsTransaction, UnreadableStartAtLoginIsLoggedAndTakenAsOff) {
  script_.fail_autostart_read = "no agent folder";
  auto state = backend_->settings_state();
  EXPECT_FALSE(state.start_at_login);
  EXPECT_TRUE(
      logged("[vorlane] Failed to read auto-start state on settings load: no agent folder"));
  api::SettingsUpdate u;
  u.start_at_login = true;
  auto saved = backend_->save_settings(u);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(logged("[vorlane] Failed to read auto-start state before save: no agent folder"));
  EXPECT_TRUE(saved->start_at_login);  // the requested state
}

TEST_F(SettingsTransaction, TwoSavesAtOnceRunOneAfterTheOther) {
  api::SettingsUpdate a;
  a.dictionary_terms = std::vector<std::string>{"a"};
  api::SettingsUpdate b;
  b.show_dictation_indicator = false;
  std::thread other([&] { ASSERT_TRUE(backend_->save_settings(a)); });
  ASSERT_TRUE(backend_->save_settings(b));
  other.join();
  auto snapshot = backend_->engine_snapshot();
  // Whichever ran second saw the first one's result: both changes hold.
  EXPECT_EQ(snapshot.dictionary_terms, std::vector<std::string>{"a"});
  EXPECT_FALSE(snapshot.show_dictation_indicator);
  auto file = config::load_config();
  EXPECT_EQ(file.dictionary_terms, std::vector<std::string>{"a"});
  EXPECT_FALSE(file.show_dictation_indicator);
}

}  // namespace
}  // namespace vorlane::live
