// State of the simulated main queue.
#include "os/sim/main_queue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "os/sim/sim.h"

namespace os::sim::main_queue {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<os::dispatch::Job> jobs;
  int drops = 0;
  size_t waiting = 0;  // threads in a pump's first wait
  std::shared_ptr<const std::function<void()>> waker;
};

State& state() {
  static State s;
  return s;
}

thread_local std::optional<bool> main_override;

const os::sim::OnReset reset_main_queue([] {
  std::deque<os::dispatch::Job> dropped;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    dropped.swap(s.jobs);
    s.drops = 0;
  }
  main_override.reset();
  // Destroyed outside the lock: a job's captures may post or lock on destruction.
});

}  // namespace

size_t pending() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.jobs.size();
}

size_t waiting() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.waiting;
}

void inject_drop(int count) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.drops = count;
}

void set_main_thread_override(std::optional<bool> is_main) {
  main_override = is_main;
}
std::optional<bool> main_thread_override() {
  return main_override;
}

void post(os::dispatch::Job job) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  if (s.drops > 0) {
    --s.drops;
    lock.unlock();
    return;  // the job dies here, unrun
  }
  s.jobs.push_back(std::move(job));
  s.posted.notify_all();
  // Called outside the lock: waking a loop may post or take locks of its own.
  const auto waker = s.waker;
  lock.unlock();
  if (waker) (*waker)();
}

void set_waker(std::function<void()> waker) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.waker = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
}

size_t drain(std::chrono::milliseconds wait_first) {
  auto& s = state();
  size_t ran = 0;
  std::unique_lock lock(s.mutex);
  if (wait_first.count() > 0) {
    ++s.waiting;
    s.posted.wait_for(lock, wait_first, [&] { return !s.jobs.empty(); });
    --s.waiting;
  }
  while (!s.jobs.empty()) {
    os::dispatch::Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    ++ran;
    lock.lock();
  }
  return ran;
}

}  // namespace os::sim::main_queue
