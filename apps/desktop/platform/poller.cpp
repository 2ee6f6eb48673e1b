// The key-state poller: every 16 ms it reads the binding's keys and reports the moments the
// whole binding goes down and comes up.
#include "apps/desktop/platform/hotkeys_inner.h"
#include "apps/desktop/platform/keys.h"

namespace vorlane::hotkeys {
namespace {

void tick(Hotkeys::Inner& inner) {
  std::shared_ptr<const hotkey::HotkeyBinding> binding;
  uint64_t generation = 0;
  {
    std::lock_guard lock(inner.mutex);
    if (!inner.state.binding) return;
    binding = inner.state.binding;
    generation = inner.state.generation;
  }
  bool down = keys::is_binding_down(*binding);
  std::optional<HotkeyEvent> event;
  {
    std::lock_guard lock(inner.mutex);
    HotkeyState& state = inner.state;
    // A reconfiguration raced with the reading: it belongs to the old binding.
    if (state.generation != generation) return;
    if (state.was_down && !down) {
      state.was_down = false;
      event = press_rule_release(state);
    } else if (!state.was_down && down) {
      state.was_down = true;
      event = press_rule_press(state, inner.clock->now());
    }
  }
  if (event) inner.callback(*event);
}

}  // namespace

std::expected<void, std::string> spawn_polling(std::shared_ptr<Hotkeys::Inner> inner) {
  auto clock = inner->clock;
  return clock->spawn("vorlane-hotkey-poll", [inner = std::move(inner)] {
    while (!inner->stop.load()) {
      inner->clock->sleep_for(kPollPeriod);
      tick(*inner);
    }
  });
}

}  // namespace vorlane::hotkeys
