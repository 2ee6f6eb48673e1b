// The mock backend's sample data and its in-memory behaviour.
#include "apps/desktop/backend/mock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "apps/desktop/backend/tests/test_support.h"
#include "base/testing/manual_clock.h"
#include "core/clock.h"

namespace vorlane::mock {
namespace {

using testing::next_event;

// Sets the process's wall clock to this time since the epoch.
void set_wall(std::chrono::milliseconds since_epoch) {
  auto manual = std::make_shared<base::testing::ManualClock>();
  manual->set_wall(clock::WallTime(since_epoch));
  clock::set_clock(manual);
}

class Mock : public ::testing::Test {
 protected:
  void TearDown() override { clock::set_clock(nullptr); }
  std::vector<std::chrono::milliseconds> pauses_;
  std::shared_ptr<MockBackend> mock_ =
      MockBackend::create({.sleep = [this](std::chrono::milliseconds d) { pauses_.push_back(d); }});
};

TEST_F(Mock, StartsWithTheSampleSettings) {
  auto s = mock_->settings_state();
  EXPECT_EQ(s.snapshot.privacy_mode, "high");
  EXPECT_EQ(s.snapshot.prompt_mode, "fast");
  EXPECT_TRUE(s.snapshot.transcription_endpoint.starts_with("https://"));
  ASSERT_EQ(s.snapshot.dictionary_terms.size(), 4u);
  EXPECT_EQ(s.snapshot.dictionary_terms[0], "Vorlane");
  EXPECT_EQ(s.snapshot.hotkey, "Right Ctrl");
  EXPECT_EQ(s.snapshot.status_text, "Pronto");
  EXPECT_FALSE(s.snapshot.has_api_token);
  EXPECT_EQ(s.input_devices,
            (std::vector<std::string>{"Microfone mock (USB)", "Microfone interno (mock)"}));
  EXPECT_FALSE(s.start_at_login);
  EXPECT_EQ(*mock_->onboarding_status(), (api::OnboardingStatus{true, true, true, true}));
}

TEST_F(Mock, HistoryIsFiveFormalSamplesCutToTheCount) {
  set_wall(std::chrono::seconds(1'000'000));
  auto all = *mock_->transcript_history(std::nullopt);
  ASSERT_EQ(all.size(), 5u);
  const uint64_t ages[] = {3600, 86400, 172800, 259200, 604800};
  const uint64_t words[] = {12, 13, 12, 14, 11};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, std::to_string(i + 1));
    EXPECT_EQ(all[i].prompt_mode, "formal");
    EXPECT_EQ(all[i].word_count, words[i]);
    EXPECT_EQ(all[i].created_at, std::to_string(1'000'000 - ages[i]));
    // The sample texts have the word counts they claim.
    size_t n = 0;
    bool in_word = false;
    for (char c : all[i].text) {
      bool space = c == ' ';
      n += !space && !in_word;
      in_word = !space;
    }
    EXPECT_EQ(n, words[i]) << all[i].text;
  }
  // A clock of its own, when given, stands in for the wall clock.
  auto fixed = MockBackend::create({.wall_seconds = [] { return uint64_t(5'000'000); }});
  EXPECT_EQ(fixed->transcript_history(1)->at(0).created_at, std::to_string(5'000'000 - 3600));
  auto two = *mock_->transcript_history(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].id, "2");
  EXPECT_TRUE(mock_->transcript_history(0)->empty());
}

TEST_F(Mock, StatsFollowFromTheSamples) {
  auto s = *mock_->history_stats();
  EXPECT_EQ(s.total_words, 62u);
  EXPECT_DOUBLE_EQ(s.total_seconds, 42.0);
  EXPECT_NEAR(s.words_per_minute, 88.571, 1e-3);
  EXPECT_NEAR(s.speed_factor, 2.214, 1e-3);
  EXPECT_NEAR(s.minutes_saved, 0.85, 1e-12);
  EXPECT_DOUBLE_EQ(s.recent_minutes, 4.0);
  EXPECT_EQ(s.weekly_words, (std::array<uint64_t, 6>{20, 40, 10, 55, 30, 45}));
}

