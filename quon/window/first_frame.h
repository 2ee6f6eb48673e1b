// The gate that decides when a new window is revealed: a window is made hidden, draws its
// first frame while the system is told it is already visible, and is shown once that frame
// is ready, or after fixed time limits so a slow first frame never keeps it invisible.
#pragma once

#include <chrono>
#include <optional>

#include "os/window/window.h"

namespace quon::window {

using Instant = os::window::Instant;
using Duration = std::chrono::nanoseconds;

struct FirstFrame {
  std::optional<Instant> requested_at;
  Instant deadline{};
  std::optional<Instant> ready_at;
  bool frame_ready = false;
  bool requested = false;
  bool launch = false;
  bool revealed = false;

  static constexpr Duration kReadyAfter = std::chrono::seconds(1);
  static constexpr Duration kRevealWait = std::chrono::seconds(2);
  static constexpr Duration kMaxBackoff = std::chrono::seconds(2);

  // A window just opened may be revealed one second from now even without a drawn frame.
  static FirstFrame opened(Instant now);
  // Starts the two-second reveal clock; gives its deadline.
  Instant prepare(Instant now);
  // True when the window should be shown now.
  bool request_reveal(bool force, bool shown, Instant now);
  // The first frame got no drawable: the next attempt (doubling the back-off up to 2 s), or
  // none while a reveal request's own deadline governs.
  std::optional<Instant> missed(Instant now, Duration& backoff);
  // A frame skipped while hidden brings the readiness time forward to now.
  void skipped(Instant now);
  bool ready_due(Instant now) const;
  std::optional<Instant> ready_deadline() const;
};

}  // namespace quon::window
