// NSEvent's local monitors: a handler that sees each event of the chosen types that the
// application takes from its queue, before it is dispatched, and gives back the event to
// dispatch (or none to drop it). Monitors run on the main thread, in the order they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "os/appkit/application.h"

namespace os::appkit {

// The mask bit of an event type: 1 shifted by the type's number; none for Other.
constexpr uint64_t event_mask(EventType type) {
  return type == EventType::Other ? 0 : 1ull << uint8_t(type);
}

// NSEventMaskFlagsChanged.
inline constexpr uint64_t kEventMaskFlagsChanged = event_mask(EventType::FlagsChanged);
// NSEventModifierFlagFunction: the fn key is held.
inline constexpr uint64_t kEventModifierFlagFunction = 1ull << 23;
// kVK_Function: the fn key's virtual key code.
inline constexpr uint16_t kVkFunction = 63;

using LocalMonitor = std::function<std::optional<NSEvent>(const NSEvent&)>;
using MonitorId = uint64_t;

// addLocalMonitorForEventsMatchingMask:handler:; none when the system gives no monitor.
std::optional<MonitorId> add_local_monitor(uint64_t mask, LocalMonitor handler);
// addGlobalMonitorForEventsMatchingMask:handler:: sees the events of the chosen types that go
// to other applications; none when the system gives no monitor.
using GlobalMonitor = std::function<void(const NSEvent&)>;
std::optional<MonitorId> add_global_monitor(uint64_t mask, GlobalMonitor handler);
// NSEvent pressedMouseButtons: bit 0 the left button.
uint64_t pressed_mouse_buttons();
// removeMonitor:, of either kind; an unknown monitor is ignored.
void remove_monitor(MonitorId monitor);

}  // namespace os::appkit
