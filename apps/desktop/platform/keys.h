// The key table: macOS virtual key codes of hotkey tokens, the down test over the system's
// key state, and the list of tokens held right now.
#pragma once

#include <optional>
#include <vector>

#include "core/hotkey.h"
#include "os/cg/event.h"

namespace vorlane::keys {

struct KeyEntry {
  os::cg::KeyCode primary;
  std::optional<os::cg::KeyCode> alternate;  // the right key of an unsided modifier
  friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

// None when the token has no key code (Insert, F21 to F24, characters outside the table).
std::optional<KeyEntry> key_codes(const hotkey::HotkeyToken& token);

// Down in the HID system state, or else in the combined session state.
bool is_key_down(os::cg::KeyCode code);
bool is_token_down(const hotkey::HotkeyToken& token);
// Every token down, checked in order and stopping at the first that is not; an empty binding
// is never down.
bool is_binding_down(const hotkey::HotkeyBinding& binding);

// The sided tokens whose keys are down now, in a fixed order (modifiers first, then named
// keys, letters, digits, function keys and punctuation).
std::vector<hotkey::HotkeyToken> pressed_keys();

}  // namespace vorlane::keys
