// The global shortcut service: one engine per application on the thread that runs its event
// loop (owning the backend and the registered chords), the control through which any thread
// asks that thread to register or press a chord, the guard the event loop holds to serve
// those requests, and the application's side: its declared chords and their callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quon/element/states.h"
#include "quon/element/tx.h"
#include "quon/platform/shortcut_backend.h"

namespace quon::platform::shortcuts {

// Wakes the owner's event loop; any thread.
using Waker = std::function<void()>;

class Engine {
 public:
  Engine(std::shared_ptr<const Callback> callback, bool headless)
      : callback_(std::move(callback)), headless_(headless) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Withdraws the hot keys and this engine's entries of the process-wide list.
  ~Engine();

  std::expected<void, ShortcutError> register_shortcut(ShortcutId id, const Shortcut& chord);
  // Calls the callback for the registered chord equal to `chord`, as a press would.
  std::expected<void, ShortcutError> trigger(const Shortcut& chord);

  const std::map<ShortcutId, Shortcut>& shortcuts() const { return shortcuts_; }
  bool has_backend() const { return backend_ != nullptr; }

 private:
  std::unique_ptr<Backend> backend_;
  std::map<ShortcutId, Shortcut> shortcuts_;
  std::shared_ptr<const Callback> callback_;
  bool headless_ = false;
};

// A queued request: runs on the owner thread with its engine; dropped unrun when there is none.
using Operation = std::move_only_function<void(Engine&)>;

// One per application, shared with every thread.
struct Control {
  explicit Control(uint64_t owner) : owner(owner) {}
  const uint64_t owner;
  std::mutex mutex;
  std::vector<Operation> pending;
  std::optional<std::thread::id> owner_thread;
  std::shared_ptr<const Waker> waker;
  // Set when the guard goes: nothing will drain `pending` any more.
  bool closed = false;
};

// Held by the application's event loop.
class Guard {
 public:
  Guard(std::shared_ptr<Control> control, std::move_only_function<void()> cleanup)
      : control_(std::move(control)), cleanup_(std::move(cleanup)) {}
  Guard(Guard&&) noexcept = default;
  Guard& operator=(Guard&&) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  // Closes the control (waiting and later requests answer AppNotRunning), drops the engine and
  // empties the application's callbacks.
  ~Guard();

  // Runs the requests other threads queued, in order; every pass of the event loop.
  void drain();
  // Whether requests wait for the next drain.
  bool pending() const;
  const std::shared_ptr<Control>& control() const { return control_; }

 private:
  void end();
  std::shared_ptr<Control> control_;
  std::move_only_function<void()> cleanup_;
};

// A fresh id from the process-wide counter; none once it holds 0xFFFFFFFF.
std::optional<ShortcutId> take_id();
// Sets the counter (tests reach its end with it).
void set_next_id(ShortcutId next);
// The chords registered with the system by every engine of the process, in registration order.
std::vector<std::pair<ShortcutId, Shortcut>> registry();

}  // namespace quon::platform::shortcuts

namespace quon::platform::service {

using shortcuts::Shortcut;
using shortcuts::ShortcutError;
using shortcuts::ShortcutId;

// An application callback: runs on its state with a sink; its answer is not used, since a press
// always rebuilds the view.
using Handler = std::function<bool(States, Tx&)>;
using Update = std::move_only_function<bool(States, Tx&)>;
// Queues an update on the application and wakes its event loop; false once it is gone.
using QueueUpdate = std::function<bool(Update)>;

// The application's shortcut state, held by its shared record from its description on.
class AppShortcuts {
 public:
  AppShortcuts();

  // Declares a chord before the event loop starts; a text that does not parse is kept as its
  // error and reported at start-up.
  void declare(std::string_view chord, Handler handler);
  // Accepts chords without ⌘, ⌃ or ⌥.
  void allow_plain_chords(bool allow) { allow_plain_chords_.store(allow); }

  const std::shared_ptr<shortcuts::Control>& control() const { return control_; }
  // Whether a callback is bound to the id now.
  bool has_callback(ShortcutId id) const;

 private:
  friend shortcuts::Guard register_app_shortcuts(const std::shared_ptr<AppShortcuts>&, QueueUpdate,
                                                 shortcuts::Waker, bool);
  struct Callbacks {
    mutable std::mutex mutex;
    std::map<ShortcutId, Handler> map;
  };
  struct Declaration {
    std::expected<Shortcut, ShortcutError> chord;
    Handler handler;
  };
  const std::shared_ptr<shortcuts::Control> control_;
  const std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
  std::mutex declarations_mutex_;
  std::vector<Declaration> declarations_;
  std::atomic<bool> allow_plain_chords_{false};
};

// Starts the application's shortcuts on the calling thread, which runs its event loop: makes
// the engine (headless: chords are only recorded), records the thread and the waker and
// registers the declarations, printing each failure as a "quon: {}" line.
shortcuts::Guard register_app_shortcuts(const std::shared_ptr<AppShortcuts>& app, QueueUpdate queue,
                                        shortcuts::Waker waker, bool headless);

// Registers a chord under an id with the owner's engine: directly on the owner thread, else
// through a queued request that the next drain answers.
std::expected<void, ShortcutError> register_through(shortcuts::Control& control, ShortcutId id,
                                                    const Shortcut& chord);
// Presses a registered chord as the user would; the same thread rules.
std::expected<void, ShortcutError> trigger(shortcuts::Control& control, const Shortcut& chord);

}  // namespace quon::platform::service
