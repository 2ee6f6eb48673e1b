// The simulated hot-key service, and the secure-event-input count with the calls it answers.
#include "os/carbon/sim.h"

#include <algorithm>
#include <cstring>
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

struct EventHotKeyEntry {
  uint64_t ref;
  sim::EventHotKey hot_key;
};

struct HandlerEntry {
  uint64_t ref;
  EventHandlerProc proc;
  std::vector<EventTypeSpec> types;
  void* user_data;
};

struct StatusInjection {
  OSStatus status = 0;
  int times = 0;
};

struct Service {
  std::map<sim::Operation, Injection> failures;
  std::map<sim::EventCall, StatusInjection> event_failures;
  std::map<sim::EventCall, int> event_calls;
  std::vector<EventHotKeyEntry> event_hot_keys;
  std::vector<HandlerEntry> event_handlers;  // oldest first
  uint64_t next_ref = 1;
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

// Whether a combination is held: by another application, a manager or an Event Manager hot key.
bool taken(const Service& s, uint32_t modifiers, cg::KeyCode key) {
  if (s.occupied.contains({modifiers, key})) return true;
  for (const auto& r : s.registered)
    if (r.hotkey.modifiers == modifiers && r.hotkey.key_code == key) return true;
  for (const auto& e : s.event_hot_keys)
    if (e.hot_key.modifiers == modifiers && e.hot_key.key_code == key) return true;
  return false;
}

// Counts the call and answers an injected failure, if one is due.
std::optional<OSStatus> event_call(Service& s, sim::EventCall call) {
  ++s.event_calls[call];
  auto it = s.event_failures.find(call);
  if (it == s.event_failures.end()) return std::nullopt;
  const OSStatus status = it->second.status;
  if (it->second.times != -1 && --it->second.times <= 0) s.event_failures.erase(it);
  return status;
}

constexpr uint64_t kApplicationTarget = 1;

}  // namespace

