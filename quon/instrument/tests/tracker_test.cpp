#include "quon/instrument/tracker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "quon/instrument/budget.h"
#include "quon/instrument/export.h"

namespace quon::instrument {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A stepped clock and CPU clock, a run queue to set, samples to hand over and the roll-ups
// that left.
struct SteppedHooks final : Hooks {
  Instant t = Instant{} + std::chrono::hours(1);
  double cpu = 0;
  bool queue_full = false;
  std::optional<std::vector<watchdog::StoredSample>> samples;
  std::vector<Rollups> sent;

  Instant now() override { return t; }
  double thread_cpu_ms() override { return cpu; }
  bool saturated() override { return queue_full; }
  void frame_start() override {}
  std::optional<std::vector<watchdog::StoredSample>> view_built() override {
    return std::exchange(samples, std::nullopt);
  }
  void enqueue(Rollups r) override { sent.push_back(std::move(r)); }
};

nanoseconds ms(double v) {
  return nanoseconds(int64_t(std::llround(v * 1e6)));
}

// `n` samples of a thread busy in `name`, 4 ms apart, `cpu_per` ms of CPU each, the first
// `waiting` of them finding it waiting.
std::vector<watchdog::StoredSample> busy_in(const std::string& name, uint32_t n, double cpu_per,
                                            uint32_t waiting = 0) {
  std::vector<watchdog::StoredSample> out;
  for (uint32_t i = 0; i < n; ++i) {
    watchdog::StoredSample s;
    s.frames = {{"libc_spin (libc)", false}, {name, true}, {"main", true}};
    s.cpu_us = uint64_t(std::llround(i * cpu_per * 1000));
    s.at_ns = 1 + uint64_t(i) * 4'000'000;
    s.not_running = i < waiting;
    out.push_back(std::move(s));
  }
  return out;
}

class TrackerTest : public ::testing::Test {
 protected:
  RouteInfo input(std::string_view control, std::string_view action, uint8_t priority) {
    return {tracker.names.route("app/page", std::nullopt), tracker.names.control(control), action,
            priority};
  }
  RouteInfo press() { return input("app/page/ok", "on_press", 3); }

  // One frame with one handled input whose event is `age` ms old at the frame's begin: the
  // view is built `work` ms after the begin, having used `cpu` ms of CPU, and presented then.
  Finished interaction(double age, double work, double cpu, RouteInfo info) {
    EXPECT_FALSE(tracker.frame_begins(true));
    const Instant begin = hooks.t;
    tracker.noted(info, begin - ms(age), begin, ms(1));
    hooks.t += ms(work);
    hooks.cpu += cpu;
    EXPECT_FALSE(tracker.built(3, 100));
    std::optional<Finished> f = tracker.finish(hooks.t, std::nullopt);
    EXPECT_TRUE(f);
    return f ? std::move(*f) : Finished{};
  }
  Finished interaction(double age, double work) { return interaction(age, work, work, press()); }

  const RollupRecord& rollup(const RouteInfo& info) {
    return tracker.rollups().at(signature(info.route, info.control, info.action));
  }

