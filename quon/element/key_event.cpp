// Key events from key names.
#include "quon/element/key_event.h"

#include <array>

namespace quon::element {

KeyEvent KeyEvent::from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "Enter",       "Backspace",  "Delete", "Left",   "Right",    "Up",
      "Down",        "Home",       "End",    "PageUp", "PageDown", "Insert",
      "PrintScreen", "ScrollLock", "Pause",  "Escape", "Tab"};
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return named(NamedKey(i));
  return text(name);
}

}  // namespace quon::element
