// The Carbon Event Manager's system-wide hot keys: event handlers installed on the application
// event target, hot keys registered under a four-character signature and an id, and the
// parameter read that tells a handler which hot key was pressed. Handlers see each press in
// the reverse order of their installation until one answers anything but
// kEventNotHandledErr. Every call belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/carbon/secure_input.h"

namespace os::carbon {

// A four-character code packed big-endian, as Carbon writes them ('quon').
constexpr uint32_t four_char_code(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

inline constexpr OSStatus kEventNotHandledErr = -9874;
inline constexpr OSStatus kEventHotKeyExistsErr = -9878;
inline constexpr OSStatus kEventHotKeyInvalidErr = -9879;
inline constexpr OSStatus kEventParameterNotFoundErr = -9870;
inline constexpr OSStatus kEventInternalErr = -9868;
inline constexpr OSStatus kParamErr = -50;

inline constexpr uint32_t kEventClassKeyboard = four_char_code("keyb");
inline constexpr uint32_t kEventHotKeyPressed = 5;
inline constexpr uint32_t kEventHotKeyReleased = 6;
inline constexpr uint32_t kEventParamDirectObject = four_char_code("----");
inline constexpr uint32_t kTypeEventHotKeyID = four_char_code("hkid");
// Refuses a combination another application holds instead of sharing it.
inline constexpr uint32_t kEventHotKeyExclusive = 1u << 0;

struct EventHotKeyID {
  uint32_t signature = 0;
  uint32_t id = 0;
  friend bool operator==(const EventHotKeyID&, const EventHotKeyID&) = default;
};
static_assert(sizeof(EventHotKeyID) == 8);

struct EventTypeSpec {
  uint32_t event_class = 0;
  uint32_t event_kind = 0;
};

// Opaque references the system hands out; 0 is none.
struct EventTargetRef {
  uint64_t value = 0;
  friend bool operator==(const EventTargetRef&, const EventTargetRef&) = default;
};
struct EventHandlerRef {
  uint64_t value = 0;
  friend bool operator==(const EventHandlerRef&, const EventHandlerRef&) = default;
};
struct EventHotKeyRef {
  uint64_t value = 0;
  friend bool operator==(const EventHotKeyRef&, const EventHotKeyRef&) = default;
};
struct EventHandlerCallRef {
  uint64_t value = 0;
};
struct Event;
using EventRef = const Event*;

using EventHandlerProc = OSStatus (*)(EventHandlerCallRef call, EventRef event, void* user_data);

EventTargetRef get_application_event_target();

OSStatus install_event_handler(EventTargetRef target, EventHandlerProc handler,
                               std::span<const EventTypeSpec> types, void* user_data,
                               EventHandlerRef* out_ref);
OSStatus remove_event_handler(EventHandlerRef handler);

OSStatus register_event_hot_key(uint32_t key_code, uint32_t modifiers, EventHotKeyID hot_key_id,
                                EventTargetRef target, uint32_t options, EventHotKeyRef* out_ref);
OSStatus unregister_event_hot_key(EventHotKeyRef hot_key);

// Copies the named parameter of the event into `data` when it has the desired type and fits.
OSStatus get_event_parameter(EventRef event, uint32_t name, uint32_t desired_type,
                             uint32_t* actual_type, size_t buffer_size, size_t* actual_size,
                             void* data);

// The event as the Event Manager hands it to handlers.
struct Event {
  uint32_t event_class = 0;
  uint32_t event_kind = 0;
  // The direct object of a hot-key event, when it has one.
  bool has_hot_key_id = true;
  EventHotKeyID hot_key_id;
};

}  // namespace os::carbon
