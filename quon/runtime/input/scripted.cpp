// A script's paste and key repeat, straight into the action queue.
#include "quon/runtime/input/scripted.h"

#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void queue_paste(Core& rt, ClipboardContent content) {
  input::own(rt).actions.push(act::PasteContent{std::move(content), {}});
}

void queue_key_repeat(Core& rt, KeyEvent key) {
  input::own(rt).actions.push(act::KeyDown{std::move(key), true, 0});
}

}  // namespace quon::runtime::input
