// Key events of the window layer turned into the runtime's key events, and the unshifted
// character of a key for shortcut matching. The physical key codes are the window layer's
// (os/window/key_code.h).
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/window.h"
#include "quon/element/key_event.h"

namespace quon::window::keys {

// The modifier flags of the window layer's modifier state: cmd and logo both from Command.
element::Modifiers modifiers_of(uint32_t modifiers);
// map_key: none for modifier keys alone, named keys without a variant, unidentified and dead
// keys, and an empty character with cmd held.
std::optional<element::KeyEvent> map_key(const os::window::Key& logical, uint32_t modifiers);
// key_base: the key's character without modifiers, when it is exactly one.
std::optional<char32_t> key_base(const os::window::KeyEvent& event);

}  // namespace quon::window::keys
