// The main-thread watchdog: "quon-watchdog" notices a frame that keeps the watched thread busy
// past a threshold and samples that thread's stack every 4 ms, so that a slow interaction's
// report can say where the time went. The watched thread pays a few atomic operations a frame.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/mach/thread.h"

namespace quon::instrument::watchdog {

inline constexpr uint32_t kThresholdUs = 12'000;  // at every frame start
inline constexpr uint32_t kHurriedUs = 4'000;
inline constexpr uint64_t kIntervalNs = 4'000'000;  // between samples of a stretch
inline constexpr uint32_t kMaxSamples = 64;         // a stretch
inline constexpr size_t kMaxAddresses = 32;
inline constexpr size_t kMaxStored = 256;

// Nanoseconds since the process-wide clock origin, plus 1 (0 means none).
uint64_t now_ns();

// One stack sample, innermost address first.
struct Sampled {
  std::array<uint64_t, kMaxAddresses> addresses{};
  size_t count = 0;
  uint64_t cpu_us = 0;
  bool not_running = false;
};

// A frame name and whether it is code of this program (not a library, not the standard one).
using Frame = std::pair<std::string, bool>;

struct StoredSample {
  uint64_t generation = 0;
  std::vector<Frame> frames;
  uint64_t cpu_us = 0;
  uint64_t at_ns = 0;  // the now_ns clock
  bool not_running = false;
};

// The stack's address range [low, high).
struct StackRange {
  uint64_t low = 0, high = 0;
};

// Fills the sample's addresses from the interrupted frame: the program counter, the link
// register when it adds a caller the frame records miss, then the frame-pointer chain within
// the stack above the stack pointer, at most 32 addresses, never 0 nor the same one twice in a
// row.
void walk(const os::mach::ThreadState& state, StackRange stack, Sampled& out);

// The name of a code address (looked up at address − 1 unless it is a sample's first, a
// return address pointing after its call) and whether it is own code.
Frame symbolise(uint64_t address, bool first);

// The deadline logic of one busy stretch.
struct Stretch {
  uint64_t generation = 0;
  bool seen = false;
  uint32_t samples = 0;
  uint64_t deadline = 0;
};
// Updates the stretch for the current busy start, generation and threshold.
void schedule(Stretch& stretch, uint64_t busy_start, uint64_t generation, uint32_t threshold_us);

// A park token: an unpark before a park makes that park return at once.
class Parker {
 public:
  void park();
  void park_for(std::chrono::nanoseconds period);
  void unpark();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool token_ = false;
};

// The watched thread: its stack and how to reach it.
struct Watched {
  os::mach::Thread thread;
  StackRange stack;
};

// What the watched thread and the watchdog share.
struct State {
  std::atomic<uint64_t> busy_start{0};  // now_ns of the busy stretch's start, 0 when idle
  std::atomic<uint64_t> generation{0};  // bumped by every tracked frame
  std::atomic<uint32_t> threshold_us{kThresholdUs};
  std::atomic<bool> parked{false};
  std::atomic<bool> samples_taken{false};
  std::optional<Watched> watched;  // set before the watchdog starts
  Parker parker;
  std::mutex samples_mutex;
  std::vector<StoredSample> samples;  // at most 256
};

// The watchdog loop's clock and waits; the process's own are now_ns and the state's parker.
class Timing {
 public:
  virtual ~Timing() = default;
  virtual uint64_t now() = 0;
  // Each wait returns false to end the loop (the process's never do).
  virtual bool park_for(uint64_t ns) = 0;
  virtual bool park() = 0;
};

// The "quon-watchdog" loop over a state.
void run(State& state, Timing& timing);

// On the watched thread: a tracked frame begins (new generation, threshold 12 ms, busy).
void frame_start(State& state, uint64_t now);
// On the watched thread: the view was built (idle again); the stored samples of the current
// generation, taken out of the list with the others discarded, when any were stored since the
// last call.
std::optional<std::vector<StoredSample>> view_built(State& state);
// Samples the watched thread when its generation and busy start are still these; none when it
// moved on, or a call failed. The thread is always resumed.
std::optional<Sampled> sample(State& state, uint64_t generation, uint64_t busy_start);
// Lowers the threshold to at most 4 ms and wakes the watchdog.
void hurry(State& state);

// The process's watchdog: started once, watching the calling thread; false when it cannot
// run (unusable stack bounds, or no thread).
bool start();
// Whether the calling thread is the one the process's watchdog watches.
bool watched();
// The process's state, for the calls above.
void frame_start();
std::optional<std::vector<StoredSample>> view_built();

}  // namespace quon::instrument::watchdog

namespace quon::instrument::watchdog::mac {

// On the watched thread: samples this frame early (threshold at most 4 ms).
void hurry();

}  // namespace quon::instrument::watchdog::mac
