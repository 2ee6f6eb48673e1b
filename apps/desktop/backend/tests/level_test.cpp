// The microphone meter and the level poller over the simulated microphone, timed by a manual
// clock: each step of the clock is one 40 ms copy or one 50 ms poll.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <future>

#include "apps/desktop/backend/live/level_poller.h"
#include "apps/desktop/backend/live/mic_meter.h"
#include "apps/desktop/backend/tests/test_support.h"
#include "base/testing/eventually.h"
#include "base/testing/manual_clock.h"
#include "os/coreaudio/sim.h"
#include "os/sim/sim.h"

namespace vorlane::live {
namespace {

namespace sa = os::coreaudio::sim;
using namespace std::chrono_literals;
using base::testing::ManualClock;

using base::testing::eventually;

class Level : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    add_mic("Desk mic", 0.5);
    add_mic("USB mic", 0.25);
    sa::set_default_input("Desk mic");
  }
  void TearDown() override {
    ticker_->run_free();
    os::sim::reset();
  }
  static void add_mic(const std::string& name, double amplitude) {
    sa::InputDevice d;
    d.name = name;
    d.sample_rate = 16000;
    d.block_frames = 160;
    d.pace = sa::Pace::manual();
    d.source = sa::Generator([amplitude](uint64_t, uint16_t) { return amplitude; });
    sa::add_input_device(d);
  }
  // Delivers one block and waits until the capture has it.
  static void feed_one(const std::string& name) {
    uint64_t before = sa::blocks_delivered(name);
    sa::feed(name, 1);
    ASSERT_TRUE(sa::wait_blocks_delivered(name, before + 1, 10s));
  }

  std::shared_ptr<ManualClock> ticker_ = std::make_shared<ManualClock>();
};

TEST_F(Level, MeterCopiesTheCaptureLevelOncePerPeriod) {
  mic_meter::Meter meter({.clock = ticker_});
  ASSERT_TRUE(meter.start("USB mic"));
  ASSERT_TRUE(ticker_->wait_for_sleepers());
  EXPECT_EQ(sa::open_streams("USB mic"), 1u);
  EXPECT_EQ(meter.level(), 0.0f);
  feed_one("USB mic");
  EXPECT_EQ(meter.level(), 0.0f);  // not copied before the period ends
  ASSERT_TRUE(ticker_->step());
  EXPECT_FLOAT_EQ(meter.level(), 0.25f);
  for (auto p : ticker_->periods())
    EXPECT_EQ(p, mic_meter::kCopyPeriod);

  meter.stop();
  EXPECT_EQ(meter.level(), 0.0f);
  ticker_->run_free();
  EXPECT_TRUE(eventually([] { return sa::open_streams("USB mic") == 0; }));
}

TEST_F(Level, SecondStartStopsTheFirstMeter) {
  mic_meter::Meter meter({.clock = ticker_});
  ASSERT_TRUE(meter.start("USB mic"));
  ticker_->run_free();
  ASSERT_TRUE(meter.start("Desk mic"));
  EXPECT_TRUE(eventually([] { return sa::open_streams("USB mic") == 0; }));
  EXPECT_EQ(sa::open_streams("Desk mic"), 1u);
  feed_one("Desk mic");
  EXPECT_TRUE(eventually([&] { return meter.level() == 0.5f; }));
  meter.stop();
  EXPECT_TRUE(eventually([] { return sa::open_streams("Desk mic") == 0; }));
}

TEST_F(Level, BlankDeviceNameMetersTheDefaultMicrophone) {
  mic_meter::Meter meter({.clock = ticker_});
  ASSERT_TRUE(meter.start("   "));
  EXPECT_EQ(sa::open_streams("Desk mic"), 1u);
  EXPECT_EQ(sa::open_streams("USB mic"), 0u);
  // The meter thread closes its capture before the simulated devices are reset.
  meter.stop();
  ticker_->run_free();
  EXPECT_TRUE(eventually([] { return sa::open_streams("Desk mic") == 0; }));
}

TEST_F(Level, DeviceThatCannotOpenIsReported) {
  sa::InputDevice broken;
  broken.name = "Broken mic";
  broken.fail_build = "stream refused";
  sa::add_input_device(broken);
  mic_meter::Meter meter({.clock = ticker_});
  auto started = meter.start("Broken mic");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("Não foi possível abrir o microfone: "))
      << started.error();
  EXPECT_NE(started.error().find("stream refused"), std::string::npos) << started.error();
  EXPECT_EQ(meter.level(), 0.0f);
}

