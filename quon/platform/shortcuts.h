// The application's global shortcuts: the chords it declares (kept in its shared record), one
// window's registration of them with the system's hot-key service, and the fired shortcuts
// that registration collects from any thread and hands to the main thread to run.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace quon::platform::shortcuts {

// A shortcut's handler: runs on the application state with a fresh sink; true when it changed
// the state.
using Handler = std::function<bool(States, Tx&)>;
// Wakes the event loop for the window that holds the registration; any thread.
using Waker = std::function<void()>;

struct Registration;

// The chords the application declared, and the registrations of the windows that listen.
class Registry {
 public:
  struct Entry {
    std::string chord;  // "control+shift+KeyD"
    Handler handler;
  };

  // Declares a shortcut without registering it anywhere yet.
  void declare(std::string chord, Handler handler);
  std::vector<Entry> entries() const;

 private:
  friend struct Access;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::weak_ptr<Registration>> listening_;
};

// One window's registration of the application's shortcuts. Dropping it unregisters them.
class Guard {
 public:
  explicit Guard(std::shared_ptr<Registration> registration);
  Guard(Guard&&) noexcept;
  Guard& operator=(Guard&&) noexcept;
  ~Guard();

  // Runs the handlers of the shortcuts that fired since the last call, in the order they fired,
  // each through `run` (which gives it the application state and a sink and answers whether a
  // frame is needed); true when one needed a frame. Main thread.
  bool drain(const std::function<bool(const Handler&)>& run);
  // The chords registered with the hot-key service now.
  std::vector<std::string> chords() const;
  // Fires the registered shortcut the chord names, as the system would when its keys are
  // pressed; false when none is registered for it. Main thread.
  bool press(std::string_view chord);
  // Whether fired shortcuts wait for the next drain.
  bool pending() const;

 private:
  std::shared_ptr<Registration> registration_;
};

// A shortcut fired: recorded for the next drain, then the window is woken. Any thread.
void fire(Registration& registration, uint32_t hotkey_id);

}  // namespace quon::platform::shortcuts

namespace quon::platform::service {

// Registers every declared shortcut with the hot-key service for one window; the fired ones
// wake it through `waker`. A chord that cannot be registered is printed as a "quon: {}" line
// and left out. `flag` (false at window start-up) and `shortcut_flag` (the event loop's) are
// kept with the registration.
shortcuts::Guard register_app_shortcuts(const std::shared_ptr<shortcuts::Registry>& registry,
                                        shortcuts::Waker waker, bool flag, bool shortcut_flag);

// Declares one more shortcut and registers it with every window listening now.
std::expected<void, std::string> register_shortcut(
    const std::shared_ptr<shortcuts::Registry>& registry, std::string chord,
    shortcuts::Handler handler);

}  // namespace quon::platform::service
