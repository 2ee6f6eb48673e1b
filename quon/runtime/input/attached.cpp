// The key hook, the transcript and the table of trace values as their owners attach them.
#include "quon/runtime/input/attached.h"

#include <memory>
#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void set_key_hook(Core& rt,
                  element::Fn<bool(element::States, const element::KeyEvent&, element::Tx&)> hook) {
  input::own(rt).keys.hook = std::move(hook);
}

std::vector<std::string> take_transcript(Core& rt) {
  std::shared_ptr<event_log::Transcript>& transcript = input::own(rt).transcript;
  if (!transcript) transcript = std::make_shared<event_log::Transcript>();
  return std::exchange(transcript->lines, {});
}

void record_probes(Core& rt) {
  InputState& in = input::own(rt);
  if (!in.probes) in.probes.emplace();
}

}  // namespace quon::runtime::input