TEST_F(Mock, SaveStoresWhatItGetsWithoutChecksAndBroadcasts) {
  auto rx = mock_->subscribe();
  api::SettingsUpdate u;
  u.prompt_mode = "formal";  // the live backend would ask for a connected account
  u.hotkey = "not a key";
  u.mic_device = std::optional<std::string>("  USB  ");
  u.start_at_login = true;
  u.macos_onboarding_completed = false;
  auto saved = *mock_->save_settings(u);
  EXPECT_EQ(saved.snapshot.prompt_mode, "formal");
  EXPECT_EQ(saved.snapshot.hotkey, "not a key");
  EXPECT_EQ(saved.snapshot.mic_device, "  USB  ");
  EXPECT_TRUE(saved.start_at_login);
  EXPECT_FALSE(mock_->onboarding_status()->completed);
  auto event = next_event(rx);
  ASSERT_TRUE(event && event->is<api::Event::Snapshot>());
  EXPECT_EQ(event->as<api::Event::Snapshot>().snapshot, saved.snapshot);

  api::SettingsUpdate blank;
  blank.mic_device = std::optional<std::string>("   ");
  EXPECT_EQ(mock_->save_settings(blank)->snapshot.mic_device, std::nullopt);
}

TEST_F(Mock, TokenDecidesTheAccount) {
  api::SettingsUpdate u;
  u.api_token = "tok";
  ASSERT_TRUE(mock_->save_settings(u));
  auto account = *mock_->account_status();
  EXPECT_TRUE(account.connected);
  EXPECT_EQ(account.name, "Dev");
  EXPECT_EQ(account.email, std::string(kMockEmail));
  u.api_token = "   ";
  EXPECT_FALSE(mock_->save_settings(u)->snapshot.has_api_token);
  EXPECT_EQ(*mock_->account_status(), api::AccountStatus::not_connected());
}

TEST_F(Mock, SimulatedDownloadSends33ProgressEventsToEverySubscriber) {
  auto a = mock_->subscribe();
  auto b = mock_->subscribe();
  EXPECT_FALSE(mock_->local_stt_model_ready());
  ASSERT_TRUE(mock_->prepare_local_stt_model());
  EXPECT_TRUE(mock_->local_stt_model_ready());
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(33, kSimulatedDownloadPause));
  for (api::EventReceiver* rx : {&a, &b}) {
    for (uint64_t i = 0; i <= 32; ++i) {
      auto e = next_event(*rx);
      ASSERT_TRUE(e && e->is<api::Event::ModelDownload>());
      EXPECT_EQ(e->as<api::Event::ModelDownload>().progress,
                (api::DownloadProgress{true, kSimulatedModelBytes, i * kSimulatedModelBytes / 32}));
    }
  }
}

TEST_F(Mock, PermissionsRequestGrantsBoth) {
  auto s = *mock_->request_permissions();
  EXPECT_TRUE(s.accessibility_granted && s.microphone_granted);
}

TEST(MockLevel, SyntheticWaveInFloatArithmetic) {
  for (uint64_t ms : {0ull, 1ull, 283ull, 1'700'000'000'123ull}) {
    float t = static_cast<float>(ms);
    float want = std::clamp(std::sin(t / 180.0f) * 0.3f + 0.35f, 0.0f, 1.0f);
    EXPECT_EQ(synthetic_level(ms), want);
    EXPECT_GE(synthetic_level(ms), 0.05f - 1e-6f);
    EXPECT_LE(synthetic_level(ms), 0.65f + 1e-6f);
  }
  set_wall(std::chrono::milliseconds(283));
  EXPECT_EQ(*MockBackend().mic_meter_level(), synthetic_level(283));
  clock::set_clock(nullptr);
}

}  // namespace
}  // namespace vorlane::mock
