// The age of the window event being handled.
#include "quon/window/event_time.h"

#include <cmath>
#include <span>

#include "os/appkit/application.h"
#include "os/dispatch/main_queue.h"

namespace quon::window {
namespace {

using os::appkit::EventType;

bool is_input(const os::window::WindowEvent& e) {
  using namespace os::window::event;
  return std::visit(
      [](const auto& v) {
        using E = std::decay_t<decltype(v)>;
        return std::is_same_v<E, KeyboardInput> || std::is_same_v<E, ModifiersChanged> ||
               std::is_same_v<E, Ime> || std::is_same_v<E, CursorMoved> ||
               std::is_same_v<E, CursorEntered> || std::is_same_v<E, CursorLeft> ||
               std::is_same_v<E, MouseInput> || std::is_same_v<E, MouseWheel> ||
               std::is_same_v<E, PinchGesture> || std::is_same_v<E, RotationGesture> ||
               std::is_same_v<E, DoubleTapGesture> || std::is_same_v<E, Touch>;
      },
      e);
}

// The NSEvent types of an input event's class; empty for input no NSEvent type matches.
std::span<const EventType> types_of(const os::window::WindowEvent& e) {
  using namespace os::window::event;
  static constexpr EventType kKeys[] = {EventType::KeyDown, EventType::KeyUp,
                                        EventType::FlagsChanged};
  static constexpr EventType kPointer[] = {
      EventType::LeftMouseDown,    EventType::LeftMouseUp,       EventType::RightMouseDown,
      EventType::RightMouseUp,     EventType::OtherMouseDown,    EventType::OtherMouseUp,
      EventType::LeftMouseDragged, EventType::RightMouseDragged, EventType::OtherMouseDragged,
      EventType::MouseMoved,       EventType::MouseEntered,      EventType::MouseExited};
  static constexpr EventType kWheel[] = {EventType::ScrollWheel};
  static constexpr EventType kPinch[] = {EventType::Magnify};
  static constexpr EventType kRotate[] = {EventType::Rotate};
  static constexpr EventType kTap[] = {EventType::SmartMagnify};
  auto list = [](const auto& a) { return std::span<const EventType>(a); };
  if (std::holds_alternative<KeyboardInput>(e) || std::holds_alternative<ModifiersChanged>(e) ||
      std::holds_alternative<Ime>(e))
    return list(kKeys);
  if (std::holds_alternative<CursorMoved>(e) || std::holds_alternative<CursorEntered>(e) ||
      std::holds_alternative<CursorLeft>(e) || std::holds_alternative<MouseInput>(e))
    return list(kPointer);
  if (std::holds_alternative<MouseWheel>(e)) return list(kWheel);
  if (std::holds_alternative<PinchGesture>(e)) return list(kPinch);
  if (std::holds_alternative<RotationGesture>(e)) return list(kRotate);
  if (std::holds_alternative<DoubleTapGesture>(e)) return list(kTap);
  return {};
}

}  // namespace

std::optional<os::window::Instant> event_time(const os::window::WindowEvent& event,
                                              os::window::Instant now) {
  if (!is_input(event)) return std::nullopt;
  if (!os::dispatch::is_main()) return now;
  const auto current_event = os::appkit::NSApplication::shared().current_event();
  if (!current_event) return now;
  bool matches = false;
  for (EventType t : types_of(event))
    matches |= t == current_event->type;
  if (!matches) return now;
  const double age = os::appkit::system_uptime() - current_event->timestamp;
  if (!std::isfinite(age) || age < 0) return now;
  return now -
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(age));
}

}  // namespace quon::window
