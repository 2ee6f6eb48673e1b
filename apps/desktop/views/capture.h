// Hotkey texts in the user's terms: one key's label with Mac names and arrow symbols, a stored
// binding's label, the canonical text of the keys held during a capture, and the names that
// mean the same key.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hotkey.h"

namespace vorlane::views::capture {

// One key name's label ("Right Ctrl" → "Right Control" with Mac names, "Up" → "↑").
std::string token_label(std::string_view key, bool mac_names);

// Every "+"-separated part labelled with Mac names, joined by " + " (empty parts kept).
std::string pretty_hotkey_label(std::string_view hotkey);

// The keys pressed during a capture as canonical binding text: modifiers first (Ctrl, Alt,
// Shift, Win), ties in press order, duplicates dropped, sides dropped unless only modifiers
// were pressed. None for no keys or a combination the binding parser rejects.
std::optional<std::string> format_captured(std::span<const hotkey::HotkeyToken> tokens);

// The names that mean the same key as `name` (trimmed and lower-cased first), that name first;
// empty for an empty name.
std::vector<std::string> hotkey_aliases(std::string_view name);

// Whether the hotkey part names any of `names`, through its aliases.
bool has_any_token(std::string_view part, std::span<const std::string> names);

}  // namespace vorlane::views::capture