  SteppedHooks hooks;
  Tracker tracker{hooks};
};

TEST_F(TrackerTest, SlowOnlyByLatencyIsQueuedAndReported) {
  const Finished f = interaction(30, 5);
  EXPECT_TRUE(f.slow);
  EXPECT_TRUE(f.report);
  EXPECT_EQ(f.record.cause, SlowCause::Queued);
  EXPECT_EQ(f.record.last - f.record.input_at, milliseconds(35));
  EXPECT_EQ(rollup(press()).slow, 1u);
  EXPECT_TRUE(tracker.breached(press()));

  const Finished fast = interaction(1, 5);
  EXPECT_FALSE(fast.slow);
  EXPECT_FALSE(fast.report);
  EXPECT_EQ(rollup(press()).count, 2u);
}

TEST_F(TrackerTest, TheEleventhSlowInteractionWithinASecondIsCountedButNotReported) {
  std::vector<bool> reported;
  for (int i = 0; i < 11; ++i)
    reported.push_back(interaction(0, 40).report);
  EXPECT_EQ(reported,
            std::vector<bool>({true, true, true, true, true, true, true, true, true, true, false}));
  EXPECT_EQ(rollup(press()).count, 11u);
  EXPECT_EQ(rollup(press()).slow, 11u);
  // A whole second after the window's first report, reports start again.
  hooks.t += milliseconds(1000) - milliseconds(11 * 40) + milliseconds(40);
  EXPECT_TRUE(interaction(0, 40).report);
}

TEST_F(TrackerTest, LatenciesFallInBucketsOfFifteenPercentSteps) {
  // Bucket k holds latencies up to 0.1 × 1.15^k ms: 1.15 = e^0.13976194237515863.
  const std::pair<double, size_t> cases[] = {
      {0, 0}, {0.1, 0}, {0.115, 1}, {0.1151, 2}, {3, 25}, {600, 63}, {5000, 63}, {1e12, 63},
  };
  for (const auto& [latency, k] : cases)
    EXPECT_EQ(bucket(latency), k) << latency;

  // Through the tracker: presented latencies of 0.1 and 0.115 ms.
  for (const double latency : {0.1, 0.115}) {
    SteppedHooks h;
    Tracker t(h);
    t.frame_begins(true);
    const RouteInfo info{t.names.route("a", std::nullopt), t.names.control("b"), "on_press", 3};
    t.noted(info, std::nullopt, h.t, nanoseconds(0));
    t.built(0, 1);
    ASSERT_TRUE(t.finish(h.t + ms(latency), std::nullopt));
    const RollupRecord& r = t.rollups().begin()->second;
    EXPECT_EQ(r.histogram[bucket(latency)], 1u) << latency;
  }
}

TEST_F(TrackerTest, OneInteractionsPercentilesAreItsBucketBoundLimitedByItsLatency) {
  struct Case {
    double work;
    double p;  // min(0.1 × 1.15^k, latency) for the latency's bucket k
  };
  const Case cases[] = {
      {3, 3},                            // bucket 25 reaches 3.29 ms
      {600, 600},                        // bucket 63 (666.8 ms) limited by max_ms
      {5000, 0.1 * std::pow(1.15, 63)},  // beyond the last bucket
  };
  for (const Case& c : cases) {
    SteppedHooks h;
    Tracker t(h);
    t.frame_begins(true);
    const RouteInfo info{t.names.route("a", std::nullopt), t.names.control("b"), "on_press", 3};
    t.noted(info, std::nullopt, h.t, nanoseconds(0));
    h.t += ms(c.work);
    t.built(0, 1);
    ASSERT_TRUE(t.finish(h.t, std::nullopt));
    const RollupRecord& r = t.rollups().begin()->second;
    EXPECT_DOUBLE_EQ(r.max_ms, c.work);
    EXPECT_NEAR(export_::percentile(r, 0.5), c.p, 1e-9) << c.work;
    EXPECT_EQ(export_::percentile(r, 0.5), export_::percentile(r, 0.98)) << c.work;
  }
}

TEST_F(TrackerTest, InputsOfOneFrameTakeTheHigherPrioritysIdentityAndTheEarliestTime) {
  struct Case {
    const char* what;
    uint8_t first_priority, second_priority;
    std::string_view want_action;
  };
  const Case cases[] = {
      {"the press outranks the hover", 1, 3, "on_press"},
      {"equal priorities keep the first", 3, 3, "on_hover"},
      {"a lower one later changes nothing", 3, 1, "on_hover"},
  };
  for (const Case& c : cases) {
    SteppedHooks h;
    Tracker t(h);
    t.frame_begins(true);
    const Instant begin = h.t;
    const RouteInfo hover{t.names.route("a", std::nullopt), t.names.control("a/row"), "on_hover",
                          c.first_priority};
    const RouteInfo press{t.names.route("a", std::nullopt), t.names.control("a/ok"), "on_press",
                          c.second_priority};
    t.noted(hover, begin - milliseconds(2), begin, milliseconds(1));
    t.noted(press, begin - milliseconds(1), begin + milliseconds(1), milliseconds(2));
    h.t += milliseconds(5);
    t.built(0, 1);
    const std::optional<Finished> f = t.finish(h.t, std::nullopt);
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(f->record.action, c.want_action) << c.what;
    EXPECT_EQ(*f->record.control.text, c.want_action == "on_press" ? "a/ok" : "a/row") << c.what;
    EXPECT_EQ(f->record.input_at, begin - milliseconds(2)) << c.what;
    EXPECT_DOUBLE_EQ(f->record.handler_ms, 3) << c.what;
    EXPECT_EQ(t.rollups().size(), 1u) << c.what;
  }
}

TEST_F(TrackerTest, ASlowFrameOutsideAnInteractionIsRecordedOnlyWhenSampled) {
  tracker.frame_begins(false);
  hooks.t += milliseconds(40);
  EXPECT_FALSE(tracker.built(0, 500)) << "no samples";

  tracker.frame_begins(false);
  const Instant begin = hooks.t;
  tracker.committed(16);
  hooks.t += milliseconds(40);
  hooks.samples = busy_in("app::layout_everything()", 7, 4);
  const std::optional<FrameRecord> r = tracker.built(0, 500);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->begin, begin);
  EXPECT_EQ(r->end, hooks.t);
  EXPECT_EQ(r->nodes, 500u);
  EXPECT_EQ(r->commit_why, 16);
  EXPECT_EQ(r->cause, SlowCause::Cpu);
  ASSERT_TRUE(r->samples);
  EXPECT_EQ(r->samples->hot.at(0),
            (std::pair<std::string, uint32_t>{"app::layout_everything()", 7}));
  EXPECT_FALSE(tracker.built(0, 500)) << "a second build in the same frame";

