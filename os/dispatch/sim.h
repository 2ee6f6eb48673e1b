// The simulated desktop's main dispatch queue: the queued jobs, failure injection (jobs the
// system drops unrun) and a control to tell a test thread it is, or is not, the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "os/dispatch/main_queue.h"

namespace os::dispatch::sim {

// Drops the queued jobs unrun, ends the drop injection and the calling thread's main-thread
// override; the waker stays.
void reset();

// Jobs posted and not yet run.
size_t pending();

// Threads waiting in pump_main_queue for a first job.
size_t waiting();

// The next `count` posted jobs are destroyed without running, as if their queue went away.
void inject_drop(int count = 1);

// Makes is_main() answer `is_main` on the calling thread (none restores the real answer).
void set_main_thread_override(std::optional<bool> is_main);
std::optional<bool> main_thread_override();

// For the dispatch layer.
void post(Job job);
void set_waker(std::function<void()> waker);
// Calls the waker, as a post does.
void wake();
size_t drain(std::chrono::milliseconds wait_first);

}  // namespace os::dispatch::sim
