// What the live and the mock backend agree on, run against both through api::Backend.
#include <gtest/gtest.h>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/backend/tests/live_fixture.h"
#include "core/history.h"

namespace vorlane::api {
namespace {

using namespace std::chrono_literals;

struct MockSide {
  std::shared_ptr<mock::MockBackend> backend;
  void start() { backend = mock::MockBackend::create(); }
  void stop() { backend.reset(); }
  void add_history(int) {}
  size_t history_size() const { return 5; }
};

struct LiveSide {
  std::shared_ptr<live::LiveBackend> backend;
  void stop() { backend.reset(); }
  void add_history(int n) {
    for (int i = 0; i < n; ++i)
      (void)history::append_transcript("texto", "fast", 1.0);
  }
  size_t history_size() const { return 60; }
};

template <typename Side>
class BackendContract : public testing::LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    path_.add_recorder("open");
    if constexpr (std::is_same_v<Side, LiveSide>) {
      start();
      side_.backend = backend_;
      side_.add_history(60);
    } else {
      side_.start();
    }
  }
  void TearDown() override {
    side_.stop();
    LiveFixture::TearDown();
  }
  const Backend& backend() const { return *side_.backend; }

  Side side_;
  testing::PathStandIns path_;
};

using Sides = ::testing::Types<MockSide, LiveSide>;
TYPED_TEST_SUITE(BackendContract, Sides);

TYPED_TEST(BackendContract, TwoSubscribersBothGetTheSavedSnapshot) {
  auto a = this->backend().subscribe();
  auto b = this->backend().subscribe();
  SettingsUpdate u;
  u.dictionary_terms = std::vector<std::string>{"Vorlane", "Quillmind"};
  auto saved = this->backend().save_settings(u);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->snapshot.dictionary_terms, *u.dictionary_terms);
  EXPECT_EQ(this->backend().engine_snapshot(), saved->snapshot);
  EXPECT_EQ(this->backend().settings_state().snapshot, saved->snapshot);
  for (EventReceiver* rx : {&a, &b}) {
    std::optional<Event> e;
    do {
      e = testing::next_event(*rx);
    } while (e && !e->is<Event::Snapshot>());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->as<Event::Snapshot>().snapshot, saved->snapshot);
  }
}

TYPED_TEST(BackendContract, DroppedSubscriberDoesNotDisturbTheOthers) {
  auto keep = this->backend().subscribe();
  { auto gone = this->backend().subscribe(); }
  SettingsUpdate u;
  u.show_dictation_indicator = false;
  ASSERT_TRUE(this->backend().save_settings(u));
  std::optional<Event> e;
  do {
    e = testing::next_event(keep);
  } while (e && !e->is<Event::Snapshot>());
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->as<Event::Snapshot>().snapshot.show_dictation_indicator);
}

TYPED_TEST(BackendContract, HistoryDefaultsToFiftyAndZeroGivesNone) {
  auto all = this->backend().transcript_history(std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), std::min<size_t>(50, this->side_.history_size()));
  EXPECT_TRUE(this->backend().transcript_history(0)->empty());
  auto two = this->backend().transcript_history(2);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_GE(std::stoull(two->at(0).created_at), std::stoull(two->at(1).created_at));
  EXPECT_TRUE(this->backend().history_stats());
}

TYPED_TEST(BackendContract, OnboardingIsSupportedAndTheMeterStaysInRange) {
  EXPECT_TRUE(this->backend().onboarding_status()->supported);
  EXPECT_TRUE(this->backend().stop_mic_meter());
  auto level = this->backend().mic_meter_level();
  ASSERT_TRUE(level);
  EXPECT_GE(*level, 0.0f);
  EXPECT_LE(*level, 1.0f);
  this->backend().set_hotkeys_paused(true);
  this->backend().set_hotkeys_paused(false);
}

TYPED_TEST(BackendContract, BlankTokenMeansSignedOut) {
  SettingsUpdate u;
  u.api_token = "   ";
  auto saved = this->backend().save_settings(u);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->snapshot.has_api_token);
  EXPECT_EQ(*this->backend().account_status(), AccountStatus::not_connected());
}

TYPED_TEST(BackendContract, BlankMicrophoneNameMeansTheDefault) {
  SettingsUpdate u;
  u.mic_device = std::optional<std::string>("  ");
  EXPECT_EQ(this->backend().save_settings(u)->snapshot.mic_device, std::nullopt);
  u.mic_device = std::optional<std::string>();
  EXPECT_EQ(this->backend().save_settings(u)->snapshot.mic_device, std::nullopt);
}

TYPED_TEST(BackendContract, AllowedLinkOpens) {
  EXPECT_TRUE(this->backend().open_external_url("https://vorlane.com/ajuda"));
}

TYPED_TEST(BackendContract, ReceiverSeesTheBackendGo) {
  auto rx = this->backend().subscribe();
  this->side_.stop();
  if constexpr (std::is_same_v<TypeParam, LiveSide>) this->stop();
  auto deadline = std::chrono::steady_clock::now() + 10s;
  base::RecvStatus status = base::RecvStatus::Timeout;
  while (status != base::RecvStatus::Closed && std::chrono::steady_clock::now() < deadline) {
    status = rx.recv_timeout(100ms).status;
  }
  EXPECT_EQ(status, base::RecvStatus::Closed);
}

}  // namespace
}  // namespace vorlane::api
