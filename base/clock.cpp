#include "base/clock.h"

#include <thread>

#include "base/no_destructor.h"
#include "base/thread.h"

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds period) override { std::this_thread::sleep_for(period); }
  bool wait_for_stop(Receiver<StopSignal>& stop, std::chrono::nanoseconds period) override {
    return stop.recv_timeout(period).status != RecvStatus::Timeout;
  }
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    if (name.empty()) return spawn_detached(std::move(body));
    auto thread = spawn_named(std::move(name), std::move(body));
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return {};
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Threads that outlive main still hold it: it is never destroyed.
  static NoDestructor<std::shared_ptr<Clock>> clock(std::make_shared<SystemClock>());
  return *clock;
}

}  // namespace base
