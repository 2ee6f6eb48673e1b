// Update checks and installation over the real updater and a loopback HTTPS update server;
// the headless mock and the background checker on a stepped clock.
#include "apps/desktop/shell/updates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>

#include "apps/desktop/shell/tests/backend_double.h"
#include "apps/desktop/updater/tests/support.h"
#include "base/testing/manual_clock.h"

namespace vorlane::shell {
namespace updates_test {

namespace fs = std::filesystem;
using base::testing::ManualClock;
using ::testing::ElementsAre;
using testing::FakeBackend;
using namespace std::chrono_literals;

constexpr size_t kChunk = 32 * 1024;
constexpr size_t kChunks = 10;
constexpr auto kChunkGap = 40ms;  // the clock's step between two chunks of the download

// Every progress call the updater makes, with the clock's time, before the request filters.
class ObservedUpdates final : public Updates {
 public:
  ObservedUpdates(std::shared_ptr<const Updates> inner, std::shared_ptr<base::Clock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  Result<std::optional<UpdateInfo>> check() const override { return inner_->check(); }
  Result<void> install(const InstallProgress& progress) const override {
    return inner_->install([&](uint64_t downloaded, std::optional<uint64_t> total) {
      // The server steps the clock only once this call is recorded, so both read one time.
      progress(downloaded, total);
      std::lock_guard lock(mutex_);
      calls_.push_back({downloaded, clock_->now()});
      changed_.notify_all();
    });
  }
  // Waits until the download has received `bytes` (bounded).
  void wait_received(uint64_t bytes) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return !calls_.empty() && calls_.back().first >= bytes; });
  }
  std::vector<std::pair<uint64_t, base::Clock::Instant>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::shared_ptr<const Updates> inner_;
  std::shared_ptr<base::Clock> clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::pair<uint64_t, base::Clock::Instant>> calls_;
};

class UpdatesTest : public ::testing::Test {
 protected:
  UpdatesTest() : key_(dir_.path() / "key"), server_([this](httplib::Server& s) { routes(s); }) {
    archive_bytes_.resize(kChunk * kChunks);
    for (size_t i = 0; i < archive_bytes_.size(); ++i)
      archive_bytes_[i] = static_cast<char>((i * 7919) >> 3);
    updater::testing::write_file(dir_.path() / "release.tar.gz", archive_bytes_);
    signature_ = key_.sign(dir_.path() / "release.tar.gz");
    set_version("0.4.0");
    fs::create_directory(root_);
    fs::permissions(root_, fs::perms::owner_all);
  }

  void set_version(const std::string& version) {
    std::lock_guard lock(mutex_);
    manifest_ = R"({"version": ")" + version + R"(", "notes": "Novidades", "platforms":
        {"darwin-aarch64": {"url": ")" +
                server_.url("/releases/Vorlane.app.tar.gz") + R"(", "signature": ")" + signature_ +
                R"("}}})";
  }

  void routes(httplib::Server& s) {
    s.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    s.Get("/releases/Vorlane.app.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content_provider(archive_bytes_.size(), "application/gzip",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // One chunk at a time, each once the client has the one before, a
                                 // step later.
                                 if (offset > 0 && observed_) {
                                   observed_->wait_received(offset);
                                   clock_->advance(kChunkGap);
                                 }
                                 sink.write(archive_bytes_.data() + offset,
                                            std::min(length, kChunk));
                                 return true;
                               });
    });
  }

  updater::Settings settings() {
    updater::Settings s;
    s.manifest_urls = {server_.url("/latest.json")};
    s.public_key = key_.public_key();
    s.ca_file = updater::testing::test_certificate().cert.string();
    return s;
  }
  std::shared_ptr<HttpUpdates> http_updates() {
    return std::make_shared<HttpUpdates>(
        updater::Updater(settings()),
        [this]() -> std::expected<fs::path, std::string> { return root_; });
  }

  updater::testing::TempDir dir_;
  updater::testing::MinisignKey key_;
  std::string archive_bytes_;
  std::string signature_;
  std::mutex mutex_;
  std::string manifest_;
  std::atomic<int> requests_{0};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<ObservedUpdates> observed_;
  fs::path root_ = dir_.path() / "private-tmp";
  updater::testing::LoopbackServer server_;
};

