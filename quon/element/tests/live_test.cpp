// Live values: the stamp protocol of bound reads, ramps per window, wake rules, encoding, and
// writers on many threads against a reader that must never see lanes of two writes mixed.
#include "quon/element/live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace quon::element::live {
namespace {

using Kind = ReadResult::Kind;

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Counter {
  std::atomic<int> calls{0};
  std::shared_ptr<Wake> wake = Wake::make([this] { ++calls; });
};

Bound bound_to(std::shared_ptr<Source> s) {
  Bound b;
  b.source = std::move(s);
  return b;
}

TEST(LiveValue, EncodeCleansLanes) {
  struct Case {
    Lanes in;
    std::optional<Lanes> out;
  };
  const Case cases[] = {
      {{kNaN, 0, 0, 0}, std::nullopt},
      {{1, 2, 3, kNaN}, std::nullopt},
      {{-0.0f, kInf, 1, 2}, Lanes{0, kMax, 1, 2}},
      {{-kInf, -1.5f, 0, 7}, Lanes{-kMax, -1.5f, 0, 7}},
  };
  for (const Case& c : cases) {
    const std::optional<Lanes> got = LiveValue<Lanes>::encode(c.in);
    ASSERT_EQ(got.has_value(), c.out.has_value());
    if (got) {
      EXPECT_TRUE(same_bits(*got, *c.out));  // also: no negative zero left
    }
  }
}

TEST(LiveBound, FirstReadJumpsWhateverTheKind) {
  for (uint64_t kind : {0u, 1u, 2u, 3u}) {
    auto s = std::make_shared<Source>();
    s->value.exchange({1, 2, 3, 4});
    s->bump_seq(kind);
    Bound b = bound_to(s);
    const ReadResult r = b.read(nullptr, 1.0);
    EXPECT_EQ(r.kind, Kind::Jump) << kind;
    EXPECT_TRUE(same_bits(r.first, {1, 2, 3, 4}));
    EXPECT_EQ(b.read(nullptr, 2.0).kind, Kind::Unchanged);
  }
}

TEST(LiveBound, LaterReadsFollowTheChangeKind) {
  auto s = std::make_shared<Source>();
  Bound b = bound_to(s);
  b.read(nullptr, 0.0);

  s->value.exchange({1, 0, 0, 0});
  ReadResult r = b.read(nullptr, 2.5);  // kind 0, same stamp, new value
  EXPECT_EQ(r.kind, Kind::Animate);
  EXPECT_EQ(r.time, 2.5);
  EXPECT_TRUE(same_bits(r.first, {1, 0, 0, 0}));
  EXPECT_TRUE(same_bits(r.second, {1, 0, 0, 0}));

  s->value.exchange({2, 0, 0, 0});
  s->bump_seq(Source::kJump);
  EXPECT_EQ(b.read(nullptr, 3.0).kind, Kind::Jump);

  s->anim_from.exchange({9, 9, 9, 9});
  s->anim_start_ns = 250'000'000;
  s->value.exchange({3, 0, 0, 0});
  s->bump_seq(3);
  r = b.read(nullptr, 4.0);
  EXPECT_EQ(r.kind, Kind::AnimateFrom);
  EXPECT_DOUBLE_EQ(r.time, 0.25);
  EXPECT_TRUE(same_bits(r.first, {9, 9, 9, 9}));
  EXPECT_TRUE(same_bits(r.second, {3, 0, 0, 0}));

  // The same value under a new stamp is news; a bitwise-different zero is too.
  s->bump_seq(Source::kJump);
  EXPECT_EQ(b.read(nullptr, 5.0).kind, Kind::Jump);
  s->value.exchange({3, -0.0f, 0, 0});
  EXPECT_EQ(b.read(nullptr, 5.0).kind, Kind::Jump);
  EXPECT_EQ(b.read(nullptr, 5.0).kind, Kind::Unchanged);
}

TEST(LiveSource, BumpSeqCountsAndSetsTheKind) {
  Source s;
  s.bump_seq(2);
  EXPECT_EQ(s.seq.load(), 4u | 2u);
  s.bump_seq(1);
  EXPECT_EQ(s.seq.load(), 8u | 1u);
  s.bump_seq(0);
  EXPECT_EQ(s.seq.load(), 12u);
}

TEST(LivePublish, NotifiesOnlyForNews) {
  struct Case {
    const char* name;
    uint64_t kind;
    bool same_value;
    bool notifies, bumps;
  };
  const Case cases[] = {
      {"kind 0, unchanged", 0, true, false, false}, {"kind 0, changed", 0, false, true, false},
      {"kind 1, unchanged", 1, true, false, false}, {"kind 1, changed", 1, false, true, true},
      {"kind 2, unchanged", 2, true, true, true},   {"kind 3, changed", 3, false, true, true},
  };
  for (const Case& c : cases) {
    Counter counter;
    auto s = std::make_shared<Source>();
    s->value.exchange({1, 1, 1, 1});
    if (c.kind) s->bump_seq(c.kind);
    s->subscribe(counter.wake);
    const uint64_t before = s->seq.load();
    publish(*s, Lanes{1, 1, 1, c.same_value ? 1.0f : 2.0f});
    EXPECT_EQ(counter.calls.load(), c.notifies ? 1 : 0) << c.name;
    EXPECT_EQ(s->seq.load() != before, c.bumps) << c.name;
    if (c.bumps) {
      EXPECT_EQ(s->seq.load() & 3, 0u) << c.name;
    }
  }
  // A value that encodes to nothing is not published at all.
  Source s;
  publish(s, Lanes{kNaN, 0, 0, 0});
  EXPECT_TRUE(same_bits(s.value.load(), {0, 0, 0, 0}));
}

TEST(LiveRamp, EachWindowFadesInFromItsOwnFirstRead) {
  auto s = std::make_shared<Source>(Ramp{{0, 0, 0, 0}, 2.0});
  s->value.exchange({10, 20, 30, 40});
  Window w1 = std::make_shared<WindowToken>(), w2 = std::make_shared<WindowToken>();
  Bound a = bound_to(s), b = bound_to(s);
  EXPECT_EQ(a.attach(w1, 1.0), 1.0);
  EXPECT_EQ(a.attach(w1, 5.0), 1.0);  // the first sight stays

  ReadResult r = a.read(w1, 1.0);
  EXPECT_EQ(r.kind, Kind::Jump);
  EXPECT_TRUE(r.ramping);
  EXPECT_TRUE(same_bits(r.first, {0, 0, 0, 0}));
  r = a.read(w1, 2.0);
  EXPECT_TRUE(r.ramping);
  EXPECT_TRUE(same_bits(r.first, {5, 10, 15, 20}));

  r = b.read(w2, 2.0);  // a second window starts its own fade now
  EXPECT_TRUE(r.ramping);
  EXPECT_TRUE(same_bits(r.first, {0, 0, 0, 0}));
  r = b.read(w2, 3.5);
  EXPECT_TRUE(same_bits(r.first, {7.5f, 15, 22.5f, 30}));

  r = a.read(w1, 3.0);
  EXPECT_FALSE(r.ramping);
  EXPECT_EQ(r.kind, Kind::Jump);
  EXPECT_TRUE(same_bits(r.first, {10, 20, 30, 40}));
  EXPECT_EQ(a.read(w1, 4.0).kind, Kind::Unchanged);
}

TEST(LiveRamp, DurationOfZeroOrLessShowsTheValueAtOnce) {
  for (double duration : {0.0, -1.0, -1e9}) {
    auto s = std::make_shared<Source>(Ramp{{0, 0, 0, 0}, duration});
    s->value.exchange({1, 2, 3, 4});
    Window w = std::make_shared<WindowToken>();
    Bound b = bound_to(s);
    const ReadResult r = b.read(w, 10.0);
    EXPECT_EQ(r.kind, Kind::Jump) << duration;
    EXPECT_FALSE(r.ramping) << duration;
    EXPECT_TRUE(same_bits(r.first, {1, 2, 3, 4})) << duration;
    // Nothing new next frame: a window showing it can rest.
    const ReadResult next = b.read(w, 11.0);
    EXPECT_EQ(next.kind, Kind::Unchanged) << duration;
    EXPECT_FALSE(next.ramping) << duration;
  }
}

TEST(LiveRamp, ClosedWindowsLoseTheirAttachment) {
  auto s = std::make_shared<Source>(Ramp{{0, 0, 0, 0}, 1.0});
  Bound b = bound_to(s);
  Window w = std::make_shared<WindowToken>();
  EXPECT_EQ(b.attach(w, 1.0), 1.0);
  w.reset();
  Window reopened = std::make_shared<WindowToken>();
  EXPECT_EQ(b.attach(reopened, 7.0), 7.0);
  EXPECT_EQ(b.attach(nullptr, 9.0), 9.0);
}

TEST(LiveWake, HiddenChangesWakeOnceWhenShown) {
  Counter c;
  auto s = std::make_shared<Source>();
  s->subscribe(c.wake);
  c.wake->visible(false);
  s->notify();
  EXPECT_TRUE(c.wake->pending());
  EXPECT_EQ(c.calls.load(), 0);
  c.wake->visible(true);
  EXPECT_EQ(c.calls.load(), 1);
  c.wake->visible(true);  // already visible: no second call
  s->notify();            // still pending: quiet until the owner refreshed
  EXPECT_EQ(c.calls.load(), 1);
  c.wake->take_pending();
  s->notify();
  EXPECT_EQ(c.calls.load(), 2);
  c.wake->take_pending();
  c.wake->visible(false);
  c.wake->visible(true);  // nothing pending: no call
  EXPECT_EQ(c.calls.load(), 2);
}

TEST(LiveSubscription, ResubscribingReactivatesAndDeadWakesAreSkipped) {
  auto s = std::make_shared<Source>();
  s->tag = 77;
  Counter a;
  auto sub = s->subscribe(a.wake);
  EXPECT_EQ(sub->tag, 77u);
  sub->active = false;
  s->notify();
  EXPECT_EQ(a.calls.load(), 0);
  auto again = s->subscribe(a.wake);
  EXPECT_EQ(again, sub);
  EXPECT_TRUE(again->active.load());
  s->notify();
  EXPECT_EQ(a.calls.load(), 1);

  auto gone = std::make_unique<Counter>();
  s->subscribe(gone->wake);
  gone.reset();
  a.wake->take_pending();
  s->notify();
  EXPECT_EQ(a.calls.load(), 2);
}

TEST(LiveText, ReadsOnlyWhenTheStampMoves) {
  LiveText t = LiveText::make("hello");
  LiveText::Cache cache;
  auto first = t.read(cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->text, "hello");
  EXPECT_EQ(first->len, 5u);
  EXPECT_FALSE(t.read(cache));
  Counter c;
  t.stamp_source->subscribe(c.wake);
  t.set("hello, world");
  EXPECT_EQ(c.calls.load(), 1);
  auto second = t.read(cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->text, "hello, world");
  EXPECT_EQ(*first->text, "hello");  // the old text stays valid for its holder
}

// Each write puts one number in all four lanes; a read with two different lanes is torn.
TEST(LiveThreads, ReadsNeverMixLanesOfTwoWrites) {
  auto s = std::make_shared<Source>();
  Counter c;
  s->subscribe(c.wake);
  constexpr int kWriters = 4, kWrites = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};

