// The senders of every subscriber's event channel: sends never wait, a full channel loses the
// event for that subscriber only, and a subscriber whose receiver is gone is forgotten.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "apps/desktop/backend/api.h"

namespace vorlane::api {

class Subscribers {
 public:
  // capacity 0: unbounded channels.
  explicit Subscribers(size_t capacity) : capacity_(capacity) {}

  EventReceiver subscribe();
  void broadcast(const Event& event);
  size_t count() const;

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<base::Sender<Event>> senders_;
};

}  // namespace vorlane::api