std::vector<UpdateEvent> update_events(AppEventReceiver& events) {
  std::vector<UpdateEvent> out;
  for (auto& e : testing::drain(events))
    out.push_back(e.as<UpdateEvent>());
  return out;
}

TEST_F(UpdatesTest, InstallWithoutAFoundUpdateFailsWithoutTheNetwork) {
  auto updates = http_updates();
  EXPECT_EQ(updates->install({}).error(), kNoUpdateFound);
  EXPECT_EQ(requests_.load(), 0);

  // A check that finds nothing after one that found an update empties what install uses.
  auto found = updates->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (UpdateInfo{"0.4.0", "Novidades"}));
  set_version("0.3.5");
  auto none = updates->check();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  int before = requests_.load();

  auto [services, events] =
      Services::with_mode(std::make_shared<FakeBackend>(), nullptr, updates, false);
  updates::install(services);
  ASSERT_TRUE(services.wait_for_threads(10s));
  auto got = update_events(events);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].as<UpdateEvent::InstallFailed>().message, kNoUpdateFound);
  EXPECT_EQ(requests_.load(), before);
}

TEST_F(UpdatesTest, CheckRequestsCarryTheirManualFlagAndTheUpdatersTexts) {
  auto updates = http_updates();
  auto [services, events] =
      Services::with_mode(std::make_shared<FakeBackend>(), nullptr, updates, false);
  updates::check(services, true);
  ASSERT_TRUE(services.wait_for_threads(10s));
  auto got = update_events(events);
  ASSERT_EQ(got.size(), 1u);
  const auto& result = got[0].as<UpdateEvent::CheckResult>();
  EXPECT_TRUE(result.manual);
  ASSERT_TRUE(result.result && *result.result);
  EXPECT_EQ((*result.result)->version, "0.4.0");

  updater::Settings plain = settings();
  plain.manifest_urls = {"http://127.0.0.1:1/latest.json"};
  HttpUpdates refusing{updater::Updater(plain)};
  EXPECT_EQ(refusing.check().error(), "Endereço de atualização sem HTTPS recusado.");
}

