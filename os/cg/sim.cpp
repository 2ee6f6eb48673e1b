// The simulated keyboard, focused application and window server session, which answers the
// session check.
#include "os/cg/sim.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "base/guarded.h"
#include "base/no_destructor.h"
#include "base/thread.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/cg/session.h"

namespace os::cg {
namespace {

using sim::Creation;
using sim::PostedEvent;

struct Keyboard {
  std::set<KeyCode> hid_down;
  std::set<KeyCode> combined_down;
  std::map<Creation, int> nulls;
  std::vector<PostedEvent> posted;
};

// Detached threads (the hotkey poller) read the key state while the process exits.
base::Guarded<Keyboard>& keyboard() {
  static base::NoDestructor<base::Guarded<Keyboard>> k;
  return *k;
}

std::atomic<bool> g_session{true};

void set_in(std::set<KeyCode>& keys, KeyCode key, bool down) {
  if (down) {
    keys.insert(key);
  } else {
    keys.erase(key);
  }
}

struct App {
  std::condition_variable changed;
  std::chrono::milliseconds lag{0};
  std::string document;
  std::vector<sim::focused_app::Paste> pastes;
  std::vector<Event> key_downs;
  uint64_t generation = 0;  // a reset orphans pastes still waiting out their lag
};

// Shared with lagged paste threads, which may outlive a test or the process's statics.
using SharedApp = std::shared_ptr<base::Guarded<App>>;
SharedApp app() {
  static auto a = std::make_shared<base::Guarded<App>>();
  return a;
}

// The application reads the pasteboard directly: injected failures belong to this process.
std::optional<std::string> pasteboard_text() {
  for (auto& item : appkit::sim::pasteboard::items()) {
    if (std::optional<std::string> text = appkit::pasteboard::text_of(item)) return text;
  }
  return std::nullopt;
}

void paste_now(const SharedApp& a, uint64_t generation) {
  auto text = pasteboard_text();
  a->with([&](App& s) {
    if (s.generation != generation || !text) return;
    s.document += *text;
    s.pastes.push_back({std::move(*text), std::chrono::steady_clock::now()});
    s.changed.notify_all();
  });
}

// A posted event reaches the application.
void receive(const Event& event) {
  auto a = app();
  struct Due {
    std::chrono::milliseconds lag;
    uint64_t generation;
  };
  const auto due = a->with([&](App& s) -> std::optional<Due> {
    if (!event.key_down) return std::nullopt;
    s.key_downs.push_back(event);
    if (event.key_code != key::kV || (event.flags & kEventFlagMaskCommand) == 0)
      return std::nullopt;
    return Due{s.lag, s.generation};
  });
  if (!due) return;
  if (due->lag.count() <= 0) {
    paste_now(a, due->generation);
    return;
  }
  auto started = base::spawn_detached([a, due = *due] {
    std::this_thread::sleep_for(due.lag);
    paste_now(a, due.generation);
  });
  // Without a thread the application pastes at once rather than not at all.
  if (!started) paste_now(a, due->generation);
}

}  // namespace

bool has_current_session() {
  return g_session;
}

namespace sim {

void reset() {
  keyboard().with([](Keyboard& k) { k = Keyboard{}; });
  g_session = true;
  app()->with([](App& s) {
    s.lag = std::chrono::milliseconds(0);
    s.document.clear();
    s.pastes.clear();
    s.key_downs.clear();
    ++s.generation;
    s.changed.notify_all();
  });
}

void inject_null(Creation which, int times) {
  keyboard().with([&](Keyboard& k) {
    if (times == 0) {
      k.nulls.erase(which);
    } else {
      k.nulls[which] = times;
    }
  });
}

void set_key_down(KeyCode key, bool down) {
  keyboard().with([&](Keyboard& k) {
    set_in(k.hid_down, key, down);
    set_in(k.combined_down, key, down);
  });
}

void set_key_state(EventSourceStateId state_id, KeyCode key, bool down) {
  keyboard().with([&](Keyboard& k) {
    set_in(state_id == EventSourceStateId::HidSystemState ? k.hid_down : k.combined_down, key,
           down);
  });
}

bool key_state(EventSourceStateId state_id, KeyCode key) {
  return keyboard().with([&](const Keyboard& k) {
    return (state_id == EventSourceStateId::HidSystemState ? k.hid_down : k.combined_down)
        .contains(key);
  });
}

std::vector<PostedEvent> posted_events() {
  return keyboard().with([](const Keyboard& k) { return k.posted; });
}

void set_window_server_session(bool present) {
  g_session = present;
}

bool take_null(Creation which) {
  return keyboard().with([&](Keyboard& k) {
    auto it = k.nulls.find(which);
    if (it == k.nulls.end()) return false;
    if (it->second != kAlways && --it->second == 0) k.nulls.erase(it);
    return true;
  });
}

void post(EventTapLocation tap, const Event& event) {
  keyboard().with([&](Keyboard& k) {
    k.posted.push_back({tap, event, std::chrono::steady_clock::now()});
    if (tap == EventTapLocation::Hid) set_in(k.hid_down, event.key_code, event.key_down);
    set_in(k.combined_down, event.key_code, event.key_down);
  });
  receive(event);
}

namespace focused_app {

void set_paste_lag(std::chrono::milliseconds lag) {
  app()->with([&](App& s) { s.lag = lag; });
}

std::string document() {
  return app()->with([](const App& s) { return s.document; });
}

void set_document(std::string text) {
  app()->with([&](App& s) { s.document = std::move(text); });
}

std::vector<Paste> pastes() {
  return app()->with([](const App& s) { return s.pastes; });
}

std::vector<Event> key_downs() {
  return app()->with([](const App& s) { return s.key_downs; });
}

bool wait_for_pastes(size_t count, std::chrono::milliseconds timeout) {
  auto a = app();
  auto s = a->lock();
  return s->changed.wait_for(s.held(), timeout, [&] { return s->pastes.size() >= count; });
}

}  // namespace focused_app
}  // namespace sim
}  // namespace os::cg
