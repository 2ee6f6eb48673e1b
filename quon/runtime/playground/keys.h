// What key routing reads of the playground: whether it is open, its toggle chord, whether the
// application's key hook sees keys first, the keyboard zone, and whether the shown story has a
// state of its own. The keyboard commands themselves come with the playground's key handling.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/element/callable.h"
#include "quon/element/key_event.h"
#include "quon/element/shortcut.h"
#include "quon/element/states.h"

namespace quon::element::el::tx {
struct Tx;
}  // namespace quon::element::el::tx

namespace quon::runtime::playground {

// The keyboard zones: the story list, the stage and the side column.
inline constexpr uint8_t kStoryList = 0, kStage = 1, kSide = 2;

struct KeyRecord {
  bool open = false;
  std::optional<element::Shortcut> toggle;
  bool toggle_disabled = false;
  // True when the application's key hook sees keys before the playground.
  element::Fn<bool(element::States)> app_first;
  uint8_t zone = kStoryList;
  bool story_shown = false;      // a story is on the stage
  bool story_has_state = false;  // and it has a state of its own
  // The playground's keyboard commands, story-slot keys and filter-field keys; none taken
  // until they are given.
  element::Fn<bool(element::States, const element::KeyEvent&, element::el::tx::Tx&)> commands;
};

}  // namespace quon::runtime::playground
