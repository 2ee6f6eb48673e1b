// The present worker thread and its one-job-in-flight protocol.
#include "quon/render/present_worker.h"

#include <utility>

#include "base/thread.h"

namespace quon::render {

std::optional<PresentWorker> PresentWorker::spawn() {
  auto [job_tx, job_rx] = base::channel<Job>();
  auto [reply_tx, reply_rx] = base::channel<Outcome>();
  // The system's user-interactive class has no counterpart here; the thread runs at the
  // process's priority.
  auto thread = base::spawn_named("quon present",
                                  [jobs = std::make_shared<base::Receiver<Job>>(std::move(job_rx)),
                                   replies = std::move(reply_tx)]() mutable {
                                    while (auto job = jobs->recv()) {
                                      Outcome outcome;
                                      try {
                                        (*job)();
                                      } catch (...) {
                                        outcome = std::current_exception();
                                      }
                                      if (!replies.send(std::move(outcome))) return;
                                    }
                                  });
  if (!thread) return std::nullopt;
  PresentWorker w;
  w.replies_ = std::move(reply_rx);
  w.jobs_ = std::move(job_tx);
  w.thread_ = std::move(*thread);
  return w;
}

PresentWorker::PresentWorker(PresentWorker&& other) noexcept
    : replies_(std::move(other.replies_)),
      jobs_(std::move(other.jobs_)),
      thread_(std::move(other.thread_)),
      pending_(std::exchange(other.pending_, false)) {
  other.jobs_.reset();
}

PresentWorker::~PresentWorker() {
  if (pending_ && std::uncaught_exceptions() == 0) {
    try {
      wait();
    } catch (...) {
      // The failure of a job nobody waited for ends with the worker.
    }
  }
  jobs_.reset();
  if (thread_.joinable()) thread_.join();
}

void PresentWorker::submit(Job job) {
  wait();
  if (!jobs_) {
    job();
    return;
  }
  if (jobs_->send(std::move(job))) pending_ = true;
}

void PresentWorker::wait() {
  if (!pending_) return;
  pending_ = false;
  auto outcome = replies_.recv();
  if (!outcome) return;  // the worker is gone
  if (*outcome) {
    jobs_.reset();
    std::rethrow_exception(*outcome);
  }
}

}  // namespace quon::render
