// Keyboard events over the simulated keyboard, or over the X server once it is attached.
#include "os/cg/event.h"

#include "os/cg/sim.h"
#include "os/cg/x11.h"

namespace os::cg {

using sim::Creation;

std::optional<EventSource> event_source_create(EventSourceStateId state_id) {
  if (sim::take_null(Creation::EventSource)) return std::nullopt;
  return EventSource{state_id};
}

std::optional<Event> event_create_keyboard_event(const EventSource* source, KeyCode key,
                                                 bool key_down) {
  if (sim::take_null(key_down ? Creation::KeyDownEvent : Creation::KeyUpEvent)) {
    return std::nullopt;
  }
  auto state_id = source ? source->state_id : EventSourceStateId::Private;
  return Event{state_id, key, key_down, 0};
}

void event_set_flags(Event& event, EventFlags flags) {
  event.flags = flags;
}

void event_post(EventTapLocation tap, const Event& event) {
  if (x11::attached()) {
    x11::post(event);
    return;
  }
  sim::post(tap, event);
}

// The X server keeps one key state for the whole desktop: it answers for every source state.
bool event_source_key_state(EventSourceStateId state_id, KeyCode key) {
  if (x11::attached()) return x11::key_down(key);
  return sim::key_state(state_id, key);
}

}  // namespace os::cg
