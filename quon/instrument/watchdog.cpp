// The watchdog's shared state, its thread, sampling, the frame walk and symbols.
#include "quon/instrument/watchdog.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/no_destructor.h"
#include "base/thread.h"

namespace quon::instrument::watchdog {

namespace {

constexpr uint64_t kIdleParkNs = 1'000'000'000;
constexpr uint64_t kTimedParkNs = 8'000'000;
constexpr uint64_t kAddressMask = (uint64_t(1) << 47) - 1;

// The process's own clock and waits.
class SystemTiming final : public Timing {
 public:
  explicit SystemTiming(Parker& parker) : parker_(parker) {}
  uint64_t now() override { return now_ns(); }
  bool park_for(uint64_t ns) override {
    parker_.park_for(std::chrono::nanoseconds(ns));
    return true;
  }
  bool park() override {
    parker_.park();
    return true;
  }

 private:
  Parker& parker_;
};

struct Process {
  State state;
  std::atomic<bool> running{false};
};

Process& process() {
  static base::NoDestructor<Process> p;
  return *p;
}

enum class Known : uint8_t { NotYet, Yes, No };
thread_local Known is_watched = Known::NotYet;

std::chrono::steady_clock::time_point origin() {
  static const auto at = std::chrono::steady_clock::now();
  return at;
}

bool plausible(uint64_t fp, StackRange stack) {
  return fp % 8 == 0 && fp >= stack.low && fp + 16 <= stack.high;
}

uint64_t read_word(uint64_t address) {
  uint64_t word;
  std::memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
  return word;
}

void store(Sampled& out, uint64_t address) {
  address &= kAddressMask;
  if (address == 0 || out.count == kMaxAddresses) return;
  if (out.count > 0 && out.addresses[out.count - 1] == address) return;
  out.addresses[out.count++] = address;
}

// The image of this program: the watchdog is linked into it.
const void* own_image() {
  static const void* base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<const void*>(&own_image), &info) ? info.dli_fbase : nullptr;
  }();
  return base;
}

std::string demangled(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(symbol);
}

bool library_name(std::string_view name) {
  if (name.starts_with('<')) name.remove_prefix(1);
  for (std::string_view prefix : {"std::", "core::", "alloc::", "__rust", "rust_"})
    if (name.starts_with(prefix)) return true;
  return false;
}

void keep(State& s, StoredSample sample) {
  {
    std::lock_guard lock(s.samples_mutex);
    if (s.samples.size() >= kMaxStored) s.samples.clear();
    s.samples.push_back(std::move(sample));
  }
  s.samples_taken.store(true, std::memory_order_release);
}

}  // namespace

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - origin())
                      .count()) +
         1;
}

void walk(const os::mach::ThreadState& state, StackRange stack, Sampled& out) {
  out.count = 0;
  // Frames lie above the interrupted stack pointer; below it the stack may not be mapped.
  stack.low = std::max(stack.low, state.sp & kAddressMask);
  store(out, state.pc);
  uint64_t fp = state.fp & kAddressMask;
  const uint64_t lr = state.lr & kAddressMask;
  if (plausible(fp, stack) && lr != (read_word(fp + 8) & kAddressMask) &&
      (out.count == 0 || lr != out.addresses[out.count - 1]))
    store(out, lr);
  while (out.count < kMaxAddresses && plausible(fp, stack)) {
    const uint64_t ret = read_word(fp + 8) & kAddressMask;
    if (ret == 0) break;
    store(out, ret);
    const uint64_t next = read_word(fp) & kAddressMask;
    if (next <= fp) break;
    fp = next;
  }
}

Frame symbolise(uint64_t address, bool first) {
  const uint64_t at = first ? address : address - 1;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(at), &info) || !info.dli_sname)
    return {fmt::format("{:#x}", address), false};
  std::string name = demangled(info.dli_sname);
  const bool program = info.dli_fbase == own_image();
  if (!program && info.dli_fname) {
    std::string_view file = info.dli_fname;
    file = file.substr(file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1);
    if (const size_t so = file.find(".so", 1); so != std::string_view::npos)
      name = fmt::format("{} ({})", name, file.substr(0, so));
  }
  const bool own = program && !library_name(name);
  return {std::move(name), own};
}

void schedule(Stretch& stretch, uint64_t busy_start, uint64_t generation, uint32_t threshold_us) {
  if (!stretch.seen || generation != stretch.generation) {
    stretch = {generation, true, 0, busy_start + uint64_t(threshold_us) * 1000};
  } else if (stretch.samples == 0) {
    stretch.deadline = busy_start + uint64_t(threshold_us) * 1000;
  }
}

void Parker::park() {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [&] { return token_; });
  token_ = false;
}

void Parker::park_for(std::chrono::nanoseconds period) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, period, [&] { return token_; });
  token_ = false;
}

