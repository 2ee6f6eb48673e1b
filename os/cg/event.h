// Keyboard events as CoreGraphics offers them: event sources, keyboard event creation, flags,
// posting to an event tap, and the key state of a source state by macOS virtual key code.
#pragma once

#include <cstdint>
#include <optional>

namespace os::cg {

using KeyCode = uint16_t;  // macOS virtual key code (layout-independent)
using EventFlags = uint64_t;

inline constexpr EventFlags kEventFlagMaskShift = 0x20000;
inline constexpr EventFlags kEventFlagMaskControl = 0x40000;
inline constexpr EventFlags kEventFlagMaskAlternate = 0x80000;
inline constexpr EventFlags kEventFlagMaskCommand = 0x100000;

enum class EventSourceStateId : int32_t {
  Private = -1,
  CombinedSessionState = 0,
  HidSystemState = 1
};

enum class EventTapLocation : uint32_t { Hid = 0, Session = 1, AnnotatedSession = 2 };

struct EventSource {
  EventSourceStateId state_id;
};

struct Event {
  EventSourceStateId source_state;
  KeyCode key_code;
  bool key_down;
  EventFlags flags;
};

// None when the system gives no source.
std::optional<EventSource> event_source_create(EventSourceStateId state_id);

// A key-down or key-up event; without a source it belongs to the private state. None when the
// system cannot make the event.
std::optional<Event> event_create_keyboard_event(const EventSource* source, KeyCode key,
                                                 bool key_down);

void event_set_flags(Event& event, EventFlags flags);

// Delivers the event to the focused application as if it came from the given tap.
void event_post(EventTapLocation tap, const Event& event);

// Whether the key is down in the given source state.
bool event_source_key_state(EventSourceStateId state_id, KeyCode key);

}  // namespace os::cg
