// The Carbon hot-key backend: key and modifier translation, status texts, and the event
// handler that hands presses of the 'quon' hot keys to the service's callback.
#include "quon/platform/shortcut_backend.h"

#include <fmt/core.h>

#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "os/carbon/event_hotkey.h"
#include "os/carbon/hotkey.h"
#include "os/cg/key_codes.h"
#include "os/dispatch/main_queue.h"

namespace quon::platform::shortcuts {

namespace shortcut_backend {

struct NamedKey {
  std::string_view name;
  uint32_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"escape", 0x35},    {"enter", 0x24},     {"space", 0x31},       {"tab", 0x30},
    {"backspace", 0x33}, {"delete", 0x75},    {"insert", 0x72},      {"home", 0x73},
    {"end", 0x77},       {"pageup", 0x74},    {"pagedown", 0x79},    {"left", 0x7B},
    {"right", 0x7C},     {"up", 0x7E},        {"down", 0x7D},        {"minus", 0x1B},
    {"equal", 0x18},     {"comma", 0x2B},     {"period", 0x2F},      {"slash", 0x2C},
    {"semicolon", 0x29}, {"quote", 0x27},     {"bracketleft", 0x21}, {"bracketright", 0x1E},
    {"backslash", 0x2A}, {"backquote", 0x32},
};

// The record the event handler receives as its user data.
struct Shared {
  std::shared_ptr<const Callback> callback;
  std::map<ShortcutId, os::carbon::EventHotKeyRef> refs;
};

os::carbon::OSStatus on_hot_key(os::carbon::EventHandlerCallRef, os::carbon::EventRef event,
                                void* user_data) {
  os::carbon::EventHotKeyID id;
  const auto read = os::carbon::get_event_parameter(event, os::carbon::kEventParamDirectObject,
                                                    os::carbon::kTypeEventHotKeyID, nullptr,
                                                    sizeof id, nullptr, &id);
  if (read != os::carbon::kNoErr || id.signature != kSignature)
    return os::carbon::kEventNotHandledErr;
  const auto* shared = static_cast<const Shared*>(user_data);
  if (!shared->refs.contains(id.id)) return os::carbon::kEventNotHandledErr;
  // Nothing of the map is held across the call: the callback may register more chords.
  const auto callback = shared->callback;
  (*callback)(id.id, std::nullopt);
  return os::carbon::kNoErr;
}

class Native final : public Backend {
 public:
  Native(std::unique_ptr<Shared> shared, os::carbon::EventHandlerRef handler)
      : shared_(std::move(shared)), handler_(handler) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  ~Native() override {
    for (const auto& [id, ref] : shared_->refs)
      os::carbon::unregister_event_hot_key(ref);
    shared_->refs.clear();
    os::carbon::remove_event_handler(handler_);
  }

  std::expected<void, ShortcutError> register_shortcut(ShortcutId id,
                                                       const Shortcut& chord) override {
    const auto code = virtual_key(chord);
    if (!code) return std::unexpected(ShortcutError::invalid(chord.text()));
    os::carbon::EventHotKeyRef ref;
    const auto status = os::carbon::register_event_hot_key(
        *code, carbon_modifiers(chord), {kSignature, id},
        os::carbon::get_application_event_target(), os::carbon::kEventHotKeyExclusive, &ref);
    if (auto error = status_error(status)) return std::unexpected(*error);
    shared_->refs[id] = ref;
    return {};
  }

  std::expected<void, ShortcutError> unregister_shortcut(ShortcutId id) override {
    auto it = shared_->refs.find(id);
    if (it == shared_->refs.end())
      return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownRegistration, {}});
    if (auto error = status_error(os::carbon::unregister_event_hot_key(it->second)))
      return std::unexpected(*error);
    shared_->refs.erase(it);
    return {};
  }

 private:
  std::unique_ptr<Shared> shared_;
  os::carbon::EventHandlerRef handler_;
};

}  // namespace shortcut_backend

std::optional<uint32_t> virtual_key(const Shortcut& chord) {
  namespace key = os::cg::key;
  const std::string_view name = chord.key_name();
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return key::kLetters[size_t(name[0] - 'a')];
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return key::kDigits[size_t(name[0] - '0')];
  if (name.size() >= 2 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
    size_t n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + size_t(c - '0');
    }
    if (n >= 1 && n <= key::kFunctions.size()) return key::kFunctions[n - 1];
    return std::nullopt;
  }
  for (const auto& k : shortcut_backend::kNamedKeys)
    if (k.name == name) return k.code;
  return std::nullopt;
}

uint32_t carbon_modifiers(const Shortcut& chord) {
  uint32_t mask = 0;
  if (chord.modifiers & Shortcut::kShift) mask |= os::carbon::kShiftKey;
  if (chord.modifiers & Shortcut::kSuper) mask |= os::carbon::kCmdKey;
  if (chord.modifiers & Shortcut::kAlt) mask |= os::carbon::kOptionKey;
  if (chord.modifiers & Shortcut::kCtrl) mask |= os::carbon::kControlKey;
  return mask;
}

std::optional<ShortcutError> status_error(int32_t status) {
  if (status == os::carbon::kNoErr) return std::nullopt;
  if (status == os::carbon::kEventHotKeyExistsErr)
    return ShortcutError{ShortcutError::Kind::AlreadyRegistered, {}};
  return ShortcutError{ShortcutError::Kind::Backend, fmt::format("native status {}", status)};
}

std::expected<std::unique_ptr<Backend>, ShortcutError> make_native(
    std::shared_ptr<const Callback> callback) {
  if (!os::dispatch::is_main())
    return std::unexpected(
        ShortcutError{ShortcutError::Kind::Backend, "Carbon requires the main thread"});
  auto shared = std::make_unique<shortcut_backend::Shared>();
  shared->callback = std::move(callback);
  constexpr std::array<os::carbon::EventTypeSpec, 1> kTypes{
      {{os::carbon::kEventClassKeyboard, os::carbon::kEventHotKeyPressed}}};
  os::carbon::EventHandlerRef handler;
  const auto status = os::carbon::install_event_handler(os::carbon::get_application_event_target(),
                                                        shortcut_backend::on_hot_key, kTypes,
                                                        shared.get(), &handler);
  if (auto error = status_error(status)) return std::unexpected(*error);
  return std::make_unique<shortcut_backend::Native>(std::move(shared), handler);
}

}  // namespace quon::platform::shortcuts