  tracker.frame_begins(false);
  hooks.t += milliseconds(10);
  hooks.samples = busy_in("app::layout_everything()", 1, 4);
  EXPECT_FALSE(tracker.built(0, 500)) << "sampled but not over the threshold";
}

TEST_F(TrackerTest, ASlowInteractionsCauseFollowsItsCpuShareSamplesAndTheRunQueue) {
  struct Case {
    const char* what;
    double cpu;  // of 40 ms of work
    uint32_t samples, waiting;
    bool queue_full;
    SlowCause want;
  };
  const Case cases[] = {
      {"busy, unsampled", 30, 0, 0, false, SlowCause::Cpu},
      {"idle, unsampled", 5, 0, 0, false, SlowCause::Blocked},
      {"idle, unsampled, queue full", 5, 0, 0, true, SlowCause::SchedulerWait},
      {"busy, sampled", 30, 7, 1, false, SlowCause::Cpu},
      {"mostly waiting", 30, 7, 4, false, SlowCause::Blocked},
      {"idle, sampled often", 5, 7, 0, false, SlowCause::SchedulerWait},
      {"idle, sampled once", 5, 1, 0, false, SlowCause::Blocked},
  };
  for (const Case& c : cases) {
    SteppedHooks h;
    h.queue_full = c.queue_full;
    Tracker t(h);
    t.frame_begins(true);
    const RouteInfo info{t.names.route("a", std::nullopt), t.names.control("b"), "on_press", 3};
    t.noted(info, std::nullopt, h.t, nanoseconds(0));
    h.t += milliseconds(40);
    h.cpu += c.cpu;
    if (c.samples) h.samples = busy_in("f", c.samples, 1, c.waiting);
    t.built(0, 1);
    const std::optional<Finished> f = t.finish(h.t, std::nullopt);
    ASSERT_TRUE(f && f->slow) << c.what;
    EXPECT_EQ(f->record.cause, c.want) << c.what;
    EXPECT_DOUBLE_EQ(f->record.cpu_ms.value_or(-1), c.cpu) << c.what;
    const RollupRecord& r = t.rollups().begin()->second;
    EXPECT_EQ(r.scheduler_wait, c.want == SlowCause::SchedulerWait ? 1u : 0u) << c.what;
    EXPECT_EQ(t.breached(info), c.want != SlowCause::SchedulerWait) << c.what;
  }
}

TEST_F(TrackerTest, ABuiltInteractionEndsAtTheNextFrameOrIsDroppedByANewInput) {
  // Not presented: the next frame finishes it at its build instant.
  tracker.frame_begins(true);
  tracker.noted(press(), std::nullopt, hooks.t, ms(1));
  hooks.t += milliseconds(4);
  tracker.built(0, 1);
  const Instant built_at = hooks.t;
  hooks.t += milliseconds(30);
  const std::optional<Finished> f = tracker.frame_begins(false);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->record.end, built_at);
  EXPECT_FALSE(f->slow);
  EXPECT_EQ(rollup(press()).count, 1u);

  // Built, then replaced by an input of the same frame before any present: only the second
  // counts.
  tracker.frame_begins(true);
  tracker.noted(press(), std::nullopt, hooks.t, ms(1));
  tracker.built(0, 1);
  const RouteInfo key = input("app/page/field", "key_edit", 3);
  tracker.noted(key, std::nullopt, hooks.t, ms(1));
  EXPECT_FALSE(tracker.finish(hooks.t, std::nullopt)) << "collecting input, not built";
  tracker.built(0, 1);
  ASSERT_TRUE(tracker.finish(hooks.t, std::nullopt));
  EXPECT_EQ(rollup(press()).count, 1u);
  EXPECT_EQ(rollup(key).count, 1u);
}

