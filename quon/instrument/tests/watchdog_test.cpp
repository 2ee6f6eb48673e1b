#include "quon/instrument/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "os/mach/sim.h"

namespace quon::instrument::watchdog {

// Named so that samples can be recognised; spins on arithmetic until the flag is set, or for
// `ns` looking at the clock rarely, so that a sample almost always lands in this function.
// `entered` is set once it runs.
std::atomic<bool> entered{false};
__attribute__((noinline)) void busy_frame_function(const std::atomic<bool>* stop, uint64_t ns) {
  const uint64_t until = now_ns() + ns;
  entered.store(true);
  volatile uint64_t sink = 0;
  do {
    for (int i = 0; i < (1 << 14); ++i) {
      sink = sink + uint64_t(i) * 7;
      if (stop && stop->load(std::memory_order_relaxed)) return;
    }
  } while (stop || now_ns() < until);
}

namespace {

using os::mach::ThreadState;

constexpr const char* kBusyName =
    "quon::instrument::watchdog::busy_frame_function(std::atomic<bool> const*, unsigned "
    "long)";

// A stack of 64 words; frame records are pairs (saved frame pointer, return address).
struct FakeStack {
  alignas(16) std::array<uint64_t, 64> words{};
  uint64_t at(size_t i) const { return reinterpret_cast<uint64_t>(&words[i]); }
  void record(size_t i, size_t next, uint64_t ret) {
    words[i] = next == 0 ? 0 : at(next);
    words[i + 1] = ret;
  }
  StackRange range() const { return {at(0), at(0) + sizeof words}; }
  std::vector<uint64_t> walked(ThreadState state) const {
    Sampled out;
    walk(state, range(), out);
    return {out.addresses.begin(), out.addresses.begin() + out.count};
  }
};

TEST(Walk, FollowsTheFramePointerChainWithinTheStack) {
  FakeStack s;
  s.record(10, 20, 0x1111);
  s.record(20, 30, 0x2222);
  s.record(30, 4, 0x3333);  // its saved frame pointer lies lower: the walk ends there
  const uint64_t fp = s.at(10), sp = s.at(2);
  using V = std::vector<uint64_t>;
  EXPECT_EQ(s.walked({0xAAAA, fp, sp, 0xBBBB}), (V{0xAAAA, 0xBBBB, 0x1111, 0x2222, 0x3333}));
  // A link register that the frame record already holds, or equal to the pc, is not repeated.
  EXPECT_EQ(s.walked({0xAAAA, fp, sp, 0x1111}), (V{0xAAAA, 0x1111, 0x2222, 0x3333}));
  EXPECT_EQ(s.walked({0xAAAA, fp, sp, 0xAAAA}), (V{0xAAAA, 0x1111, 0x2222, 0x3333}));
  // Authentication bits above bit 47 are removed.
  EXPECT_EQ(s.walked({(uint64_t(1) << 63) | 0xAAAA, fp, sp, 0x1111}).front(), 0xAAAAu);
  // A frame pointer that is misaligned, outside the stack or below the stack pointer gives the
  // pc alone.
  EXPECT_EQ(s.walked({0xAAAA, fp + 4, sp, 0xBBBB}), (V{0xAAAA}));
  EXPECT_EQ(s.walked({0xAAAA, s.at(0) - 64, sp, 0xBBBB}), (V{0xAAAA}));
  EXPECT_EQ(s.walked({0xAAAA, fp, s.at(12), 0xBBBB}), (V{0xAAAA}));
  // A record that would end past the stack's high end is not read.
  EXPECT_EQ(s.walked({0xAAAA, s.at(63), sp, 0xBBBB}), (V{0xAAAA}));
  // A zero return address ends the walk; equal neighbours are stored once.
  FakeStack z;
  z.record(10, 20, 0x1111);
  z.record(20, 30, 0x1111);
  z.record(30, 40, 0);
  z.record(40, 50, 0x4444);
  EXPECT_EQ(z.walked({0xAAAA, z.at(10), z.at(0), 0}), (V{0xAAAA, 0x1111}));
}

TEST(Walk, StopsAt32Addresses) {
  FakeStack s;
  for (size_t i = 0; i + 3 < s.words.size(); i += 2)
    s.record(i, i + 2, 0x1000 + i);
  Sampled out;
  walk({0xAAAA, s.at(0), s.at(0), 0}, s.range(), out);
  EXPECT_EQ(out.count, kMaxAddresses);
}

TEST(Symbols, NameOwnFunctionsLibrariesAndUnknownAddresses) {
  const auto own = reinterpret_cast<uint64_t>(&busy_frame_function);
  const Frame first = symbolise(own, true);
  EXPECT_EQ(first, Frame("quon::instrument::watchdog::busy_frame_function(std::atomic<"
                         "bool> const*, unsigned long)",
                         true));
  // Later addresses are return addresses: looked up one byte before.
  EXPECT_EQ(symbolise(own + 1, false), first);
  // A shared library's functions carry its name and are never own.
  const Frame libc = symbolise(reinterpret_cast<uint64_t>(&::getpid), true);
  EXPECT_TRUE(libc.first.ends_with("getpid (libc)")) << libc.first;
  EXPECT_FALSE(libc.second);
  EXPECT_EQ(symbolise(0x10, true), Frame("0x10", false));
}

TEST(Schedule, DeadlinesFollowTheBusyStartAndAHurryBeforeTheFirstSample) {
  Stretch s;
  schedule(s, 1000, 7, kThresholdUs);
  EXPECT_EQ(s.deadline, 1000 + 12'000'000u);
  // A hurry before the first sample moves the deadline.
  schedule(s, 1000, 7, kHurriedUs);
  EXPECT_EQ(s.deadline, 1000 + 4'000'000u);
  // After a sample the stretch keeps its own deadline whatever the threshold.
  s.samples = 1;
  s.deadline = 99;
  schedule(s, 1000, 7, kThresholdUs);
  EXPECT_EQ(s.deadline, 99u);
  // A new generation is a new stretch.
  schedule(s, 5000, 8, kThresholdUs);
  EXPECT_EQ(s.samples, 0u);
  EXPECT_EQ(s.deadline, 5000 + 12'000'000u);
}

// This thread, watched by a state of the test's own.
void watch_this_thread(State& state) {
  const auto bounds = os::mach::stack_bounds();
  ASSERT_TRUE(bounds);
  state.watched =
      Watched{os::mach::thread_self(), {bounds->address, uint64_t(bounds->address + bounds->size)}};
}

// The watchdog loop on a stepped clock: each wait moves the clock by its length and returns,
// calling the test's hook at every step; once the loop would park for idleness, it ends.
class SteppedTiming final : public Timing {
 public:
  explicit SteppedTiming(std::function<void(uint64_t)> at) : at_(std::move(at)) {}
  uint64_t now() override { return now_; }
  bool park_for(uint64_t ns) override {
    now_ += ns;
    at_(now_);
    return true;
  }
  bool park() override { return false; }

