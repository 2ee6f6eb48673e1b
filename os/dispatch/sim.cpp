// The simulated main queue.
#include "os/dispatch/sim.h"

#include <condition_variable>
#include <deque>
#include <memory>

#include "base/guarded.h"

namespace os::dispatch::sim {
namespace {

struct Queue {
  std::condition_variable posted;
  std::deque<Job> jobs;
  int drops = 0;
  size_t waiting = 0;  // threads in a pump's first wait
  std::shared_ptr<const std::function<void()>> waker;
};

base::Guarded<Queue>& queue() {
  static base::Guarded<Queue> q;
  return q;
}

thread_local std::optional<bool> main_override;

}  // namespace

void reset() {
  // Destroyed outside the lock: a job's captures may post or lock on destruction.
  std::deque<Job> dropped;
  queue().with([&](Queue& q) {
    dropped.swap(q.jobs);
    q.drops = 0;
  });
  main_override.reset();
}

size_t pending() {
  return queue().with([](const Queue& q) { return q.jobs.size(); });
}

size_t waiting() {
  return queue().with([](const Queue& q) { return q.waiting; });
}

void inject_drop(int count) {
  queue().with([&](Queue& q) { q.drops = count; });
}

void set_main_thread_override(std::optional<bool> is_main) {
  main_override = is_main;
}

std::optional<bool> main_thread_override() {
  return main_override;
}

void post(Job job) {
  auto q = queue().lock();
  if (q->drops > 0) {
    --q->drops;
    q.held().unlock();
    return;  // the job dies here, unrun
  }
  q->jobs.push_back(std::move(job));
  q->posted.notify_all();
  // Called outside the lock: waking a loop may post or take locks of its own.
  const auto waker = q->waker;
  q.held().unlock();
  if (waker) (*waker)();
}

void wake() {
  auto q = queue().lock();
  const auto waker = q->waker;
  q.held().unlock();
  if (waker) (*waker)();
}

void set_waker(std::function<void()> waker) {
  queue().with([&](Queue& q) {
    q.waker = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
  });
}

size_t drain(std::chrono::milliseconds wait_first) {
  size_t ran = 0;
  auto q = queue().lock();
  if (wait_first.count() > 0) {
    ++q->waiting;
    q->posted.wait_for(q.held(), wait_first, [&] { return !q->jobs.empty(); });
    --q->waiting;
  }
  while (!q->jobs.empty()) {
    Job job = std::move(q->jobs.front());
    q->jobs.pop_front();
    q.held().unlock();
    job();
    job = nullptr;
    ++ran;
    q.held().lock();
  }
  return ran;
}

}  // namespace os::dispatch::sim
