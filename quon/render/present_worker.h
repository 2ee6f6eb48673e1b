// PresentWorker: the "quon present" thread, which runs present jobs off the main thread with at
// most one in flight. A job that fails hands its failure back to the next wait, and later jobs
// run on the caller's thread.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "base/channel.h"

namespace quon::render {

class PresentWorker {
 public:
  // A one-shot job owning what it presents (surface texture, command buffers).
  using Job = std::move_only_function<void()>;

  // Creates both channels and the thread; empty when the thread cannot be started.
  static std::optional<PresentWorker> spawn();

  PresentWorker(PresentWorker&&) noexcept;
  PresentWorker& operator=(PresentWorker&&) = delete;
  ~PresentWorker();

  // Waits for the previous job, then hands this one to the thread (or runs it here once a job
  // has failed).
  void submit(Job job);
  // Blocks until the job in flight has finished; rethrows its failure on this thread.
  void wait();

  bool pending() const { return pending_; }
  bool inline_jobs() const { return !jobs_.has_value(); }

 private:
  PresentWorker() = default;

  // Empty: the job succeeded.
  using Outcome = std::exception_ptr;
  base::Receiver<Outcome> replies_;
  std::optional<base::Sender<Job>> jobs_;
  std::thread thread_;
  bool pending_ = false;
};

}  // namespace quon::render
