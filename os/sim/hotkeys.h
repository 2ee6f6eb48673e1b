// The simulated hot-key service: registered shortcuts, shortcuts held by other applications,
// failure injection, and activations, from physical key presses or sent directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/carbon/hotkey.h"

namespace os::sim::hotkeys {

enum class Operation { CreateManager, Register, Unregister };

// The next `times` calls of that operation fail with `message` (every one with times -1).
void inject_failure(Operation op, std::string message, int times = 1);

// Another application holds this combination: registering it fails.
void occupy(uint32_t modifiers, os::cg::KeyCode key);

// Every shortcut registered now, in registration order.
std::vector<os::carbon::HotKey> registered();
// How many times each operation was called since the last reset.
int calls(Operation op);

// Sends an activation to the installed handler through the main queue.
void activate(uint32_t id, os::carbon::HotKeyState state);

// For the physical keyboard: a key went down or up while the modifier keys are as the
// keyboard state says; a registered shortcut whose key and exact modifiers match is reported.
void key_event(os::cg::KeyCode key, bool down);

// For the carbon layer.
std::optional<os::carbon::Error> take_failure(Operation op);
uint64_t new_manager();
std::optional<os::carbon::Error> add(uint64_t manager, const os::carbon::HotKey& hotkey);
std::optional<os::carbon::Error> remove(uint64_t manager, const os::carbon::HotKey& hotkey);
void remove_all(uint64_t manager);
void set_handler(os::carbon::HotKeyHandler handler);

}  // namespace os::sim::hotkeys
