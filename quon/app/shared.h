// The application's shared record: the requests any thread makes of the running application
// (updates of its state, window visibility, placement, Dock icon, quit), guarded by the main
// lock, and the waker that tells the event loop to serve them, guarded by its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/states.h"
#include "quon/element/tx.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/shortcuts.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::window::desktop {
struct VirtualDesktop;
}  // namespace quon::window::desktop

namespace quon::app {

// A boxed one-shot update of the application state; true when it changed the state.
using Update = std::move_only_function<bool(States, Tx&)>;
// A shared, thread-safe callable that wakes the event loop for a window.
using Waker = std::function<void()>;

struct Visibility {
  enum class Kind : uint8_t { Open, Show, Hide, Close } kind = Kind::Open;
  std::optional<std::string> text;  // carried by open
  friend bool operator==(const Visibility&, const Visibility&) = default;
};

// Where to put the window's frame: relative to a display's visible frame, or to the pointer.
struct Placement {
  enum class Relative : uint8_t { Display, Pointer } relative = Relative::Display;
  uint32_t display = 0;
  float x = 0, y = 0;  // points
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The request block a host takes in one piece, leaving these defaults behind.
struct Requests {
  std::vector<Update> updates;
  std::optional<Visibility> visibility;
  std::optional<Placement> placement;
  std::optional<std::pair<int32_t, int32_t>> origin;  // desktop pixels
  bool focus_request = false;
  bool pending_check = false;  // the further request flag; open clears it
  bool quit = false;
  bool runtime_wake = false;
  std::optional<bool> dock_icon;
};

class Shared {
 public:
  // The menu model queues chosen items' actions as updates of this record.
  Shared();
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The application's name: the first value set stays.
  void set_title(std::string title);
  std::optional<std::string> title() const;

  // Handle side, any thread: each changes the requests under the main lock, then wakes.
  void with(Update update);
  void open(std::optional<std::string> text = std::nullopt);
  void show();
  void hide();
  void close();
  void place(Placement placement);
  void move_to(int32_t x, int32_t y);
  void focus();
  void request_check();
  void set_dock_icon(bool shown);
  void quit();
  // The state waker's body: marks the runtime wake, then wakes.
  void wake_runtime();

  // Host side, main thread.
  // Replaces the waker and wakes once, so requests made before the window existed are served.
  void set_waker(Waker waker);
  // Calls the present waker outside the waker's lock; nothing while none is set.
  void wake() const;
  // Appends an update without waking.
  void push_update(Update update);
  std::vector<Update> take_updates();
  // Window requests or updates wait; quit, the runtime wake and the Dock icon do not count.
  bool has_pending() const;
  // Runs the queued updates through the runtime outside every lock, then takes the rest of the
  // block; updates queued meanwhile stay for the next serving.
  struct Served {
    Requests block;
    bool updates_ran = false;
    bool needs_frame = false;
  };
  // Each update is followed by bringing the menu bar in step through `menus`.
  Served take_requests(runtime::Core& runtime, platform::native_menu::Guard* menus = nullptr);

  // The headless driver's form: the whole block, updates included, taken at once; the updates
  // run through the runtime and an origin (desktop pixels) moves the runtime's screen origin,
  // in points of the virtual desktop's display that holds it (without a desktop, at the
  // runtime's scale). Returns the placement; visibility, focus, quit and the Dock icon have no
  // effect in a headless run.
  std::optional<Placement> drain_headless(runtime::Core& runtime,
                                          platform::native_menu::Guard* menus,
                                          const window::desktop::VirtualDesktop* desktop);

  // The application's global shortcuts, under their own locks.
  const std::shared_ptr<platform::service::AppShortcuts> shortcuts =
      std::make_shared<platform::service::AppShortcuts>();
  // The application's menus, under their own lock.
  const std::shared_ptr<platform::native_menu::Model> menus =
      std::make_shared<platform::native_menu::Model>();

  std::atomic<bool> main_visible{false};
  std::atomic<bool> quitting{false};

 private:
  template <class F>
  void request(F&& change) {
    {
      std::lock_guard lock(mutex_);
      change(requests_);
    }
    wake();
  }

  mutable std::mutex title_mutex_;
  std::optional<std::string> title_;
  mutable std::mutex mutex_;
  Requests requests_;
  mutable std::mutex waker_mutex_;
  std::shared_ptr<const Waker> waker_;
};

// How the shortcut service queues a press on the application: an update while the record
// lives, nothing once it is gone.
platform::service::QueueUpdate shortcut_queue(const std::shared_ptr<Shared>& shared);

// Runs one update through the runtime's update entry; true when a frame is needed for it.
bool run_update(runtime::Core& runtime, Update& update);

}  // namespace quon::app
