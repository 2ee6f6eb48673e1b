// What the playground keeps of the keyboard focus: its copy of the focused key and its own
// focus flag, which the runtime's focus hand-offs write.
#pragma once

#include <optional>
#include <string>

namespace quon::runtime::playground {

struct FocusRecord {
  std::optional<std::string> focus_key;
  bool focused = false;
};

// Stores the playground's copy of the focused key; true when it changed.
inline bool set_focus_key(FocusRecord& record, const std::optional<std::string>& key) {
  if (record.focus_key == key) return false;
  record.focus_key = key;
  return true;
}

}  // namespace quon::runtime::playground