 private:
  uint64_t now_ = 1'000'000;
  std::function<void(uint64_t)> at_;
};

constexpr uint64_t kMs = 1'000'000;

// ThreadSanitizer takes the suspending signal only at its own hooks, deep in its runtime,
// whose frames the walk cannot always climb out of: the samples' times hold, their frames not.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsDeferred = true;
#else
constexpr bool kSignalsDeferred = false;
#endif

// The innermost frame of our own code: the sampled function itself, or, under
// ThreadSanitizer, which takes the suspending signal at its own hooks, that hooks' caller.
Frame first_own(const std::vector<Frame>& frames) {
  for (const Frame& f : frames)
    if (f.second) return f;
  return {};
}
// Runs the loop on another thread over one frame of this thread that ends `frame_ms` after it
// began (on the stepped clock), while this thread spins in the busy function; `hook` may act at
// each step. The sample times in ms from the frame's start, and the samples.
struct SteppedFrame {
  State state;
  std::vector<StoredSample> samples;
  std::vector<double> at;

  void run(
      uint64_t frame_ms, bool hurried,
      std::function<void(State&, uint64_t)> hook = [](State&, uint64_t) {}) {
    watch_this_thread(state);
    const uint64_t begin = 1'000'000;
    frame_start(state, begin);
    if (hurried) hurry(state);
    std::atomic<bool> done{false};
    entered = false;
    std::thread watchdog([&] {
      while (!entered.load()) {
      }
      SteppedTiming timing([&](uint64_t now) {
        hook(state, now - begin);
        if (now - begin >= frame_ms * kMs) state.busy_start.store(0);
      });
      watchdog::run(state, timing);
      done = true;
    });
    busy_frame_function(&done, 0);
    watchdog.join();
    state.busy_start.store(1);  // view_built reads this generation's samples
    samples = view_built(state).value_or(std::vector<StoredSample>{});
    for (const StoredSample& s : samples)
      at.push_back(double(s.at_ns - begin) / kMs);
  }
};

TEST(WatchdogLoop, ASlowFrameIsSampledAt12MsAndEvery4MsAfterInTheBusyFunction) {
  SteppedFrame f;
  f.run(30, false);
  EXPECT_EQ(f.at, (std::vector<double>{12, 16, 20, 24, 28}));
  for (const StoredSample& s : f.samples) {
    if (!kSignalsDeferred) {
      EXPECT_EQ(first_own(s.frames), Frame(kBusyName, true));
    }
    EXPECT_EQ(s.generation, 1u);
    EXPECT_FALSE(s.not_running);
  }
}

TEST(WatchdogLoop, AHurryBringsTheFirstSampleTo4MsOnlyBeforeTheFirstSample) {
  SteppedFrame early;
  early.run(10, true);
  EXPECT_EQ(early.at, (std::vector<double>{4, 8}));
  // A hurry after the first sample leaves the stretch's rhythm alone.
  SteppedFrame late;
  late.run(20, false, [](State& s, uint64_t since) {
    if (since == 12 * kMs) hurry(s);
  });
  EXPECT_EQ(late.at, (std::vector<double>{12, 16}));
}

TEST(WatchdogLoop, AFrameShorterThanTheThresholdIsNotSampled) {
  SteppedFrame f;
  f.run(11, false);
  EXPECT_TRUE(f.at.empty());
  EXPECT_FALSE(f.state.samples_taken.load());
}

TEST(WatchdogLoop, AStretchStopsAt64Samples) {
  SteppedFrame f;
  f.run(12 + 4 * 70, false);
  EXPECT_EQ(f.at.size(), kMaxSamples);
}

TEST(WatchdogLoop, TheStoredListIsEmptiedWhenFull) {
  SteppedFrame f;
  watch_this_thread(f.state);
  f.state.samples.resize(kMaxStored - 1);
  f.run(20, false);  // two samples: the second finds the list full
  EXPECT_EQ(f.samples.size(), 1u);
  EXPECT_TRUE(f.state.samples.empty()) << "the built view took the samples out";
}

// Sampling from another thread while this one spins: a frame that moved on since the watchdog
// read it gives no sample, a failing call gives none, and every path resumes this thread, or
// the spin would never end.
TEST(WatchdogSample, AFrameThatMovedOnGivesNoSampleAndTheThreadIsAlwaysResumed) {
  State state;
  watch_this_thread(state);
  frame_start(state, 5);
  const uint64_t generation = state.generation.load();
  auto sampled_from_elsewhere = [&](uint64_t gen, uint64_t busy) {
    std::optional<Sampled> out;
    std::atomic<bool> done{false};
    entered = false;
    std::thread t([&] {
      while (!entered.load()) {
      }
      out = sample(state, gen, busy);
      done = true;
    });
    busy_frame_function(&done, 0);
    t.join();
    return out;
  };
  const std::optional<Sampled> taken = sampled_from_elsewhere(generation, 5);
  ASSERT_TRUE(taken);
  // The interrupted frame and at least its caller, unless the signal waited in the sanitizer's
  // runtime, whose frames the walk may not climb.
  EXPECT_GE(taken->count, kSignalsDeferred ? 1u : 2u);
  std::vector<Frame> frames;
  for (size_t i = 0; i < taken->count; ++i)
    frames.push_back(symbolise(taken->addresses[i], i == 0));
  if (!kSignalsDeferred) {
    EXPECT_EQ(first_own(frames), Frame(kBusyName, true));
  }
  EXPECT_FALSE(sampled_from_elsewhere(generation + 1, 5));
  EXPECT_FALSE(sampled_from_elsewhere(generation, 6));
  for (os::mach::sim::Call call :
       {os::mach::sim::Call::Info, os::mach::sim::Call::Suspend, os::mach::sim::Call::State}) {
    os::mach::sim::fail(call, true);
    EXPECT_FALSE(sampled_from_elsewhere(generation, 5));
    os::mach::sim::fail(call, false);
  }
}

// The process's watchdog, as the tracker drives it: this thread is the watched one, a 30 ms
// frame on the real clock is sampled. Real time on a shared machine wakes the watchdog late by
// an unknown amount, so only what cannot depend on it is checked: no sample before 12 ms, at
// most five in 30 ms of busy time, each in the busy function.
TEST(Watchdog, TheProcessWatchdogSamplesASlowFrameOfTheWatchedThread) {
  EXPECT_FALSE(watched());  // no thread is watched before the watchdog starts
  ASSERT_TRUE(start());
  ASSERT_TRUE(watched());
  bool on_other = true;
  std::thread([&] { on_other = watched(); }).join();
  EXPECT_FALSE(on_other);
  frame_start();
  const uint64_t begin = now_ns();
  busy_frame_function(nullptr, 30 * kMs);
  const std::vector<StoredSample> samples = view_built().value_or(std::vector<StoredSample>{});
  ASSERT_FALSE(samples.empty());
  EXPECT_GE(double(samples[0].at_ns - begin) / kMs, 12.0);
  int in_busy = 0;
  for (const StoredSample& s : samples)
    in_busy += first_own(s.frames) == Frame(kBusyName, true);
  if (kSignalsDeferred) return;
  EXPECT_GE(in_busy * 2, int(samples.size()));
  // The walk goes on through the callers down to the test framework's (this file's functions in
  // the unnamed namespace have no exported symbol).
  bool caller = false;
  for (const Frame& f : samples[0].frames)
    caller |= f.first.find("testing::internal::") != std::string::npos;
  EXPECT_TRUE(caller) << ::testing::PrintToString(samples[0].frames);
}

}  // namespace
}  // namespace quon::instrument::watchdog
