// State of the simulated keyboard.
#include "os/sim/keyboard.h"

#include <map>
#include <mutex>
#include <set>

#include "base/no_destructor.h"
#include "os/sim/focused_app.h"
#include "os/sim/sim.h"

namespace os::sim::keyboard {
namespace {

using os::cg::EventSourceStateId;
using os::cg::KeyCode;

struct State {
  std::mutex mutex;
  std::set<KeyCode> hid_down;
  std::set<KeyCode> combined_down;
  std::map<Creation, int> nulls;
  std::vector<PostedEvent> posted;
};

// Detached threads (the hotkey poller) read the key state while the process exits.
State& state() {
  static base::NoDestructor<State> s;
  return *s;
}

const os::sim::OnReset reset_keyboard([] {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.hid_down.clear();
  s.combined_down.clear();
  s.nulls.clear();
  s.posted.clear();
});

void set_in(std::set<KeyCode>& keys, KeyCode key, bool down) {
  if (down) {
    keys.insert(key);
  } else {
    keys.erase(key);
  }
}

}  // namespace

void inject_null(Creation which, int times) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (times == 0) {
    s.nulls.erase(which);
  } else {
    s.nulls[which] = times;
  }
}

void set_key_down(KeyCode key, bool down) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  set_in(s.hid_down, key, down);
  set_in(s.combined_down, key, down);
}

void set_key_state(EventSourceStateId state_id, KeyCode key, bool down) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  set_in(state_id == EventSourceStateId::HidSystemState ? s.hid_down : s.combined_down, key, down);
}

bool key_state(EventSourceStateId state_id, KeyCode key) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const auto& keys = state_id == EventSourceStateId::HidSystemState ? s.hid_down : s.combined_down;
  return keys.contains(key);
}

std::vector<PostedEvent> posted_events() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.posted;
}

bool take_null(Creation which) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.nulls.find(which);
  if (it == s.nulls.end()) return false;
  if (it->second != kAlways && --it->second == 0) s.nulls.erase(it);
  return true;
}

void post(os::cg::EventTapLocation tap, const os::cg::Event& event) {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.posted.push_back({tap, event, std::chrono::steady_clock::now()});
    if (tap == os::cg::EventTapLocation::Hid) set_in(s.hid_down, event.key_code, event.key_down);
    set_in(s.combined_down, event.key_code, event.key_down);
  }
  os::sim::focused_app::receive(event);
}

}  // namespace os::sim::keyboard
