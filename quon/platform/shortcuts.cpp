// The global shortcut service: engines in a registry local to the owner thread, the control's
// queued requests answered through one-message channels, and delivery of presses to the
// application as updates of its state.
#include "quon/platform/shortcuts.h"

#include <algorithm>
#include <future>

#include "base/log.h"

namespace quon::platform::shortcuts {

namespace {

std::atomic<ShortcutId> next_id_counter{1};
std::atomic<uint64_t> next_shortcut_owner{1};

struct ShortcutRegistry {
  std::mutex mutex;
  std::vector<std::pair<ShortcutId, Shortcut>> entries;
};

ShortcutRegistry& process_registry() {
  static ShortcutRegistry* r =
      new ShortcutRegistry;  // never destroyed: engines of other threads may outlive it
  return *r;
}

// The engines of the applications whose event loop runs on this thread, by owner id.
std::map<uint64_t, std::shared_ptr<Engine>>& shortcut_engines() {
  thread_local std::map<uint64_t, std::shared_ptr<Engine>> map;
  return map;
}

std::shared_ptr<Engine> find_shortcut_engine(uint64_t owner) {
  auto& map = shortcut_engines();
  auto it = map.find(owner);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

std::optional<ShortcutId> take_id() {
  ShortcutId current = next_id_counter.load();
  do {
    if (current == 0xFFFFFFFFu) return std::nullopt;
  } while (!next_id_counter.compare_exchange_weak(current, current + 1));
  return current;
}

void set_next_id(ShortcutId next) {
  next_id_counter.store(next);
}

std::vector<std::pair<ShortcutId, Shortcut>> registry() {
  ShortcutRegistry& r = process_registry();
  std::lock_guard lock(r.mutex);
  return r.entries;
}

Engine::~Engine() {
  backend_.reset();
  {
    ShortcutRegistry& r = process_registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const auto& e) { return shortcuts_.contains(e.first); });
  }
  shortcuts_.clear();
}

std::expected<void, ShortcutError> Engine::register_shortcut(ShortcutId id, const Shortcut& chord) {
  const auto same = [&](const auto& e) { return e.second == chord; };
  if (std::any_of(shortcuts_.begin(), shortcuts_.end(), same))
    return std::unexpected(ShortcutError{ShortcutError::Kind::AlreadyRegistered, {}});
  if (headless_) {
    shortcuts_.emplace(id, chord);
    return {};
  }
  {
    ShortcutRegistry& r = process_registry();
    std::lock_guard lock(r.mutex);
    if (std::any_of(r.entries.begin(), r.entries.end(), same))
      return std::unexpected(ShortcutError{ShortcutError::Kind::AlreadyRegistered, {}});
  }
  if (!backend_) {
    auto made = make_native(callback_);
    if (!made) return std::unexpected(made.error());
    backend_ = std::move(*made);
  }
  if (auto done = backend_->register_shortcut(id, chord); !done) {
    // A backend with nothing registered is not kept: its event handler goes with it.
    if (shortcuts_.empty()) backend_.reset();
    return done;
  }
  {
    ShortcutRegistry& r = process_registry();
    std::lock_guard lock(r.mutex);
    r.entries.emplace_back(id, chord);
  }
  shortcuts_.emplace(id, chord);
  return {};
}

std::expected<void, ShortcutError> Engine::trigger(const Shortcut& chord) {
  for (const auto& [id, registered] : shortcuts_)
    if (registered == chord) {
      (*callback_)(id, std::nullopt);
      return {};
    }
  return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownRegistration, {}});
}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    end();
    control_ = std::move(other.control_);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

Guard::~Guard() {
  end();
}

void Guard::end() {
  if (!control_) return;
  std::vector<Operation> dropped;
  {
    std::lock_guard lock(control_->mutex);
    dropped.swap(control_->pending);
    control_->closed = true;
  }
  // Their callers hear that the application is not running.
  dropped.clear();
  shortcut_engines().erase(control_->owner);
  if (cleanup_) std::exchange(cleanup_, nullptr)();
  control_.reset();
}

void Guard::drain() {
  if (!control_) return;
  std::vector<Operation> ops;
  {
    std::lock_guard lock(control_->mutex);
    ops.swap(control_->pending);
  }
  const std::shared_ptr<Engine> engine = find_shortcut_engine(control_->owner);
  if (!engine) return;
  for (Operation& op : ops)
    op(*engine);
}

bool Guard::pending() const {
  if (!control_) return false;
  std::lock_guard lock(control_->mutex);
  return !control_->pending.empty();
}

}  // namespace quon::platform::shortcuts

