// The global shortcut service's link to the system: a backend registers chords as
// system-wide hot keys and reports each press by the shortcut's id. The native backend
// registers them with the Carbon Event Manager under the 'quon' signature, so hot keys that
// other code of the process registers under its own signature never reach the service.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quon/element/shortcut.h"

namespace quon::platform::shortcuts {

using element::Shortcut;
using element::ShortcutError;

using ShortcutId = uint32_t;
// Called on every press with the shortcut's id and an optional text; shared, thread-safe.
using Callback = std::function<void(ShortcutId, std::optional<std::string>)>;

inline constexpr uint32_t kSignature = 0x71756F6E;  // 'quon'

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::expected<void, ShortcutError> register_shortcut(ShortcutId id,
                                                               const Shortcut& chord) = 0;
  virtual std::expected<void, ShortcutError> unregister_shortcut(ShortcutId id) = 0;
};

// The macOS virtual key code of a chord key by its table name; none for f21-f24.
std::optional<uint32_t> virtual_key(const Shortcut& chord);
// Carbon's modifier mask of the chord's bits.
uint32_t carbon_modifiers(const Shortcut& chord);
// A Carbon status as the service's error: none for noErr.
std::optional<ShortcutError> status_error(int32_t status);

// The Carbon backend: installs its event handler on the application target when made (main
// thread only) and withdraws every hot key and the handler when dropped.
std::expected<std::unique_ptr<Backend>, ShortcutError> make_native(
    std::shared_ptr<const Callback> callback);

}  // namespace quon::platform::shortcuts
