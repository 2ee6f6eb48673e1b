// What the event loop needs of a backend: a queue of user and window events that any thread
// may post into, a wait for the next one, the clock, windows and monitors.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "os/window/window.h"

namespace os::window {

struct QueuedEvent {
  std::variant<std::any, std::pair<WindowId, WindowEvent>> item;
};

enum class WaitResult : uint8_t { Event, TimeReached, Idle };

class Backend {
 public:
  virtual ~Backend() = default;

  // Any thread. False once the loop has ended.
  bool post_user(std::any event);
  // Main thread.
  void post_window(WindowId id, WindowEvent event);
  std::optional<QueuedEvent> next_pending();
  void close();

  // Blocks until an event is pending (Event), `until` passed (TimeReached), or, on the
  // simulated desktop, nothing can ever come (Idle, which ends the loop).
  virtual WaitResult wait(std::optional<Instant> until) = 0;
  virtual Instant now() const = 0;
  virtual std::expected<std::shared_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  // Called after a post from another thread so a blocked wait returns.
  virtual void wake() {}
  // Any thread: a job reached the main dispatch queue; the next wait returns at once.
  void main_job_posted();
  bool take_main_jobs();
  // Moves what the platform reported into the queue (main thread, non-blocking).
  virtual void pump() {}

 protected:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<QueuedEvent> queue_;
  bool closed_ = false;
  bool main_jobs_ = false;
};

// Main thread: hands a window event to the running loop's handler at once, as AppKit calls a
// view's methods while it dispatches an event; false when no loop runs on this thread.
bool dispatch_window_event_now(WindowId id, WindowEvent event);

std::shared_ptr<Backend> make_sim_backend();
std::shared_ptr<Backend> make_sdl_backend(std::string& error);

}  // namespace os::window