void Parker::unpark() {
  {
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  woken_.notify_one();
}

void run(State& s, Timing& timing) {
  std::unordered_map<uint64_t, Frame> symbols;
  std::optional<uint64_t> idle_since;
  Stretch stretch;
  for (;;) {
    uint64_t busy = s.busy_start.load();
    if (busy == 0) {
      const uint64_t now = timing.now();
      if (!idle_since) idle_since = now;
      bool go_on = true;
      if (now - *idle_since >= kIdleParkNs) {
        s.parked.store(true, std::memory_order_release);
        if (s.busy_start.load() == 0) go_on = timing.park();
        s.parked.store(false, std::memory_order_release);
      } else {
        go_on = timing.park_for(kTimedParkNs);
      }
      if (!go_on) return;
      continue;
    }
    idle_since.reset();
    while (busy != 0) {
      const uint64_t generation = s.generation.load();
      schedule(stretch, busy, generation, s.threshold_us.load());
      const uint64_t now = timing.now();
      if (now < stretch.deadline) {
        if (!timing.park_for(stretch.deadline - now)) return;
        break;
      }
      if (stretch.samples >= kMaxSamples) {
        if (!timing.park_for(kTimedParkNs)) return;
        break;
      }
      if (std::optional<Sampled> taken = sample(s, generation, busy)) {
        StoredSample stored{generation, {}, taken->cpu_us, timing.now(), taken->not_running};
        for (size_t i = 0; i < taken->count; ++i) {
          const uint64_t address = taken->addresses[i];
          const uint64_t key = i == 0 ? address : address - 1;
          auto found = symbols.find(key);
          if (found == symbols.end())
            found = symbols.emplace(key, symbolise(address, i == 0)).first;
          stored.frames.push_back(found->second);
        }
        keep(s, std::move(stored));
      }
      // From the instant the deadline was checked, so that the sampling's own cost does not
      // stretch the interval.
      stretch.deadline = now + kIntervalNs;
      ++stretch.samples;
      busy = s.busy_start.load();
    }
  }
}

void frame_start(State& s, uint64_t now) {
  s.generation.fetch_add(1);
  s.threshold_us.store(kThresholdUs);
  s.busy_start.store(now, std::memory_order_release);
  if (s.parked.load(std::memory_order_acquire)) {
    s.parked.store(false, std::memory_order_release);
    s.parker.unpark();
  }
}

std::optional<std::vector<StoredSample>> view_built(State& s) {
  s.busy_start.store(0, std::memory_order_release);
  if (!s.samples_taken.exchange(false)) return std::nullopt;
  const uint64_t generation = s.generation.load();
  std::vector<StoredSample> out;
  std::lock_guard lock(s.samples_mutex);
  // Taken out: samples of other generations belong to frames already gone.
  for (StoredSample& sample : s.samples)
    if (sample.generation == generation) out.push_back(std::move(sample));
  s.samples.clear();
  return out;
}

std::optional<Sampled> sample(State& s, uint64_t generation, uint64_t busy_start) {
  if (!s.watched) return std::nullopt;
  const os::mach::Thread& thread = s.watched->thread;
  const auto info = os::mach::thread_info(thread);
  if (!info) return std::nullopt;
  if (!os::mach::thread_suspend(thread)) return std::nullopt;
  std::optional<Sampled> out;
  if (s.generation.load() == generation && s.busy_start.load() == busy_start) {
    if (const auto state = os::mach::thread_get_state(thread)) {
      out.emplace();
      walk(*state, s.watched->stack, *out);
      out->cpu_us = info->cpu_us;
      out->not_running = !info->running;
    }
  }
  os::mach::thread_resume(thread);
  return out;
}

void hurry(State& s) {
  uint32_t current = s.threshold_us.load();
  while (current > kHurriedUs && !s.threshold_us.compare_exchange_weak(current, kHurriedUs)) {
  }
  s.parked.store(false, std::memory_order_release);
  s.parker.unpark();
}

bool start() {
  static const bool started = [] {
    Process& p = process();
    const auto bounds = os::mach::stack_bounds();
    // The stack's high end is its address plus its size.
    if (!bounds || bounds->size == 0 || bounds->size >= bounds->address + bounds->size)
      return false;
    p.state.watched = Watched{os::mach::thread_self(),
                              {bounds->address, uint64_t(bounds->address + bounds->size)}};
    auto thread = base::spawn_named("quon-watchdog", [&p] {
      SystemTiming timing(p.state.parker);
      run(p.state, timing);
    });
    if (!thread) {
      p.state.watched.reset();
      return false;
    }
    thread->detach();
    p.running.store(true, std::memory_order_release);
    return true;
  }();
  return started;
}

bool watched() {
  if (is_watched == Known::NotYet) {
    // Learnt once the watchdog runs; until then no thread is watched.
    Process& p = process();
    if (!p.running.load(std::memory_order_acquire)) return false;
    is_watched =
        p.state.watched->thread.tid == os::mach::thread_self().tid ? Known::Yes : Known::No;
  }
  return is_watched == Known::Yes;
}

void frame_start() {
  frame_start(process().state, now_ns());
}

std::optional<std::vector<StoredSample>> view_built() {
  return view_built(process().state);
}

}  // namespace quon::instrument::watchdog

namespace quon::instrument::watchdog::mac {

void hurry() {
  if (watched()) watchdog::hurry(process().state);
}

}  // namespace quon::instrument::watchdog::mac
