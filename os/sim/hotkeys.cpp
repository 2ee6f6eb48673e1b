// State of the simulated hot-key service.
#include "os/sim/hotkeys.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "os/cg/key_codes.h"
#include "os/dispatch/main_queue.h"
#include "os/sim/keyboard.h"
#include "os/sim/sim.h"

namespace os::sim::hotkeys {
namespace {

using os::carbon::Error;
using os::carbon::HotKey;
using os::carbon::HotKeyState;

struct Injection {
  std::string message;
  int times = 0;
};

struct Registration {
  uint64_t manager;
  HotKey hotkey;
};

struct State {
  std::mutex mutex;
  std::map<Operation, Injection> failures;
  std::map<Operation, int> calls;
  std::set<std::pair<uint32_t, os::cg::KeyCode>> occupied;
  std::vector<Registration> registered;
  std::optional<uint32_t> held;  // the shortcut whose key is down
  uint64_t next_manager = 1;
  // Kept across resets: it is installed once per process.
  std::shared_ptr<os::carbon::HotKeyHandler> handler;
};

State& state() {
  static State s;
  return s;
}

const os::sim::OnReset reset_hotkeys([] {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.failures.clear();
  s.calls.clear();
  s.occupied.clear();
  s.registered.clear();
  s.held.reset();
});

uint32_t held_modifiers() {
  using os::cg::EventSourceStateId;
  auto down = [](os::cg::KeyCode key) {
    return os::sim::keyboard::key_state(EventSourceStateId::HidSystemState, key);
  };
  uint32_t mods = 0;
  namespace key = os::cg::key;
  if (down(key::kCommand) || down(key::kRightCommand)) mods |= os::carbon::kCmdKey;
  if (down(key::kShift) || down(key::kRightShift)) mods |= os::carbon::kShiftKey;
  if (down(key::kOption) || down(key::kRightOption)) mods |= os::carbon::kOptionKey;
  if (down(key::kControl) || down(key::kRightControl)) mods |= os::carbon::kControlKey;
  return mods;
}

}  // namespace

void inject_failure(Operation op, std::string message, int times) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.failures[op] = {std::move(message), times};
}

void occupy(uint32_t modifiers, os::cg::KeyCode key) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.occupied.insert({modifiers, key});
}

std::vector<HotKey> registered() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<HotKey> out;
  for (const auto& r : s.registered)
    out.push_back(r.hotkey);
  return out;
}

int calls(Operation op) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.calls.find(op);
  return it == s.calls.end() ? 0 : it->second;
}

void activate(uint32_t id, HotKeyState hotkey_state) {
  std::shared_ptr<os::carbon::HotKeyHandler> handler;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    handler = s.handler;
  }
  if (!handler) return;
  os::dispatch::async_main([handler, id, hotkey_state] { (*handler)(id, hotkey_state); });
}

void key_event(os::cg::KeyCode key, bool down) {
  std::optional<uint32_t> report;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (down) {
      uint32_t mods = held_modifiers();
      for (const auto& r : s.registered) {
        if (r.hotkey.key_code == key && r.hotkey.modifiers == mods) {
          s.held = r.hotkey.id;
          report = r.hotkey.id;
          break;
        }
      }
    } else if (s.held) {
      auto it = std::find_if(s.registered.begin(), s.registered.end(),
                             [&](const Registration& r) { return r.hotkey.id == *s.held; });
      if (it != s.registered.end() && it->hotkey.key_code == key) {
        report = *s.held;
        s.held.reset();
      }
    }
  }
  if (report) activate(*report, down ? HotKeyState::Pressed : HotKeyState::Released);
}

std::optional<Error> take_failure(Operation op) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls[op];
  auto it = s.failures.find(op);
  if (it == s.failures.end()) return std::nullopt;
  Error error(it->second.message);
  if (it->second.times != -1 && --it->second.times <= 0) s.failures.erase(it);
  return error;
}

uint64_t new_manager() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.next_manager++;
}

std::optional<Error> add(uint64_t manager, const HotKey& hotkey) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bool taken = s.occupied.contains({hotkey.modifiers, hotkey.key_code}) ||
               std::any_of(s.registered.begin(), s.registered.end(),
                           [&](const Registration& r) { return r.hotkey.id == hotkey.id; });
  if (taken) return Error("the hotkey is already registered");
  s.registered.push_back({manager, hotkey});
  return std::nullopt;
}

std::optional<Error> remove(uint64_t manager, const HotKey& hotkey) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = std::find_if(s.registered.begin(), s.registered.end(), [&](const Registration& r) {
    return r.manager == manager && r.hotkey.id == hotkey.id;
  });
  if (it == s.registered.end()) return Error("the hotkey is not registered");
  if (s.held == hotkey.id) s.held.reset();
  s.registered.erase(it);
  return std::nullopt;
}

void remove_all(uint64_t manager) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.registered, [&](const Registration& r) { return r.manager == manager; });
}

void set_handler(os::carbon::HotKeyHandler handler) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.handler = std::make_shared<os::carbon::HotKeyHandler>(std::move(handler));
}

}  // namespace os::sim::hotkeys
