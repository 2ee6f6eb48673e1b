// An overlay waiting for the event loop: the application declares it before the loop starts,
// and the window layer creates its host from it once the windows' hosts exist.
#pragma once

#include <cstddef>
#include <memory>

namespace quon::window {

class AnyHost;
struct LoopContext;

struct PendingOverlay {
  virtual ~PendingOverlay() = default;
  // Hands the overlay's host over for its slot, bound to the loop's wakers and GPU slot; the
  // registry resumes it next.
  virtual std::unique_ptr<AnyHost> attach(const LoopContext& cx, size_t slot) && = 0;
};

}  // namespace quon::window