TEST_F(TrackerTest, ThePhasesCapturedWhileOpenAndTheLaterPresentEndTheRecord) {
  tracker.frame_begins(true);
  tracker.noted(press(), std::nullopt, hooks.t, ms(1));
  EXPECT_TRUE(phases_slot().capturing);
  add(kLayout, 2.5);
  tracker.committed(2);
  tracker.committed(16);
  hooks.t += milliseconds(3);
  tracker.built(7, 1);
  EXPECT_FALSE(phases_slot().capturing);
  add(kLayout, 100);  // after the build: not this interaction's
  const Instant presented = hooks.t + milliseconds(2), later = hooks.t + milliseconds(9);
  const std::optional<Finished> f = tracker.finish(presented, later);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->record.phases[kLayout], 2.5);
  EXPECT_EQ(f->record.commits, 2u);
  EXPECT_EQ(f->record.commit_why, 18);
  EXPECT_EQ(f->record.shaped, 7u);
  EXPECT_EQ(f->record.end, presented);
  EXPECT_EQ(f->record.last, later);
}

TEST_F(TrackerTest, TheRollUpLeavesAfterSixtyWholeSecondsWhenForcedAndOnDrop) {
  interaction(0, 1);
  hooks.t += std::chrono::seconds(59);
  tracker.roll(false);
  EXPECT_TRUE(hooks.sent.empty());
  hooks.t += std::chrono::seconds(1);
  tracker.roll(false);
  ASSERT_EQ(hooks.sent.size(), 1u);
  EXPECT_EQ(hooks.sent[0].records.size(), 1u);
  EXPECT_EQ(hooks.sent[0].end, hooks.t);
  EXPECT_TRUE(tracker.rollups().empty());

  tracker.roll(true);
  EXPECT_EQ(hooks.sent.size(), 1u) << "nothing to send";
  const Finished f = interaction(0, 1);
  tracker.roll(true);
  ASSERT_EQ(hooks.sent.size(), 2u);
  EXPECT_EQ(hooks.sent[1].start, f.record.input_at);

  SteppedHooks h;
  {
    Tracker t(h);
    t.frame_begins(true);
    t.noted(input("x", "on_press", 3), std::nullopt, h.t, ms(1));
    t.built(0, 1);
    t.finish(h.t, std::nullopt);
  }
  EXPECT_EQ(h.sent.size(), 1u) << "dropping the tracker rolls";
}

TEST(SampleSummary, TalliesTopOwnFramesStablyAndTakesTheCpuRatio) {
  std::vector<watchdog::StoredSample> samples = busy_in("b", 4, 2, 1);
  // Two samples in "a" first, so that "a" and "b" tie at two each after these changes.
  samples[0].frames = {{"a", true}, {"a_caller", true}};
  samples[1].frames = {{"std::sort", false}, {"a", true}};
  samples.push_back(samples.back());
  samples.back().frames = {};  // a sample that caught no frames
  samples.back().at_ns = samples[3].at_ns + 4'000'000;
  const std::optional<SampleSummary> s = summarise(samples);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->samples, 5u);
  EXPECT_EQ(s->waiting, 1u);
  EXPECT_EQ(s->hot, (std::vector<std::pair<std::string, uint32_t>>{{"a", 2}, {"b", 2}}));
  EXPECT_EQ(s->stack, (std::vector<std::string>{"a", "a_caller"}));
  // 6 ms of CPU (the last sample repeats the fourth's) over 16 ms.
  ASSERT_TRUE(s->cpu_ratio);
  EXPECT_DOUBLE_EQ(*s->cpu_ratio, 6000.0 / 16000.0);

  EXPECT_FALSE(summarise({}));
  const std::optional<SampleSummary> one = summarise(busy_in("b", 1, 2));
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->cpu_ratio) << "one sample has no span";
  std::vector<watchdog::StoredSample> close = busy_in("b", 2, 2);
  close[1].at_ns = close[0].at_ns + 999;
  EXPECT_FALSE(summarise(close)->cpu_ratio) << "under a microsecond apart";
}

TEST(SampleSummary, TheStackIsCutAtSixteenFrames) {
  std::vector<watchdog::StoredSample> samples = busy_in("b", 1, 1);
  samples[0].frames.assign(20, {"deep", true});
  EXPECT_EQ(summarise(samples)->stack.size(), 16u);
}

TEST(ThreadCpuClockDeathTest, AnUnreadableClockStops) {
  EXPECT_DEATH(thread_cpu_ms([](clockid_t, timespec*) {
                 errno = EINVAL;
                 return -1;
               }),
               "thread CPU clock unavailable");
  EXPECT_GE(thread_cpu_ms(&clock_gettime), 0);
}

}  // namespace
}  // namespace quon::instrument
