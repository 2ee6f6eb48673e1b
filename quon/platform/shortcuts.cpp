// Global shortcuts over the hot-key service: each window's registration owns a hot-key manager
// whose handler hears only its own hot keys, so the application's other hot keys stay theirs.
#include "quon/platform/shortcuts.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "os/carbon/hotkey.h"

namespace quon::platform::shortcuts {

struct Registration {
  // Written by any thread that reports a fired shortcut; taken by the drain.
  std::mutex mutex;
  std::vector<uint32_t> fired;
  Waker waker;
  bool flag = false;
  bool shortcut_flag = false;
  // Main thread only.
  std::optional<os::carbon::HotKeyManager> manager;
  struct Bound {
    uint32_t id;
    std::string chord;
    Handler handler;
  };
  std::vector<Bound> bound;
};

struct Access {
  static std::vector<std::shared_ptr<Registration>> listening(Registry& r) {
    std::lock_guard lock(r.mutex_);
    std::vector<std::shared_ptr<Registration>> live;
    std::erase_if(r.listening_, [](const auto& w) { return w.expired(); });
    for (const auto& w : r.listening_)
      if (auto l = w.lock()) live.push_back(std::move(l));
    return live;
  }
  static void listen(Registry& r, const std::shared_ptr<Registration>& registration) {
    std::lock_guard lock(r.mutex_);
    r.listening_.push_back(registration);
  }
};

namespace {

std::expected<void, std::string> bind(Registration& r, const std::string& chord,
                                      const Handler& handler) {
  auto hotkey = os::carbon::parse_hotkey(chord);
  if (!hotkey)
    return std::unexpected(fmt::format("shortcut {}: {}", chord, hotkey.error().message()));
  if (auto done = r.manager->register_hotkey(*hotkey); !done)
    return std::unexpected(fmt::format("shortcut {}: {}", chord, done.error().message()));
  r.bound.push_back({hotkey->id, chord, handler});
  return {};
}

}  // namespace

void Registry::declare(std::string chord, Handler handler) {
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(chord), std::move(handler)});
}

std::vector<Registry::Entry> Registry::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void fire(Registration& registration, uint32_t hotkey_id) {
  Waker waker;
  {
    std::lock_guard lock(registration.mutex);
    registration.fired.push_back(hotkey_id);
    waker = registration.waker;
  }
  if (waker) waker();
}

Guard::Guard(std::shared_ptr<Registration> registration) : registration_(std::move(registration)) {}
Guard::Guard(Guard&&) noexcept = default;
Guard& Guard::operator=(Guard&&) noexcept = default;
// The registration's manager unregisters its hot keys when the last reference goes.
Guard::~Guard() = default;

bool Guard::drain(const std::function<bool(const Handler&)>& run) {
  if (!registration_) return false;
  std::vector<uint32_t> fired;
  {
    std::lock_guard lock(registration_->mutex);
    fired.swap(registration_->fired);
  }
  bool needs_frame = false;
  for (uint32_t id : fired) {
    // Copied: a handler may register further shortcuts, which grows the table.
    Handler handler;
    for (const auto& b : registration_->bound)
      if (b.id == id) handler = b.handler;
    if (handler) needs_frame |= run(handler);
  }
  return needs_frame;
}

std::vector<std::string> Guard::chords() const {
  std::vector<std::string> out;
  if (registration_)
    for (const auto& b : registration_->bound)
      out.push_back(b.chord);
  return out;
}

bool Guard::press(std::string_view chord) {
  const auto hotkey = os::carbon::parse_hotkey(chord);
  if (!registration_ || !hotkey) return false;
  for (const auto& b : registration_->bound)
    if (b.id == hotkey->id) {
      fire(*registration_, b.id);
      return true;
    }
  return false;
}

bool Guard::pending() const {
  if (!registration_) return false;
  std::lock_guard lock(registration_->mutex);
  return !registration_->fired.empty();
}

}  // namespace quon::platform::shortcuts

namespace quon::platform::service {

using shortcuts::Registration;

shortcuts::Guard register_app_shortcuts(const std::shared_ptr<shortcuts::Registry>& registry,
                                        shortcuts::Waker waker, bool flag, bool shortcut_flag) {
  auto r = std::make_shared<Registration>();
  r->waker = std::move(waker);
  r->flag = flag;
  r->shortcut_flag = shortcut_flag;
  auto manager = os::carbon::HotKeyManager::create();
  if (!manager) {
    base::log_line("quon: ", fmt::format("global shortcuts: {}", manager.error().message()));
    return shortcuts::Guard(nullptr);
  }
  r->manager.emplace(std::move(*manager));
  r->manager->set_event_handler(
      [weak = std::weak_ptr<Registration>(r)](uint32_t id, os::carbon::HotKeyState state) {
        if (state != os::carbon::HotKeyState::Pressed) return;
        if (auto live = weak.lock()) shortcuts::fire(*live, id);
      });
  for (const auto& e : registry->entries())
    if (auto done = shortcuts::bind(*r, e.chord, e.handler); !done)
      base::log_line("quon: ", done.error());
  shortcuts::Access::listen(*registry, r);
  return shortcuts::Guard(std::move(r));
}

std::expected<void, std::string> register_shortcut(
    const std::shared_ptr<shortcuts::Registry>& registry, std::string chord,
    shortcuts::Handler handler) {
  if (auto parsed = os::carbon::parse_hotkey(chord); !parsed)
    return std::unexpected(fmt::format("shortcut {}: {}", chord, parsed.error().message()));
  registry->declare(chord, handler);
  std::expected<void, std::string> result;
  for (const auto& r : shortcuts::Access::listening(*registry))
    if (auto done = shortcuts::bind(*r, chord, handler); !done && result) result = std::move(done);
  return result;
}

}  // namespace quon::platform::service