TEST_F(Level, SlowDeviceTimesOutAndTheLateMeterStopsByItself) {
  // The device opens only once the meter has given up waiting for it.
  std::atomic<bool> opened{false};
  std::promise<void> gave_up;
  std::shared_future<void> late = gave_up.get_future().share();
  mic_meter::Meter meter({.open =
                              [&, late](const std::optional<std::string>& d, size_t limit) {
                                late.wait();
                                auto c = capture::start_capture(d, limit);
                                opened = true;
                                return c;
                              },
                          .clock = ticker_,
                          .ready_wait = 20ms});
  auto started = meter.start(std::nullopt);
  gave_up.set_value();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Tempo esgotado ao abrir o microfone.");
  ASSERT_TRUE(eventually([&] { return opened.load(); }));
  EXPECT_TRUE(eventually([] { return sa::open_streams("Desk mic") == 0; }));
  EXPECT_EQ(meter.level(), 0.0f);
}

// A meter clock whose first wait ends as a time-out when the test lets it, whatever came
// meanwhile: the stop message arrives just as a period ends.
class StopAtPeriodEnd final : public base::Clock {
 public:
  Instant now() override { return {}; }
  WallTime wall_now() override { return {}; }
  void sleep_for(std::chrono::nanoseconds) override {}
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    return base::system_clock()->spawn(std::move(name), std::move(body));
  }
  bool wait_for_stop(base::Receiver<base::StopSignal>& stop, std::chrono::nanoseconds) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    cv_.notify_all();
    if (waits_ == 1) {
      cv_.wait_for(lock, 10s, [&] { return released_; });
      return false;
    }
    lock.unlock();
    return stop.recv_timeout(10s).status != base::RecvStatus::Timeout;
  }
  bool wait_waits(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return waits_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waits_ = 0;
  bool released_ = false;
};

TEST_F(Level, StoppedMeterReadsZeroEvenWhenItsThreadCopiesOnceMore) {
  auto ticker = std::make_shared<StopAtPeriodEnd>();
  mic_meter::Meter meter({.clock = ticker});
  ASSERT_TRUE(meter.start("USB mic"));
  feed_one("USB mic");
  ASSERT_TRUE(ticker->wait_waits(1));
  meter.stop();
  ticker->release();
  ASSERT_TRUE(ticker->wait_waits(2));  // the thread has copied 0.25 once more
  EXPECT_EQ(meter.level(), 0.0f);
  EXPECT_TRUE(eventually([] { return sa::open_streams("USB mic") == 0; }));
}

TEST_F(Level, StopWithoutMeterReadsZero) {
  mic_meter::Meter meter({.clock = ticker_});
  meter.stop();
  EXPECT_EQ(meter.level(), 0.0f);
}

TEST_F(Level, PollerSendsTheSourceLevelEachPeriodWhileThereIsOne) {
  auto shared = std::make_shared<state::Shared>(api::EngineSnapshot{});
  auto rx = shared->subscribers.subscribe();
  auto cell = std::make_shared<capture::LevelCell>(std::bit_cast<uint32_t>(0.75f));
  shared->store_level_source(cell);
  engine::spawn_level_poller(shared, ticker_);
  ASSERT_TRUE(ticker_->wait_for_sleepers());
  EXPECT_FALSE(rx.try_recv());  // the first event comes after one period

  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ticker_->step());
    EXPECT_EQ(testing::next_event(rx), api::Event{api::Event::Level{0.75f}});
  }
  shared->store_level_source(nullptr);
  ASSERT_TRUE(ticker_->step());
  EXPECT_FALSE(rx.try_recv());
  for (auto p : ticker_->periods())
    EXPECT_EQ(p, engine::kLevelPeriod);
}

TEST_F(Level, PollerEndsOnceTheSharedStateIsGone) {
  auto shared = std::make_shared<state::Shared>(api::EngineSnapshot{});
  engine::spawn_level_poller(shared, ticker_);
  ASSERT_TRUE(ticker_->wait_for_sleepers());
  EXPECT_EQ(shared.use_count(), 1);  // the poller holds it only weakly
  std::weak_ptr<ManualClock> watch = ticker_;
  shared.reset();
  auto ticker = std::move(ticker_);
  ticker_ = std::make_shared<ManualClock>();  // for TearDown
  ticker->run_free();
  ticker.reset();
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace vorlane::live
