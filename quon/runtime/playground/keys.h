// What key routing reads of the playground: whether it is open, its toggle chord, whether the
// application's key hook sees keys first, the keyboard zone, and whether the shown story has a
// state of its own; and what the playground's key handling answers for a key.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "quon/element/callable.h"
#include "quon/element/key_event.h"
#include "quon/element/shortcut.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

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
};

// What a key means to the playground, for key routing to carry out: queue a request, go on as
// without a playground, consume it, focus the side column, hand keys to the stage, focus the
// filter, go back to the list, or move the focus within the side column by `step`.
struct KeyOutcome {
  enum class Kind : uint8_t { Request, Pass, Swallow, Side, Stage, Filter, List, Step };
  Kind kind = Kind::Pass;
  element::el::tx::PlaygroundRequest request;  // Kind::Request
  int8_t step = 0;                             // Kind::Step: +1 or -1

  static KeyOutcome of(Kind kind) {
    KeyOutcome o;
    o.kind = kind;
    return o;
  }
  static KeyOutcome queue(element::el::tx::PlaygroundRequest request) {
    KeyOutcome o = of(Kind::Request);
    o.request = std::move(request);
    return o;
  }
  static KeyOutcome by(int8_t step) {
    KeyOutcome o = of(Kind::Step);
    o.step = step;
    return o;
  }
  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

}  // namespace quon::runtime::playground
