// Running a job on the main thread from any thread, waiting a bounded time for its answer.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/channel.h"
#include "os/dispatch/main_queue.h"

namespace vorlane::hotkeys {

inline constexpr std::string_view kMainThreadNoAnswer =
    "the OS thread did not answer in time (its event loop may not be running)";

// How long run_on_main waits for the main thread: 5 s unless a test changed it.
std::chrono::milliseconds main_thread_answer_limit();
void set_main_thread_answer_limit(std::chrono::milliseconds limit);

namespace detail {
// Waits for the answer until the limit, or without limit when the deadline cannot be
// represented.
template <typename R>
base::RecvResult<R> wait_answer(base::OneshotReceiver<R>& answer) {
  auto limit = main_thread_answer_limit();
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  if (limit > std::chrono::steady_clock::duration::max() - now) {
    auto value = answer.recv();
    if (!value) return {base::RecvStatus::Closed, std::nullopt};
    return {base::RecvStatus::Value, std::move(value)};
  }
  return answer.recv_timeout(limit);
}
}  // namespace detail

// Runs the job in place on the main thread; elsewhere queues it on the main queue and waits.
// A job that runs after the caller gave up still has its effect; only the answer is lost.
template <typename F>
std::expected<std::invoke_result_t<F&>, std::string> run_on_main(F job) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "the job must give an answer");
  if (os::dispatch::is_main()) return job();
  auto [sender, receiver] = base::oneshot<R>();
  os::dispatch::async_main([job = std::move(job), sender = std::move(sender)]() mutable {
    std::move(sender).send(job());
  });
  auto answer = detail::wait_answer(receiver);
  if (!answer) return std::unexpected(std::string(kMainThreadNoAnswer));
  return std::move(*answer.value);
}

// Runs the job in place on the main thread; elsewhere queues it and returns at once.
void run_on_main_async(os::dispatch::Job job);

}  // namespace vorlane::hotkeys
