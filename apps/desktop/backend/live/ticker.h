// The waits of the meter and the level poller, replaceable by tests with a manual clock.
#pragma once

#include <chrono>
#include <memory>
#include <variant>

#include "base/channel.h"

namespace vorlane::live {

using StopSignal = std::monostate;

class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual void sleep_for(std::chrono::milliseconds period) = 0;
  // Waits at most `period` for a stop message; true when one came or the channel closed.
  virtual bool wait_for_stop(base::Receiver<StopSignal>& stop,
                             std::chrono::milliseconds period) = 0;
};

// The system clock.
std::shared_ptr<Ticker> system_ticker();

}  // namespace vorlane::live
