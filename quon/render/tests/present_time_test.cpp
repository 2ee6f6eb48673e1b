// Present times: drawable numbering through the layer's presented handlers, conversion from
// the media clock, trace lines completed in order, and the summary line.
#include <gtest/gtest.h>

#include "base/testing/manual_clock.h"
#include "os/metal/metal.h"
#include "os/quartzcore/quartzcore.h"
#include "quon/render/present_time.h"

namespace quon::render::present_time {
namespace {

using namespace std::chrono_literals;

struct FixedSource : Source {
  Taken records;
  void take(Taken& into) override {
    into.insert(into.end(), records.begin(), records.end());
    records.clear();
  }
};

PendingFrame frame(uint64_t sequence, bool continuous = true, bool drawable = true) {
  PendingFrame f;
  f.has_drawable = drawable;
  f.sequence = sequence;
  f.line = "{\"frame\":" + std::to_string(sequence);
  f.continuous = continuous;
  return f;
}

TEST(PresentLog, MediaTimesBecomeMonotonicInstants) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  double media = 10.010;
  Log log([&] { return media; }, clock);
  log.presented(1, 10.000);
  log.presented(2, 10.030);
  log.presented(3, 0);  // dropped unshown
  Taken taken;
  log.take(taken);
  ASSERT_EQ(taken.size(), 3u);
  const Instant t = clock->now();
  EXPECT_EQ(taken[0].second, t - 10ms);
  EXPECT_EQ(taken[1].second, t + 20ms);
  EXPECT_FALSE(taken[2].second);
  EXPECT_EQ(log.max_presented.load(), 2u);
  taken.clear();
  log.take(taken);
  EXPECT_TRUE(taken.empty());
  log.closed = true;
  log.presented(4, 11);
  EXPECT_EQ(log.record_count(), 0u);
  EXPECT_EQ(log.max_presented.load(), 4u);
}

TEST(PresentLog, TrackedDrawablesAreNumberedAndRecordedWhenShown) {
  auto devices = os::metal::copy_all_devices();
  ASSERT_FALSE(devices.empty());
  auto device = devices.front();
  auto layer = os::quartzcore::MetalLayer::create();
  layer->device = device;
  layer->drawable_size = {8, 8};
  layer->set_clock([] { return 5.0; });
  auto clock = std::make_shared<base::testing::ManualClock>();
  int wakes = 0;
  auto log = std::make_shared<Log>([] { return 5.0; }, clock, [&] { ++wakes; });
  log->wake_on_present = true;
  for (int i = 0; i < 2; ++i) {
    auto d = layer->next_drawable();
    ASSERT_TRUE(d);
    Log::track(log, *d);
    EXPECT_EQ(log->acquired(), uint64_t(i + 1));
    EXPECT_FALSE(log->acquired());
    d->present();
  }
  Taken taken;
  log->take(taken);
  ASSERT_GE(taken.size(), 1u);
  EXPECT_EQ(taken[0].first, 1u);
  EXPECT_EQ(taken[0].second, clock->now());
  EXPECT_GE(wakes, 1);
}

std::shared_ptr<os::quartzcore::MetalLayer> small_layer(double media) {
  auto layer = os::quartzcore::MetalLayer::create();
  layer->device = os::metal::copy_all_devices().front();
  layer->drawable_size = {8, 8};
  layer->set_clock([media] { return media; });
  return layer;
}

TEST(LayerHook, HookedLayersNumberTheirDrawablesAndShareOneClassPerBaseClass) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  auto first = small_layer(5.0), second = small_layer(5.0);
  auto log_a = std::make_shared<Log>([] { return 5.0; }, clock);
  auto log_b = std::make_shared<Log>([] { return 5.0; }, clock);
  auto a = LayerHook::attach(first, log_a);
  auto b = LayerHook::attach(second, log_b);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(first->object_class()->name, "QuonPresentTimed_CAMetalLayer");
  EXPECT_EQ(first->object_class(), second->object_class()) << "the hooked class is reused";
  EXPECT_TRUE(first->object_class()->is_kind_of(*os::quartzcore::MetalLayer::metal_layer_class()));

