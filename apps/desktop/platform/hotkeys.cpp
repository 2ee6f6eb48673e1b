// The hotkey service: configuration, the main-thread registration of the global shortcut, the
// shortcut reports and the press rule.
#include "apps/desktop/platform/hotkeys.h"

#include <fmt/core.h>

#include "apps/desktop/platform/hotkeys_inner.h"
#include "apps/desktop/platform/run_on_main.h"
#include "base/log.h"
#include "base/run_reset.h"
#include "core/config/config.h"
#include "os/carbon/hotkey.h"

namespace vorlane::hotkeys {
namespace {

constexpr std::string_view kPrefix = "[vorlane] ";

// The most recently started service hears the shortcut reports.
struct ActiveSlot {
  std::mutex mutex;
  std::weak_ptr<Hotkeys::Inner> inner;
};

ActiveSlot& active_slot() {
  static ActiveSlot slot;
  return slot;
}

void handle_report(uint32_t id, os::carbon::HotKeyState report);

// Touched only by jobs on the main thread.
struct MainThreadState {
  std::optional<os::carbon::HotKeyManager> manager;
  std::optional<os::carbon::HotKey> current;
};
thread_local MainThreadState main_state;
// A new simulated run starts without a manager or a hot key, as a new process does: a test's
// late registration job must not leave the next test a hot key the simulated desktop forgot.
[[maybe_unused]] const bool kForgetsOnReset = (base::run_reset::on_reset([] {
                                                 main_state.current.reset();
                                                 main_state.manager.reset();
                                               }),
                                               true);

// Register request: a text; remove request: none. Gives the new identifier, or none after a
// removal.
std::expected<std::optional<uint32_t>, std::string> registration_job(
    const std::optional<std::string>& text) {
  if (!main_state.manager) {
    auto manager = os::carbon::HotKeyManager::create();
    if (!manager) return std::unexpected(manager.error().message());
    main_state.manager.emplace(std::move(*manager));
    // Only this manager's hot keys reach the service; the framework's own shortcuts go to
    // their managers' handlers.
    main_state.manager->set_event_handler(handle_report);
  }
  if (main_state.current) {
    auto previous = *std::exchange(main_state.current, std::nullopt);
    if (auto done = main_state.manager->unregister_hotkey(previous); !done) {
      base::log(kPrefix, "Failed to unregister previous hotkey: {}", done.error().message());
    }
  }
  if (!text) return std::optional<uint32_t>();
  auto hotkey = os::carbon::parse_hotkey(*text);
  if (!hotkey) return std::unexpected(hotkey.error().message());
  if (auto done = main_state.manager->register_hotkey(*hotkey); !done) {
    return std::unexpected(done.error().message());
  }
  main_state.current = *hotkey;
  return std::optional<uint32_t>(hotkey->id);
}

void handle_report(uint32_t id, os::carbon::HotKeyState report) {
  std::shared_ptr<Hotkeys::Inner> inner;
  {
    auto& slot = active_slot();
    std::lock_guard lock(slot.mutex);
    inner = slot.inner.lock();
  }
  if (!inner) return;
  std::optional<HotkeyEvent> event;
  {
    std::lock_guard lock(inner->mutex);
    auto& state = inner->state;
    if (!state.registered || state.registered->second != id) return;
    event = report == os::carbon::HotKeyState::Pressed
                ? press_rule_press(state, inner->clock->now())
                : press_rule_release(state);
  }
  if (event) inner->callback(*event);
}

}  // namespace

std::optional<HotkeyEvent> press_rule_press(HotkeyState& state,
                                            std::chrono::steady_clock::time_point now) {
  if (state.press && now - *state.press < kRepeatedPressWindow) return std::nullopt;
  state.press = now;
  return state.toggle ? HotkeyEvent::Toggle : HotkeyEvent::Pressed;
}

std::optional<HotkeyEvent> press_rule_release(HotkeyState& state) {
  if (!std::exchange(state.press, std::nullopt)) return std::nullopt;
  if (state.toggle) return std::nullopt;
  return HotkeyEvent::Released;
}

std::expected<Hotkeys, std::string> Hotkeys::start(HotkeyCallback callback,
                                                   std::shared_ptr<base::Clock> clock) {
  auto inner = std::make_shared<Inner>();
  inner->callback = std::move(callback);
  inner->clock = clock ? std::move(clock) : base::system_clock();
  {
    auto& slot = active_slot();
    std::lock_guard lock(slot.mutex);
    slot.inner = inner;
  }
  if (auto started = spawn_polling(inner); !started) {
    return std::unexpected(fmt::format("could not start the hotkey poller: {}", started.error()));
  }
  return Hotkeys(std::move(inner));
}

std::expected<ConfigureOutcome, std::string> Hotkeys::configure(std::string_view mode,
                                                                std::string_view binding_text) {
  auto binding = hotkey::parse_hotkey_binding(binding_text);
  if (!binding) return std::unexpected(binding.error());
  bool toggle = config::normalize_hotkey_mode(mode) == "toggle";
  std::optional<std::string> shortcut = binding->global_shortcut();

  std::optional<std::string> registered_text;
  {
    std::lock_guard lock(inner_->mutex);
    auto& state = inner_->state;
    bool same = state.binding && *state.binding == *binding && state.toggle == toggle;
    if (!same) {
      state.binding = std::make_shared<const hotkey::HotkeyBinding>(*binding);
      state.toggle = toggle;
      state.press.reset();
      state.was_down = false;
      ++state.generation;
    }
    if (state.registered) registered_text = state.registered->first;
  }

  enum class Request { None, Register, Remove };
  Request request = Request::None;
  if (shortcut && shortcut != registered_text) {
    request = Request::Register;
  } else if (!shortcut && registered_text) {
    request = Request::Remove;
  }

  ConfigureOutcome outcome;
  if (request != Request::None) {
    std::optional<std::string> text = request == Request::Register ? shortcut : std::nullopt;
    auto answer = run_on_main([text] { return registration_job(text); });
    std::expected<std::optional<uint32_t>, std::string> result =
        answer ? std::move(*answer) : std::unexpected(answer.error());
    std::lock_guard lock(inner_->mutex);
    if (!result) {
      inner_->state.registered.reset();
      outcome.warning = fmt::format("global hotkey `{}` registration failed ({}){}", binding_text,
                                    result.error(), "; using key-state polling");
    } else if (*result) {
      inner_->state.registered = std::pair(*shortcut, **result);
    } else {
      inner_->state.registered.reset();
    }
  }
  if (outcome.warning) base::log_line(kPrefix, *outcome.warning);

  {
    std::lock_guard lock(inner_->mutex);
    outcome.global_shortcut = inner_->state.registered.has_value();
  }
  if (!shortcut) {
    base::log(kPrefix, "Hotkey `{}` uses key-state polling (sided modifiers or unsupported shape).",
              binding_text);
  } else if (outcome.global_shortcut) {
    base::log(kPrefix, "Registered global hotkey `{}` as `{}`", binding_text, *shortcut);
  }
  return outcome;
}

Hotkeys& Hotkeys::operator=(Hotkeys&& other) noexcept {
  if (this != &other) {
    stop();
    inner_ = std::move(other.inner_);
  }
  return *this;
}

Hotkeys::~Hotkeys() {
  stop();
}

void Hotkeys::stop() {
  if (!inner_) return;
  inner_->stop.store(true);
  inner_.reset();
  run_on_main_async([] {
    if (main_state.current && main_state.manager) {
      (void)main_state.manager->unregister_hotkey(*main_state.current);
    }
    main_state.current.reset();
    main_state.manager.reset();
  });
}

}  // namespace vorlane::hotkeys
