// Time and threads as the modules see them: the clocks, waits and thread starts that tests
// replace with a manual clock they step by hand.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/channel.h"

namespace base {

using StopSignal = std::monostate;

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual Instant now() = 0;
  virtual WallTime wall_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds period) = 0;
  // Waits at most `period` for a stop message; true when one came or the channel closed.
  virtual bool wait_for_stop(Receiver<StopSignal>& stop, std::chrono::nanoseconds period) = 0;
  // Starts a detached thread, named when `name` is not empty; fails with the system's reason.
  virtual std::expected<void, std::string> spawn(std::string name, std::function<void()> body) = 0;
};

// The system's clocks, real sleeps and real threads.
std::shared_ptr<Clock> system_clock();

}  // namespace base
