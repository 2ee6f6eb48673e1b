// Hotkey texts in the user's terms: one key's label with Mac names and arrow symbols, a stored
// binding's label, the canonical text of the keys held during a capture, and the names that
// mean the same key; and the capture itself, which records a new hotkey from the keys held.
#pragma once

#include <functional>
#include <memory>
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

// The keys held right now; the live source asks the platform's key-state reader.
using KeySource = std::shared_ptr<const std::function<std::vector<hotkey::HotkeyToken>()>>;
KeySource live_key_source();

struct CaptureOutcome {
  enum class Kind : uint8_t { Pending, Cancelled, Done };
  Kind kind = Kind::Pending;
  std::string text;  // Done's binding text
  friend bool operator==(const CaptureOutcome&, const CaptureOutcome&) = default;
};

// A hotkey being recorded from the keys held, sampled on the main thread: every key pressed
// after the start counts once, keys already held at the start count only after a release,
// Escape cancels, and the capture ends when everything captured is released.
struct Capture {
  std::vector<hotkey::HotkeyToken> captured;  // in the order first seen
  std::vector<hotkey::HotkeyToken> down;      // held now and not in `held`
  std::vector<hotkey::HotkeyToken> held;      // held at the start and not released since
  KeySource source = live_key_source();
  bool active = false;

  void begin();
  void cancel();
  CaptureOutcome sample();
  // The binding text of `captured`; none before a key or for one the parser rejects.
  std::optional<std::string> text() const { return format_captured(captured); }
};

}  // namespace vorlane::views::capture
