// The simulated desktop's side of Carbon: the hot-key service with its registered shortcuts,
// shortcuts held by other applications, failure injection and activations (from physical key
// presses or sent directly), and the secure-event-input count, which answers the layer's
// secure-input calls (sim.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/carbon/event_hotkey.h"
#include "os/carbon/hotkey.h"

namespace os::carbon::sim {

// Back to no shortcuts registered or occupied, no failures, no calls counted and secure input
// off with no refusals pending; the installed handler stays, as it is installed once per process.
void reset();

enum class Operation { CreateManager, Register, Unregister };

// The next `times` calls of that operation fail with `message` (every one with times -1).
void inject_failure(Operation op, std::string message, int times = 1);

// Another application holds this combination: registering it fails.
void occupy(uint32_t modifiers, cg::KeyCode key);

// Every shortcut registered now, in registration order.
std::vector<HotKey> registered();
// How many times each operation was called since the last reset.
int calls(Operation op);

// Sends an activation to the installed handler through the main queue.
void activate(uint32_t id, HotKeyState state);

// For the physical keyboard: a key went down or up while the modifier keys are as the
// keyboard state says; a registered shortcut whose key and exact modifiers match is reported.
void key_event(cg::KeyCode key, bool down);

// The count of secure-input enables not undone yet.
uint32_t secure_event_input_count();
// How many times secure input was asked to be enabled and disabled since the last reset,
// refused requests included.
struct SecureInputCalls {
  uint32_t enables = 0;
  uint32_t disables = 0;
  friend bool operator==(const SecureInputCalls&, const SecureInputCalls&) = default;
};
SecureInputCalls secure_event_input_calls();
// The next `times` enables are refused with `status` (every one with times -1).
void fail_secure_event_input(int32_t status, int times = 1);

// The Event Manager's hot keys (event_hotkey.h): calls counted, failures injected, what is
// registered and installed, and a press sent through the installed handlers.
enum class EventCall { Install, Remove, Register, Unregister };
int event_calls(EventCall call);
// The next `times` calls fail with `status` (every one with times -1).
void fail_event_call(EventCall call, OSStatus status, int times = 1);
struct EventHotKey {
  uint32_t key_code = 0;
  uint32_t modifiers = 0;
  EventHotKeyID id;
  uint32_t options = 0;
  friend bool operator==(const EventHotKey&, const EventHotKey&) = default;
};
// In registration order.
std::vector<EventHotKey> event_hot_keys();
size_t event_handlers();
// Hands a hot-key press to the installed handlers now, on the calling (main) thread, newest
// first until one takes it; the last status. Without a direct object the event carries no id.
OSStatus send_hot_key_pressed(EventHotKeyID id, bool with_direct_object = true);

// For the carbon layer.
std::optional<Error> take_failure(Operation op);
uint64_t new_manager();
std::optional<Error> add(uint64_t manager, const HotKey& hotkey);
std::optional<Error> remove(uint64_t manager, const HotKey& hotkey);
void remove_all(uint64_t manager);
void set_handler(HotKeyHandler handler);

}  // namespace os::carbon::sim
