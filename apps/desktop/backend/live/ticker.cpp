#include "apps/desktop/backend/live/ticker.h"

#include <thread>

namespace vorlane::live {
namespace {

class SystemTicker final : public Ticker {
 public:
  void sleep_for(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
  bool wait_for_stop(base::Receiver<StopSignal>& stop, std::chrono::milliseconds period) override {
    return stop.recv_timeout(period).status != base::RecvStatus::Timeout;
  }
};

}  // namespace

std::shared_ptr<Ticker> system_ticker() {
  static const auto ticker = std::make_shared<SystemTicker>();
  return ticker;
}

}  // namespace vorlane::live
