// The main dispatch queue: jobs posted from any thread run in order on the main thread when
// its event loop (or a test) drains the queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace os::dispatch {

using Job = std::move_only_function<void()>;

// Whether the calling thread is the process's main thread.
bool is_main();

// Queues the job on the main queue; jobs run in the order they were posted.
void async_main(Job job);

// Runs every job queued so far, and any they queue, on the calling thread, which should be
// the main thread. Gives the number of jobs run.
size_t drain_main_queue();

// Waits up to `timeout` for a job, then drains the queue. Gives the number of jobs run.
size_t pump_main_queue(std::chrono::milliseconds timeout);

// CFRunLoopPerformBlock on the main run loop in its default mode: the block runs on a later
// turn of the main thread's loop, in order with the main queue's jobs, never inside this call.
void run_loop_perform_block(Job job);
// CFRunLoopWakeUp of the main run loop: its next turn comes without waiting for an event.
void run_loop_wake_up();

// How to wake the running event loop, which serves the queue on each of its turns: called after
// every post, on the posting thread. One at a time; an empty function removes it.
void set_main_queue_waker(std::function<void()> waker);

}  // namespace os::dispatch
