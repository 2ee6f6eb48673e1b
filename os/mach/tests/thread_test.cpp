// Suspending a real thread of this process: the registers of its interrupted frame, a suspended
// thread asleep rather than spinning, and many suspensions in a row.
#include "os/mach/thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace os::mach::thread_test {

// ThreadSanitizer takes the signal only at its own hooks, inside its runtime: the interrupted
// frame is then one of the runtime's.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsDeferred = true;
#else
constexpr bool kSignalsDeferred = false;
#endif

// Exported (the programs keep their dynamic symbols), so that the sampled frame can be named.
__attribute__((noinline)) void sampled_spin(const std::atomic<bool>& stop,
                                            std::atomic<uint64_t>& turns) {
  while (!stop.load(std::memory_order_relaxed))
    turns.fetch_add(1, std::memory_order_relaxed);
}

// A thread spinning in sampled_spin, with its stack's bounds.
struct Spinner {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> turns{0};
  std::atomic<bool> ready{false};
  Thread thread;
  StackBounds stack;
  std::thread runner{[this] {
    thread = thread_self();
    stack = *stack_bounds();
    ready.store(true);
    sampled_spin(stop, turns);
    // Not the runner's last act: as a tail call it would leave the spinning leaf, which keeps no
    // frame of its own, with the frame pointer of the thread's entry (none, in libstdc++).
    asm volatile("" ::: "memory");
  }};

  Spinner() {
    while (!ready.load())
      std::this_thread::yield();
  }
  ~Spinner() {
    stop.store(true);
    runner.join();
  }
  bool on_stack(uint64_t address) const {
    return address >= stack.address && address < stack.address + stack.size;
  }
  // Waits (bounded) until the thread has turned again: it runs.
  bool moves_on() const {
    const uint64_t before = turns.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (turns.load() == before)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }
};

std::string symbol_of(uint64_t pc) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || !info.dli_sname) return "?";
  return info.dli_sname;
}

TEST(ThreadSampling, TheStateIsTheInterruptedFrameOfTheSampledThread) {
  Spinner spinner;
  ASSERT_TRUE(thread_suspend(spinner.thread));
  auto state = thread_get_state(spinner.thread);
  thread_resume(spinner.thread);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_TRUE(spinner.on_stack(state->sp)) << std::hex << state->sp;
  // The sanitizer's runtime keeps no frame pointer.
  if (!kSignalsDeferred) {
    EXPECT_TRUE(spinner.on_stack(state->fp)) << std::hex << state->fp;
    EXPECT_NE(symbol_of(state->pc).find("sampled_spin"), std::string::npos) << symbol_of(state->pc);
  }
  EXPECT_TRUE(spinner.moves_on()) << "resumed";
  // Only the suspended thread has a state.
  EXPECT_FALSE(thread_get_state(spinner.thread));
}

// The suspended thread waits asleep: a thread that spun or yielded while suspended would stay
// runnable and take a core from the work the sample is meant to see.
TEST(ThreadSampling, ASuspendedThreadSleepsUntilItIsResumed) {
  Spinner spinner;
  ASSERT_TRUE(thread_suspend(spinner.thread));
  bool asleep = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!asleep && std::chrono::steady_clock::now() < deadline) {
    auto info = thread_info(spinner.thread);
    ASSERT_TRUE(info) << info.error().message();
    asleep = !info->running;
  }
  thread_resume(spinner.thread);
  EXPECT_TRUE(asleep);
  EXPECT_TRUE(spinner.moves_on());
}

// Every suspension waits for its own signal: the state is never an earlier round's.
TEST(ThreadSampling, ManySuspensionsInARowEachSeeTheThreadWhereItIs) {
  Spinner spinner;
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(thread_suspend(spinner.thread));
    const uint64_t turns = spinner.turns.load();
    auto state = thread_get_state(spinner.thread);
    // Stopped: the count stays where the suspension found it.
    const bool still = spinner.turns.load() == turns;
    thread_resume(spinner.thread);
    ASSERT_TRUE(state) << "round " << round;
    ASSERT_TRUE(still) << "round " << round << ": the thread ran while suspended";
    ASSERT_TRUE(spinner.on_stack(state->sp)) << "round " << round;
    ASSERT_TRUE(spinner.moves_on()) << "round " << round;
  }
}

}  // namespace os::mach::thread_test
