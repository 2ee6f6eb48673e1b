// The first-frame gate's clock.
#include "quon/window/first_frame.h"

#include <algorithm>

namespace quon::window {

FirstFrame FirstFrame::opened(Instant now) {
  FirstFrame g;
  g.ready_at = now + kReadyAfter;
  return g;
}

Instant FirstFrame::prepare(Instant now) {
  requested_at = now;
  deadline = now + kRevealWait;
  return deadline;
}

bool FirstFrame::request_reveal(bool force, bool shown, Instant now) {
  if (shown) return true;
  if (force)
    frame_ready = false;
  else if (frame_ready)
    return true;
  requested = true;
  if (!requested_at) prepare(now);
  return false;
}

std::optional<Instant> FirstFrame::missed(Instant now, Duration& backoff) {
  frame_ready = false;
  if (requested_at) return std::nullopt;
  const Instant next = now + backoff;
  backoff = std::min<Duration>(backoff * 2, kMaxBackoff);
  return next;
}

void FirstFrame::skipped(Instant now) {
  if (revealed) return;
  ready_at = ready_at ? std::min(*ready_at, now) : now;
}

bool FirstFrame::ready_due(Instant now) const {
  return !revealed && ready_at && now >= *ready_at;
}

std::optional<Instant> FirstFrame::ready_deadline() const {
  if (revealed) return std::nullopt;
  return ready_at;
}

}  // namespace quon::window
