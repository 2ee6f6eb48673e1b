// An overlay waiting for the event loop: the application declares it before the loop starts,
// and the window layer creates its host from it.
#pragma once

namespace quon::window {

struct PendingOverlay {
  virtual ~PendingOverlay() = default;
};

}  // namespace quon::window
