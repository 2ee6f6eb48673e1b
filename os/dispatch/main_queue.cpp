// The main queue lives in the simulated desktop; posting and draining go through it.
#include "os/dispatch/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "os/dispatch/sim.h"

namespace os::dispatch {

bool is_main() {
  if (auto forced = sim::main_thread_override()) return *forced;
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void async_main(Job job) {
  sim::post(std::move(job));
}

// The main run loop serves its performed blocks and the main queue on the same turns.
void run_loop_perform_block(Job job) {
  sim::post(std::move(job));
}

void run_loop_wake_up() {
  sim::wake();
}

size_t drain_main_queue() {
  return sim::drain(std::chrono::milliseconds(0));
}

size_t pump_main_queue(std::chrono::milliseconds timeout) {
  return sim::drain(timeout);
}

void set_main_queue_waker(std::function<void()> waker) {
  sim::set_waker(std::move(waker));
}

}  // namespace os::dispatch
