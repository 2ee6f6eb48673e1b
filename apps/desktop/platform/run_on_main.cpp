// The answer limit of run_on_main and its non-waiting form.
#include "apps/desktop/platform/run_on_main.h"

#include <atomic>

namespace vorlane::hotkeys {
namespace {

std::atomic<int64_t> answer_limit_ms{5000};

}  // namespace

std::chrono::milliseconds main_thread_answer_limit() {
  return std::chrono::milliseconds(answer_limit_ms.load());
}

void set_main_thread_answer_limit(std::chrono::milliseconds limit) {
  answer_limit_ms.store(limit.count());
}

void run_on_main_async(os::dispatch::Job job) {
  if (os::dispatch::is_main()) {
    job();
    return;
  }
  os::dispatch::async_main(std::move(job));
}

}  // namespace vorlane::hotkeys