  std::thread reader([&] {
    Bound b = bound_to(s);
    do {
      const ReadResult r = b.read(nullptr, 0.0);
      if (r.kind != Kind::Unchanged &&
          !(r.first[0] == r.first[1] && r.first[1] == r.first[2] && r.first[2] == r.first[3]))
        ++torn;
      const Lanes v = s->value.load();
      if (!(v[0] == v[1] && v[1] == v[2] && v[2] == v[3])) ++torn;
      ++reads;
      c.wake->take_pending();
    } while (!done.load(std::memory_order_acquire));
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // The writes start once the reader runs, so that they overlap its reads even when the
      // machine is busy.
      while (reads.load() == 0)
        std::this_thread::yield();
      for (int i = 1; i <= kWrites; ++i) {
        const float x = float(w * kWrites + i);
        publish(*s, Lanes{x, x, x, x});
        if (i % 64 == 0) s->bump_seq(uint64_t(i / 64) & 3);
        if (i % 512 == 0) s->subscribe(c.wake);
      }
    });
  }
  for (auto& t : writers)
    t.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  const Lanes last = s->value.load();
  EXPECT_TRUE(last[0] == last[3]);
}

TEST(LiveThreads, SubscribersAddedWhileNotifyingAreAllReached) {
  auto s = std::make_shared<Source>();
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::unique_ptr<Counter>> counters(kThreads * kEach);
  for (auto& c : counters)
    c = std::make_unique<Counter>();
  std::atomic<bool> done{false};
  std::thread notifier([&] {
    while (!done.load())
      s->notify();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        s->subscribe(counters[t * kEach + i]->wake);
    });
  for (auto& t : threads)
    t.join();
  done = true;
  notifier.join();
  for (auto& c : counters)
    c->wake->take_pending();
  s->notify();
  for (auto& c : counters)
    EXPECT_TRUE(c->wake->pending());
}

TEST(LiveThreads, TextWritersAndAReader) {
  LiveText t = LiveText::make("");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    LiveText::Cache cache;
    while (!done.load()) {
      if (auto got = t.read(cache)) {
        EXPECT_EQ(got->text->size(), got->len);
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i)
        t.set(std::string(size_t(w * 7 + i % 13), 'a'));
    });
  for (auto& th : writers)
    th.join();
  done = true;
  reader.join();
  LiveText::Cache fresh;
  EXPECT_TRUE(t.read(fresh));
}

}  // namespace
}  // namespace quon::element::live
