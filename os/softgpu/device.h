// The soft GPU device: resource creation, the GPU timeline that runs submissions in order,
// and failure injection for tests.
//
// The timeline either runs each submission as it is made (the default; a submission made while
// another thread runs the timeline waits for it) or holds submissions until a test steps it,
// so that tests can keep work in flight. Completion callbacks run on
// the thread that completes the work: the submitting thread, the stepping thread, or the
// thread that polls. A callback is never run inside the call that registers it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/softgpu/commands.h"

namespace os::softgpu {

// How a submission ended: ok, or the reason it failed.
struct Completion {
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

using CompletionCallback = std::function<void(const Completion&)>;

class Device {
 public:
  // threads 0: one per core.
  explicit Device(unsigned threads = 0);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Creation fails with "out of memory" when a failure is injected or the size is absurd.
  std::expected<std::shared_ptr<Buffer>, std::string> create_buffer(uint64_t size);
  std::expected<std::shared_ptr<Texture>, std::string> create_texture(Format format, Extent3d size,
                                                                      uint32_t mip_levels);

  // Queues the commands; answers the submission's number (1, 2, ...). `done` runs when the
  // submission has executed, or failed.
  uint64_t submit(std::vector<Command> commands, CompletionCallback done = {});
  // Runs `callback` once submission `index` has completed.
  void after(uint64_t index, CompletionCallback callback);
  // Runs `callback` once everything submitted so far has completed.
  void on_submitted_work_done(CompletionCallback callback) {
    after(submitted(), std::move(callback));
  }
  uint64_t submitted() const;
  uint64_t completed() const;

  // Runs completion callbacks that are due. Answers whether the queue is empty.
  bool poll();
  // Runs what is due and waits until no other thread is still running completion callbacks
  // (a poller on another thread may have taken them).
  void wait_for_callbacks();

  // Stepped timelines hold submissions until step() runs the oldest one.
  void set_stepped(bool stepped);
  bool step();
  void step_all();

  // Failure injection. A lost device fails every pending and later submission and map.
  void lose(std::string reason);
  std::optional<std::string> lost_reason() const;
  void set_lost_callback(std::function<void(const std::string&)> callback);
  // The next submission completes with this error and none of its commands run.
  void fail_next_submission(std::string error);
  // The next `count` buffer or texture creations fail with "out of memory".
  void fail_next_allocations(uint32_t count);

  // Nanoseconds on the GPU clock; tests may replace the clock.
  uint64_t timestamp_ns() const;
  void set_clock(std::function<uint64_t()> clock);

  WorkerPool& pool() { return *pool_; }
  // Rebuilds the worker pool; only while nothing executes.
  void set_thread_count(unsigned threads);

 private:
  struct Submission {
    uint64_t index;
    std::vector<Command> commands;
    std::optional<std::string> injected_error;
    std::vector<CompletionCallback> waiters;
  };
  struct Ready {
    CompletionCallback callback;
    Completion completion;
  };

  std::optional<std::string> execute(const std::vector<Command>& commands);
  void run_pending(std::unique_lock<std::mutex>& lock);
  void fire_ready(std::unique_lock<std::mutex>& lock);
  std::expected<void, std::string> check_allocation(uint64_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // a submission or a batch of callbacks ran to its end
  uint32_t firing_ = 0;           // threads running completion callbacks
  std::mutex exec_mutex_;
  std::unique_ptr<WorkerPool> pool_;
  std::deque<Submission> pending_;
  std::vector<Ready> ready_;
  uint64_t submitted_ = 0;
  uint64_t completed_ = 0;
  bool stepped_ = false;
  bool running_ = false;
  std::optional<std::string> lost_;
  std::function<void(const std::string&)> lost_callback_;
  std::optional<std::string> fail_next_submission_;
  uint32_t fail_allocations_ = 0;
  std::function<uint64_t()> clock_;
};

}  // namespace os::softgpu