  // Each layer's drawables count in its own log, from 1; presents reach the log's records.
  for (uint64_t i = 1; i <= 2; ++i) {
    auto d = first->next_drawable();
    ASSERT_TRUE(d);
    EXPECT_EQ(log_a->acquired(), i);
    d->present();
  }
  auto unshown = second->next_drawable();
  EXPECT_EQ(log_b->acquired(), 1u);
  unshown.reset();
  Taken taken;
  log_a->take(taken);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1], (std::pair<uint64_t, std::optional<Instant>>{2, clock->now()}));
  taken.clear();
  log_b->take(taken);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(taken[0].second) << "a drawable dropped unshown has no present time";

  // Dropping the hook gives the base class back and stops the numbering; hooking again works.
  a.reset();
  EXPECT_EQ(first->object_class(), os::quartzcore::MetalLayer::metal_layer_class());
  auto d = first->next_drawable();
  ASSERT_TRUE(d);
  EXPECT_FALSE(log_a->acquired());
  d.reset();
  auto again = LayerHook::attach(first, log_a);
  ASSERT_TRUE(again);
  d = first->next_drawable();
  EXPECT_EQ(log_a->acquired(), 3u);
}

TEST(LayerHook, OnlyMetalLayersAreHooked) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  auto log = std::make_shared<Log>([] { return 0.0; }, clock);
  EXPECT_FALSE(LayerHook::attach(nullptr, log));
  EXPECT_FALSE(LayerHook::attach(std::make_shared<os::quartzcore::Layer>(), log));
  auto odd = small_layer(0);
  odd->set_class(std::make_shared<const os::quartzcore::MetalLayer::Class>(
      os::quartzcore::MetalLayer::Class{"CALayer", nullptr, {}}));
  EXPECT_FALSE(LayerHook::attach(odd, log)) << "a layer of an unexpected class";
}

TEST(Presents, LinesWaitForTheirPresentAtMostThirtyTwoFrames) {
  auto source = std::make_shared<FixedSource>();
  Presents presents(Instant{}, source);
  std::vector<std::string> lines;
  auto writer = [&](std::string_view l) { lines.emplace_back(l); };
  for (uint64_t i = 1; i <= 32; ++i)
    presents.record_summary(writer, frame(i));
  EXPECT_TRUE(lines.empty());
  presents.record_summary(writer, frame(33));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"frame\":1}\n");
  presents.flush(writer, true);
  EXPECT_EQ(lines.size(), 33u);
}

TEST(Presents, ContinuousFramesCarryTheirDifference) {
  auto source = std::make_shared<FixedSource>();
  const Instant origin{};
  Presents presents(origin, source);
  std::vector<std::string> lines;
  auto writer = [&](std::string_view l) { lines.emplace_back(l); };
  auto at = [&](double ms) {
    return origin + std::chrono::duration_cast<Instant::duration>(
                        std::chrono::duration<double, std::milli>(ms));
  };
  presents.record_summary(writer, frame(1));
  presents.record_summary(writer, frame(2));
  presents.record_summary(writer, frame(3, false));
  presents.record_summary(writer, frame(4));
  presents.record_summary(writer, frame(0, true, false));  // no drawable: written when first
  source->records = {
      {1, at(100.0)}, {2, at(116.7)}, {3, std::nullopt}, {4, at(150.25)}, {9, at(1)}};
  presents.poll();
  presents.flush(writer, false);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{\"frame\":1,\"present_ms\":100}\n");
  EXPECT_EQ(lines[1], "{\"frame\":2,\"present_ms\":116.7,\"present_dt_ms\":16.7}\n");
  EXPECT_EQ(lines[2], "{\"frame\":3,\"present_ms\":null}\n");
  EXPECT_EQ(lines[3], "{\"frame\":4,\"present_ms\":150.25}\n");
  EXPECT_EQ(lines[4], "{\"frame\":0}\n");
}

TEST(PresentTime, MillisecondsAreSignedAndRoundedToThreeDecimals) {
  const Instant o = Instant{} + 1h;
  EXPECT_EQ(ms_since(o, o + 1234567ns), 1.235);
  EXPECT_EQ(ms_since(o, o - 2500us), -2.5);
}

TEST(PresentSummary, StatisticsAndTheClosingLine) {
  auto s = stats({5, 1, 3, 2, 4});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->p50, 3);
  EXPECT_EQ(s->p95, 5);
  EXPECT_EQ(s->max, 5);
  EXPECT_FALSE(stats({}));
  EXPECT_EQ(stats({7})->p50, 7);
  Summary sum;
  sum.hz = 120;
  sum.frames = 10;
  sum.presented = 9;
  sum.skipped = 1;
  sum.lag = Stats{1.5, 2.25, 3};
  EXPECT_EQ(sum.text(),
            "present: 10 frames, 9 presented, 1 skipped at 120 Hz; interval none; 0 bunched (<2 "
            "ms), 0 missed (>12.50 ms); lag p50 1.50 p95 2.25 max 3.00 ms");
}

}  // namespace
}  // namespace quon::render::present_time