namespace sim {

void reset() {
  service().with([](Service& s) {
    s.failures.clear();
    s.calls.clear();
    s.occupied.clear();
    s.registered.clear();
    s.held.reset();
    s.event_failures.clear();
    s.event_calls.clear();
    s.event_hot_keys.clear();
    s.event_handlers.clear();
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
  if (!down) return;
  const auto pressed = service().with([&](const Service& s) -> std::optional<EventHotKeyID> {
    const uint32_t mods = held_modifiers();
    for (const auto& e : s.event_hot_keys)
      if (e.hot_key.key_code == key && e.hot_key.modifiers == mods) return e.hot_key.id;
    return std::nullopt;
  });
  if (pressed) os::dispatch::async_main([id = *pressed] { send_hot_key_pressed(id); });
}

int event_calls(EventCall call) {
  return service().with([&](const Service& s) {
    auto it = s.event_calls.find(call);
    return it == s.event_calls.end() ? 0 : it->second;
  });
}

void fail_event_call(EventCall call, OSStatus status, int times) {
  service().with([&](Service& s) { s.event_failures[call] = {status, times}; });
}

std::vector<EventHotKey> event_hot_keys() {
  return service().with([](const Service& s) {
    std::vector<EventHotKey> out;
    for (const auto& e : s.event_hot_keys)
      out.push_back(e.hot_key);
    return out;
  });
}

size_t event_handlers() {
  return service().with([](const Service& s) { return s.event_handlers.size(); });
}

OSStatus send_hot_key_pressed(EventHotKeyID id, bool with_direct_object) {
  const Event event{kEventClassKeyboard, kEventHotKeyPressed, with_direct_object, id};
  // Newest first; the list is read again after each handler, which may install or remove some.
  std::vector<uint64_t> seen;
  OSStatus status = kEventNotHandledErr;
  for (;;) {
    const auto next = service().with([&](const Service& s) -> std::optional<HandlerEntry> {
      for (auto it = s.event_handlers.rbegin(); it != s.event_handlers.rend(); ++it) {
        if (std::find(seen.begin(), seen.end(), it->ref) != seen.end()) continue;
        for (const auto& t : it->types)
          if (t.event_class == event.event_class && t.event_kind == event.event_kind) return *it;
      }
      return std::nullopt;
    });
    if (!next) return status;
    seen.push_back(next->ref);
    status = next->proc(EventHandlerCallRef{next->ref}, &event, next->user_data);
    if (status != kEventNotHandledErr) return status;
  }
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
    if (taken(s, hotkey.modifiers, hotkey.key_code))
      return Error("the hotkey is already registered");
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

EventTargetRef get_application_event_target() {
  return EventTargetRef{kApplicationTarget};
}

OSStatus install_event_handler(EventTargetRef target, EventHandlerProc handler,
                               std::span<const EventTypeSpec> types, void* user_data,
                               EventHandlerRef* out_ref) {
  return service().with([&](Service& s) -> OSStatus {
    if (auto failure = event_call(s, sim::EventCall::Install)) return *failure;
    if (target.value != kApplicationTarget || !handler || types.empty()) return kParamErr;
    const uint64_t ref = s.next_ref++;
    s.event_handlers.push_back({ref, handler, {types.begin(), types.end()}, user_data});
    if (out_ref) *out_ref = EventHandlerRef{ref};
    return kNoErr;
  });
}

OSStatus remove_event_handler(EventHandlerRef handler) {
  return service().with([&](Service& s) -> OSStatus {
    if (auto failure = event_call(s, sim::EventCall::Remove)) return *failure;
    const auto removed = std::erase_if(
        s.event_handlers, [&](const HandlerEntry& h) { return h.ref == handler.value; });
    return removed ? kNoErr : kParamErr;
  });
}

OSStatus register_event_hot_key(uint32_t key_code, uint32_t modifiers, EventHotKeyID hot_key_id,
                                EventTargetRef target, uint32_t options, EventHotKeyRef* out_ref) {
  return service().with([&](Service& s) -> OSStatus {
    if (auto failure = event_call(s, sim::EventCall::Register)) return *failure;
    if (target.value != kApplicationTarget || key_code > 0x7F) return kParamErr;
    if (taken(s, modifiers, cg::KeyCode(key_code))) return kEventHotKeyExistsErr;
    const uint64_t ref = s.next_ref++;
    s.event_hot_keys.push_back({ref, {key_code, modifiers, hot_key_id, options}});
    if (out_ref) *out_ref = EventHotKeyRef{ref};
    return kNoErr;
  });
}

OSStatus unregister_event_hot_key(EventHotKeyRef hot_key) {
  return service().with([&](Service& s) -> OSStatus {
    if (auto failure = event_call(s, sim::EventCall::Unregister)) return *failure;
    const auto removed = std::erase_if(
        s.event_hot_keys, [&](const EventHotKeyEntry& e) { return e.ref == hot_key.value; });
    return removed ? kNoErr : kEventHotKeyInvalidErr;
  });
}

OSStatus get_event_parameter(EventRef event, uint32_t name, uint32_t desired_type,
                             uint32_t* actual_type, size_t buffer_size, size_t* actual_size,
                             void* data) {
  if (!event) return kParamErr;
  if (name != kEventParamDirectObject || !event->has_hot_key_id) return kEventParameterNotFoundErr;
  if (desired_type != kTypeEventHotKeyID) return kEventParameterNotFoundErr;
  if (buffer_size < sizeof(EventHotKeyID) || !data) return kParamErr;
  std::memcpy(data, &event->hot_key_id, sizeof(EventHotKeyID));
  if (actual_type) *actual_type = kTypeEventHotKeyID;
  if (actual_size) *actual_size = sizeof(EventHotKeyID);
  return kNoErr;
}

bool is_secure_event_input_enabled() {
  return secure_input().with([](const SecureInput& s) { return s.count > 0; });
}

}  // namespace os::carbon
