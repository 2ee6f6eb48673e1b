// The simulated hot-key service, and the secure-event-input count with the calls it answers.
#include "os/carbon/sim.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/guarded.h"
#include "os/carbon/secure_input.h"
#include "os/cg/key_codes.h"
#include "os/cg/sim.h"
#include "os/dispatch/main_queue.h"

namespace os::carbon {
namespace {

struct Injection {
  std::string message;
  int times = 0;
};

struct Registration {
  uint64_t manager;
  HotKey hotkey;
};

struct Service {
  std::map<sim::Operation, Injection> failures;
  std::map<sim::Operation, int> calls;
  std::set<std::pair<uint32_t, cg::KeyCode>> occupied;
  std::vector<Registration> registered;
  std::optional<uint32_t> held;  // the shortcut whose key is down
  uint64_t next_manager = 1;
  // Kept across resets: it is installed once per process.
  std::shared_ptr<HotKeyHandler> handler;
};

base::Guarded<Service>& service() {
  static base::Guarded<Service> s;
  return s;
}

struct SecureInput {
  uint32_t count = 0;
  sim::SecureInputCalls calls;
  int32_t refusal = 0;
  int refusals = 0;
};

base::Guarded<SecureInput>& secure_input() {
  static base::Guarded<SecureInput> s;
  return s;
}

uint32_t held_modifiers() {
  auto down = [](cg::KeyCode key) {
    return cg::sim::key_state(cg::EventSourceStateId::HidSystemState, key);
  };
  uint32_t mods = 0;
  namespace key = cg::key;
  if (down(key::kCommand) || down(key::kRightCommand)) mods |= kCmdKey;
  if (down(key::kShift) || down(key::kRightShift)) mods |= kShiftKey;
  if (down(key::kOption) || down(key::kRightOption)) mods |= kOptionKey;
  if (down(key::kControl) || down(key::kRightControl)) mods |= kControlKey;
  return mods;
}

}  // namespace

namespace sim {

void reset() {
  service().with([](Service& s) {
    s.failures.clear();
    s.calls.clear();
    s.occupied.clear();
    s.registered.clear();
    s.held.reset();
  });
  secure_input().with([](SecureInput& s) { s = SecureInput{}; });
}

void inject_failure(Operation op, std::string message, int times) {
  service().with([&](Service& s) { s.failures[op] = {std::move(message), times}; });
}

void occupy(uint32_t modifiers, cg::KeyCode key) {
  service().with([&](Service& s) { s.occupied.insert({modifiers, key}); });
}

std::vector<HotKey> registered() {
  return service().with([](const Service& s) {
    std::vector<HotKey> out;
    for (const auto& r : s.registered)
      out.push_back(r.hotkey);
    return out;
  });
}

int calls(Operation op) {
  return service().with([&](const Service& s) {
    auto it = s.calls.find(op);
    return it == s.calls.end() ? 0 : it->second;
  });
}

void activate(uint32_t id, HotKeyState hotkey_state) {
  auto handler = service().with([](const Service& s) { return s.handler; });
  if (!handler) return;
  os::dispatch::async_main([handler, id, hotkey_state] { (*handler)(id, hotkey_state); });
}

void key_event(cg::KeyCode key, bool down) {
  const auto report = service().with([&](Service& s) -> std::optional<uint32_t> {
    if (down) {
      const uint32_t mods = held_modifiers();
      for (const auto& r : s.registered) {
        if (r.hotkey.key_code == key && r.hotkey.modifiers == mods) {
          s.held = r.hotkey.id;
          return r.hotkey.id;
        }
      }
    } else if (s.held) {
      auto it = std::find_if(s.registered.begin(), s.registered.end(),
                             [&](const Registration& r) { return r.hotkey.id == *s.held; });
      if (it != s.registered.end() && it->hotkey.key_code == key) return std::exchange(s.held, {});
    }
    return std::nullopt;
  });
  if (report) activate(*report, down ? HotKeyState::Pressed : HotKeyState::Released);
}

uint32_t secure_event_input_count() {
  return secure_input().with([](const SecureInput& s) { return s.count; });
}

SecureInputCalls secure_event_input_calls() {
  return secure_input().with([](const SecureInput& s) { return s.calls; });
}

void fail_secure_event_input(int32_t status, int times) {
  secure_input().with([&](SecureInput& s) {
    s.refusal = status;
    s.refusals = times;
  });
}

std::optional<Error> take_failure(Operation op) {
  return service().with([&](Service& s) -> std::optional<Error> {
    ++s.calls[op];
    auto it = s.failures.find(op);
    if (it == s.failures.end()) return std::nullopt;
    Error error(it->second.message);
    if (it->second.times != -1 && --it->second.times <= 0) s.failures.erase(it);
    return error;
  });
}

uint64_t new_manager() {
  return service().with([](Service& s) { return s.next_manager++; });
}

std::optional<Error> add(uint64_t manager, const HotKey& hotkey) {
  return service().with([&](Service& s) -> std::optional<Error> {
    const bool taken = s.occupied.contains({hotkey.modifiers, hotkey.key_code}) ||
                       std::any_of(s.registered.begin(), s.registered.end(),
                                   [&](const Registration& r) { return r.hotkey.id == hotkey.id; });
    if (taken) return Error("the hotkey is already registered");
    s.registered.push_back({manager, hotkey});
    return std::nullopt;
  });
}

std::optional<Error> remove(uint64_t manager, const HotKey& hotkey) {
  return service().with([&](Service& s) -> std::optional<Error> {
    auto it = std::find_if(s.registered.begin(), s.registered.end(), [&](const Registration& r) {
      return r.manager == manager && r.hotkey.id == hotkey.id;
    });
    if (it == s.registered.end()) return Error("the hotkey is not registered");
    if (s.held == hotkey.id) s.held.reset();
    s.registered.erase(it);
    return std::nullopt;
  });
}

void remove_all(uint64_t manager) {
  service().with([&](Service& s) {
    std::erase_if(s.registered, [&](const Registration& r) { return r.manager == manager; });
  });
}

void set_handler(HotKeyHandler handler) {
  service().with(
      [&](Service& s) { s.handler = std::make_shared<HotKeyHandler>(std::move(handler)); });
}

}  // namespace sim

OSStatus enable_secure_event_input() {
  return secure_input().with([](SecureInput& s) {
    ++s.calls.enables;
    if (s.refusals != 0) {
      if (s.refusals > 0) --s.refusals;
      return s.refusal;
    }
    ++s.count;
    return kNoErr;
  });
}

void disable_secure_event_input() {
  secure_input().with([](SecureInput& s) {
    ++s.calls.disables;
    if (s.count > 0) --s.count;
  });
}

bool is_secure_event_input_enabled() {
  return secure_input().with([](const SecureInput& s) { return s.count > 0; });
}

}  // namespace os::carbon