// The whole install over a slow download: progress thinned to one report per 100 ms of the
// stepped clock, the first and the completing call always; the archive is fetched into a
// fresh folder of the private root, which is gone afterwards with an earlier run's leftover.
TEST_F(UpdatesTest, InstallReportsThinnedProgressAndCleansItsFolder) {
  fs::create_directories(root_ / "vorlane-update-stale");
  updater::testing::write_file(root_ / "vorlane-update-stale" / "old.tar.gz", "old");
  auto updates = http_updates();
  ASSERT_TRUE(updates->check());
  observed_ = std::make_shared<ObservedUpdates>(updates, clock_);

  auto [services, events] =
      Services::with_mode(std::make_shared<FakeBackend>(), nullptr, observed_, false);
  std::atomic<int> wakes{0};
  services.set_waker([&] { ++wakes; });
  updates::install(services, clock_);
  ASSERT_TRUE(services.wait_for_threads(30s));
  auto got = update_events(events);
  ASSERT_GE(got.size(), 2u);

  // Not in an application bundle, the test program cannot be replaced: the install step
  // refuses after the download and its signature check.
  EXPECT_EQ(got.back().as<UpdateEvent::InstallFailed>().message,
            "A atualização automática só funciona no app instalado (Vorlane.app).");
  got.pop_back();
  std::vector<UpdateEvent::Progress> reported;
  for (const auto& e : got)
    reported.push_back(e.as<UpdateEvent::Progress>());

  auto calls = observed_->calls();
  const uint64_t total = archive_bytes_.size();
  ASSERT_GE(calls.size(), kChunks);  // at least one call per chunk
  // The rule applied by hand to every call the updater made.
  std::vector<UpdateEvent::Progress> expected;
  auto last = calls.front().second - 1s;
  for (const auto& [downloaded, at] : calls) {
    if (at - last >= 100ms || downloaded == total) {
      expected.push_back({total, downloaded});
      last = at;
    }
  }
  EXPECT_EQ(reported, expected);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front().downloaded, calls.front().first);
  EXPECT_EQ(reported.back().downloaded, total);
  // Ten chunks 40 ms apart: reports fall at 0, 120, 240 and 360 ms (a chunk may reach the
  // callback in several pieces, and the completing one always reports), so most calls drop.
  EXPECT_LE(reported.size(), 5u);
  EXPECT_LT(reported.size(), calls.size());
  EXPECT_EQ(wakes.load(), static_cast<int>(reported.size()) + 1);
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST(MockUpdatesRun, HeadlessChecksFindNothingAndInstallReportsHalfThenAll) {
  auto mock = std::make_shared<MockUpdates>();
  auto [services, events] =
      Services::with_mode(std::make_shared<FakeBackend>(), nullptr, mock, true);
  EXPECT_FALSE(updates::start_background_checks(services).running());
  updates::check(services, true);
  updates::install(services);
  auto got = update_events(events);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(*got[0].as<UpdateEvent::CheckResult>().result, std::nullopt);
  EXPECT_EQ(got[1].as<UpdateEvent::Progress>(), (UpdateEvent::Progress{100, 50}));
  EXPECT_EQ(got[2].as<UpdateEvent::Progress>(), (UpdateEvent::Progress{100, 100}));
  EXPECT_TRUE(got[3].is<UpdateEvent::Installed>());
  EXPECT_TRUE(mock->installed());
}

TEST(BackgroundChecks, FirstAfterTwentySecondsThenEveryTwelveHoursUntilDropped) {
  auto mock = std::make_shared<MockUpdates>();
  mock->set_available(UpdateInfo{"9.0.0", "x"});
  auto [services, events] =
      Services::with_mode(std::make_shared<FakeBackend>(), nullptr, mock, false);
  std::atomic<int> wakes{0};
  services.set_waker([&] { ++wakes; });
  auto clock = std::make_shared<ManualClock>();
  {
    auto checks = updates::start_background_checks(services, clock);
    ASSERT_TRUE(checks.running());
    EXPECT_EQ(clock->next_sleep(), std::chrono::nanoseconds(20s));
    clock->advance(20s);
    auto first = testing::next_event(events);
    ASSERT_TRUE(first);
    const auto& result = first->as<UpdateEvent>().as<UpdateEvent::CheckResult>();
    EXPECT_FALSE(result.manual);
    EXPECT_EQ((*result.result)->version, "9.0.0");
    EXPECT_EQ(clock->next_sleep(), std::chrono::nanoseconds(43'200s));
    clock->advance(43'200s);
    ASSERT_TRUE(testing::next_event(events));
    EXPECT_EQ(clock->next_sleep(), std::chrono::nanoseconds(43'200s));
    // The drop below is seen after the current wait, which now ends at once (a few more
    // checks may come in between).
    clock->run_free();
  }
  EXPECT_GE(wakes.load(), 2);
}

TEST(ProgressRule, EveryHundredMillisecondsOrWhenComplete) {
  using T = std::chrono::steady_clock::time_point;
  const T t0{};
  struct Case {
    std::chrono::milliseconds since;
    uint64_t downloaded;
    std::optional<uint64_t> total;
    bool due;
  } cases[] = {
      {99ms, 10, 100, false},          {100ms, 10, 100, true},         {0ms, 100, 100, true},
      {0ms, 100, std::nullopt, false}, {250ms, 5, std::nullopt, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updates::progress_due(t0, t0 + c.since, c.downloaded, c.total), c.due)
        << c.since.count() << " " << c.downloaded;
}

}  // namespace updates_test
}  // namespace vorlane::shell