namespace quon::platform::service {

using shortcuts::Control;
using shortcuts::Engine;

namespace {

using Result = std::expected<void, ShortcutError>;

// Runs `op` on the owner's engine: directly on the owner thread, else queued for its next
// drain while this thread waits for the answer.
Result on_owner(Control& control, std::move_only_function<Result(Engine&)> op) {
  std::unique_lock lock(control.mutex);
  if (!control.owner_thread || control.closed)
    return std::unexpected(ShortcutError{ShortcutError::Kind::AppNotRunning, {}});
  const std::shared_ptr<const shortcuts::Waker> waker = control.waker;
  if (*control.owner_thread == std::this_thread::get_id()) {
    lock.unlock();
    const std::shared_ptr<Engine> engine = shortcuts::find_shortcut_engine(control.owner);
    if (!engine) return std::unexpected(ShortcutError{ShortcutError::Kind::AppNotRunning, {}});
    Result result = op(*engine);
    if (waker && *waker) (*waker)();
    return result;
  }
  std::promise<Result> channel;
  std::future<Result> answer = channel.get_future();
  control.pending.push_back([op = std::move(op), channel = std::move(channel)](
                                Engine& engine) mutable { channel.set_value(op(engine)); });
  lock.unlock();
  if (waker && *waker) (*waker)();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The request was dropped unrun.
    return std::unexpected(ShortcutError{ShortcutError::Kind::AppNotRunning, {}});
  }
}

}  // namespace

AppShortcuts::AppShortcuts()
    : control_(std::make_shared<Control>(shortcuts::next_shortcut_owner.fetch_add(1))) {}

void AppShortcuts::declare(std::string_view chord, Handler handler) {
  std::lock_guard lock(declarations_mutex_);
  declarations_.push_back({Shortcut::from_str(chord), std::move(handler)});
}

bool AppShortcuts::has_callback(ShortcutId id) const {
  std::lock_guard lock(callbacks_->mutex);
  return callbacks_->map.contains(id);
}

shortcuts::Guard register_app_shortcuts(const std::shared_ptr<AppShortcuts>& app, QueueUpdate queue,
                                        shortcuts::Waker waker, bool headless) {
  const std::weak_ptr<AppShortcuts> weak = app;
  auto callback = std::make_shared<const shortcuts::Callback>(
      [weak, queue = std::move(queue)](ShortcutId id, std::optional<std::string> text) {
        if (!weak.lock()) return;
        queue(Update([weak, id, text = std::move(text)](States states, Tx& tx) mutable {
          const std::shared_ptr<AppShortcuts> live = weak.lock();
          if (!live) return false;
          Handler handler;
          {
            std::lock_guard lock(live->callbacks_->mutex);
            if (auto it = live->callbacks_->map.find(id); it != live->callbacks_->map.end())
              handler = it->second;
          }
          if (handler) {
            tx.shortcut_text = std::move(text);
            handler(states, tx);
            tx.shortcut_text.reset();
          }
          return true;
        }));
      });
  Control& control = *app->control_;
  shortcuts::shortcut_engines()[control.owner] =
      std::make_shared<Engine>(std::move(callback), headless);
  {
    std::lock_guard lock(control.mutex);
    control.owner_thread = std::this_thread::get_id();
    control.waker = std::make_shared<const shortcuts::Waker>(std::move(waker));
    control.closed = false;
  }
  shortcuts::Guard guard(app->control_, [callbacks = app->callbacks_] {
    std::lock_guard lock(callbacks->mutex);
    callbacks->map.clear();
  });
  std::lock_guard lock(app->declarations_mutex_);
  for (auto& d : std::exchange(app->declarations_, {})) {
    auto done = [&]() -> Result {
      if (!d.chord) return std::unexpected(d.chord.error());
      if (!app->allow_plain_chords_.load())
        if (auto ok = d.chord->require_modifier(); !ok) return ok;
      const auto id = shortcuts::take_id();
      if (!id)
        return std::unexpected(
            ShortcutError{ShortcutError::Kind::Backend, "shortcut id space exhausted"});
      {
        std::lock_guard callbacks_lock(app->callbacks_->mutex);
        app->callbacks_->map[*id] = d.handler;
      }
      auto registered = register_through(control, *id, *d.chord);
      if (!registered) {
        std::lock_guard callbacks_lock(app->callbacks_->mutex);
        app->callbacks_->map.erase(*id);
      }
      return registered;
    }();
    if (!done) base::log_line("quon: ", done.error().message());
  }
  return guard;
}

std::expected<void, ShortcutError> register_through(Control& control, ShortcutId id,
                                                    const Shortcut& chord) {
  return on_owner(control, [id, chord](Engine& e) { return e.register_shortcut(id, chord); });
}

std::expected<void, ShortcutError> trigger(Control& control, const Shortcut& chord) {
  return on_owner(control, [chord](Engine& e) { return e.trigger(chord); });
}

}  // namespace quon::platform::service
