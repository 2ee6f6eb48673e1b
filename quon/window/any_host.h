// The host interface through which the window registry drives every host of the event loop,
// on the main thread only, and a host's status as the reopen choice reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/window/window.h"
#include "quon/window/wake_event.h"

namespace quon::window {

struct HostStatus {
  std::optional<uint64_t> hide_sequence{};
  bool reopenable = false;
  bool shown = false;
  bool minimised = false;
  bool keeps_running = false;
  friend bool operator==(const HostStatus&, const HostStatus&) = default;
};

// The window a reopen brings back: none while a reopenable window is shown; else a minimised
// window, else the one hidden last, else one that keeps running.
std::optional<size_t> reopen_choice(const std::vector<HostStatus>& st);

class AnyHost {
 public:
  virtual ~AnyHost() = default;
  virtual void begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) = 0;
  virtual std::optional<os::window::Instant> next_deadline() = 0;
  virtual void resume(os::window::ActiveLoop& loop) = 0;
  virtual void wake(os::window::ActiveLoop& loop, const WakeEvent& event) = 0;
  virtual bool owns_window(os::window::WindowId id) const = 0;
  virtual void handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                                   const os::window::WindowEvent& event) = 0;
  virtual bool step(os::window::ActiveLoop& loop) = 0;
  virtual bool is_closed() const = 0;
  virtual void shut_down() = 0;
  virtual void stop() = 0;
  virtual bool keeps_running() const = 0;
  virtual HostStatus status() const = 0;
  virtual bool offer_reopen(os::window::ActiveLoop& loop, bool any_visible) = 0;
  virtual void reopen_pending(os::window::ActiveLoop& loop) = 0;
  virtual void bring_to_front(os::window::ActiveLoop& loop) = 0;
};

}  // namespace quon::window
