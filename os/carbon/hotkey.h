// Global shortcut registration as Carbon's hot-key service offers it: a manager that registers
// and unregisters shortcuts, a parser for shortcut texts such as "control+shift+KeyD", and the
// one process-wide hot-key event handler, which routes each activation (identifier, pressed or
// released) to the handler of the manager that registered that hot key. Several managers keep
// handlers side by side, so the framework and the application can each own shortcuts.
// Every operation belongs to the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/cg/event.h"
#include "os/error.h"

namespace os::carbon {

// Carbon's modifier bits.
inline constexpr uint32_t kCmdKey = 0x0100;
inline constexpr uint32_t kShiftKey = 0x0200;
inline constexpr uint32_t kOptionKey = 0x0800;
inline constexpr uint32_t kControlKey = 0x1000;

struct HotKey {
  uint32_t modifiers = 0;
  os::cg::KeyCode key_code = 0;
  uint32_t id = 0;  // the same for the same modifiers and key
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

enum class HotKeyState : uint8_t { Pressed, Released };

using HotKeyHandler = std::function<void(uint32_t id, HotKeyState state)>;

using Error = os::Error;

// Modifiers "control", "alt" (or "option"), "shift", "super" (or "command"), joined by "+",
// then one key: "KeyA".."KeyZ", a digit, "F1".."F20", "Space", "Enter", "Tab", "Escape",
// "Backspace", "Delete", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown",
// "ArrowLeft", "ArrowRight" or a punctuation name ("Comma", "BracketLeft", ...).
std::expected<HotKey, Error> parse_hotkey(std::string_view text);

class HotKeyManager {
 public:
  static std::expected<HotKeyManager, Error> create();

  HotKeyManager(HotKeyManager&& other) noexcept;
  HotKeyManager& operator=(HotKeyManager&& other) noexcept;
  HotKeyManager(const HotKeyManager&) = delete;
  HotKeyManager& operator=(const HotKeyManager&) = delete;
  // Unregisters every shortcut this manager still holds.
  ~HotKeyManager();

  std::expected<void, Error> register_hotkey(const HotKey& hotkey);
  std::expected<void, Error> unregister_hotkey(const HotKey& hotkey);

  // Activations of the hot keys this manager registered reach `handler` on the main thread,
  // until it is replaced, cleared (an empty handler) or the manager goes.
  void set_event_handler(HotKeyHandler handler);

 private:
  explicit HotKeyManager(uint64_t handle) : handle_(handle) {}
  uint64_t handle_ = 0;
};

// A handler that hears every activation, beside the managers' handlers (a later call replaces
// it; an empty one removes it). Reports arrive on the main thread.
void set_hotkey_event_handler(HotKeyHandler handler);

}  // namespace os::carbon
