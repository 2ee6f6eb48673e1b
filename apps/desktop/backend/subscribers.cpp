#include "apps/desktop/backend/subscribers.h"

#include <algorithm>

namespace vorlane::api {

EventReceiver Subscribers::subscribe() {
  auto [tx, rx] = capacity_ == 0 ? base::channel<Event>() : base::bounded_channel<Event>(capacity_);
  std::lock_guard lock(mutex_);
  senders_.push_back(std::move(tx));
  return std::move(rx);
}

void Subscribers::broadcast(const Event& event) {
  std::lock_guard lock(mutex_);
  std::erase_if(senders_, [&](base::Sender<Event>& tx) {
    return tx.try_send(event) == base::TrySendStatus::Closed;
  });
}

size_t Subscribers::count() const {
  std::lock_guard lock(mutex_);
  return senders_.size();
}

}  // namespace vorlane::api
