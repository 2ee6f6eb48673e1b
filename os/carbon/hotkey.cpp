// Shortcut texts and the hot-key manager over the simulated hot-key service.
#include "os/carbon/hotkey.h"

#include <fmt/core.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/guarded.h"
#include "os/carbon/sim.h"
#include "os/cg/key_codes.h"
#include "os/dispatch/main_queue.h"

namespace os::carbon {
namespace {

namespace key = os::cg::key;
using sim::Operation;

constexpr std::string_view kOffMain = "hot-key calls must run on the main thread";

struct NamedKey {
  std::string_view name;
  os::cg::KeyCode code;
};

// Keys beyond letters, digits and function keys, by their names in shortcut texts.
constexpr NamedKey kNamedKeys[] = {
    {"Space", key::kSpace},
    {"Enter", key::kReturn},
    {"Tab", key::kTab},
    {"Escape", key::kEscape},
    {"Backspace", key::kDelete},
    {"Delete", key::kForwardDelete},
    {"Home", key::kHome},
    {"End", key::kEnd},
    {"PageUp", key::kPageUp},
    {"PageDown", key::kPageDown},
    {"ArrowUp", key::kUpArrow},
    {"ArrowDown", key::kDownArrow},
    {"ArrowLeft", key::kLeftArrow},
    {"ArrowRight", key::kRightArrow},
    {"Quote", key::kQuote},
    {"Comma", key::kComma},
    {"Minus", key::kMinus},
    {"Period", key::kPeriod},
    {"Slash", key::kSlash},
    {"Semicolon", key::kSemicolon},
    {"Equal", key::kEqual},
    {"BracketLeft", key::kLeftBracket},
    {"Backslash", key::kBackslash},
    {"BracketRight", key::kRightBracket},
    {"Backquote", key::kGrave},
};

// "KeyA" to "KeyZ", "0" to "9" (or "Digit0" to "Digit9"), "F1" to "F20" and the named keys.
std::optional<os::cg::KeyCode> key_code(std::string_view name) {
  if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z')
    return key::kLetters[size_t(name[3] - 'A')];
  if (name.size() == 6 && name.starts_with("Digit")) name.remove_prefix(5);
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return key::kDigits[size_t(name[0] - '0')];
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    size_t n = size_t(name[1] - '0');
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      n = n * 10 + size_t(name[2] - '0');
    }
    if (n <= key::kFunctions.size()) return key::kFunctions[n - 1];
    return std::nullopt;
  }
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

std::optional<uint32_t> modifier(std::string_view name) {
  std::string lower;
  for (char c : name)
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  if (lower == "control" || lower == "ctrl") return kControlKey;
  if (lower == "alt" || lower == "option") return kOptionKey;
  if (lower == "shift") return kShiftKey;
  if (lower == "super" || lower == "command" || lower == "cmd") return kCmdKey;
  return std::nullopt;
}

// The process-wide hot-key event handler's routing: each activation goes to the handler of the
// manager that registered the hot key, and to the handler that hears every activation.
struct Routes {
  std::map<uint64_t, std::shared_ptr<const HotKeyHandler>> by_manager;
  std::map<uint32_t, uint64_t> owner;  // hot-key id -> the manager that registered it
  std::shared_ptr<const HotKeyHandler> every;
};

base::Guarded<Routes>& routes() {
  static base::Guarded<Routes> r;
  return r;
}

void route(uint32_t id, HotKeyState state) {
  using Handler = std::shared_ptr<const HotKeyHandler>;
  const auto [mine, every] = routes().with([&](const Routes& r) {
    Handler mine;
    if (auto o = r.owner.find(id); o != r.owner.end())
      if (auto h = r.by_manager.find(o->second); h != r.by_manager.end()) mine = h->second;
    return std::pair(mine, r.every);
  });
  // Called outside the lock: a handler may register or unregister hot keys.
  if (mine && *mine) (*mine)(id, state);
  if (every && *every) (*every)(id, state);
}

void install_router() {
  static std::once_flag installed;
  std::call_once(installed, [] { sim::set_handler(route); });
}

void forget_manager(uint64_t handle) {
  routes().with([&](Routes& r) {
    r.by_manager.erase(handle);
    std::erase_if(r.owner, [&](const auto& entry) { return entry.second == handle; });
  });
}

}  // namespace

std::expected<HotKey, Error> parse_hotkey(std::string_view text) {
  if (text.empty()) return std::unexpected(Error("empty hotkey text"));
  HotKey hotkey;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (part.empty()) return std::unexpected(Error(fmt::format("bad hotkey text `{}`", text)));
    if (plus == std::string_view::npos) {
      auto code = key_code(part);
      if (!code) return std::unexpected(Error(fmt::format("unsupported hotkey key `{}`", part)));
      hotkey.key_code = *code;
      break;
    }
    auto mod = modifier(part);
    if (!mod) return std::unexpected(Error(fmt::format("unknown hotkey modifier `{}`", part)));
    hotkey.modifiers |= *mod;
    start = plus + 1;
  }
  hotkey.id = (hotkey.modifiers << 16) | hotkey.key_code;
  return hotkey;
}

std::expected<HotKeyManager, Error> HotKeyManager::create() {
  if (!os::dispatch::is_main()) return std::unexpected(Error(std::string(kOffMain)));
  if (auto failure = sim::take_failure(Operation::CreateManager)) {
    return std::unexpected(*failure);
  }
  install_router();
  return HotKeyManager(sim::new_manager());
}

HotKeyManager::HotKeyManager(HotKeyManager&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)) {}

HotKeyManager& HotKeyManager::operator=(HotKeyManager&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) {
      sim::remove_all(handle_);
      forget_manager(handle_);
    }
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

HotKeyManager::~HotKeyManager() {
  if (handle_ == 0) return;
  sim::remove_all(handle_);
  forget_manager(handle_);
}

std::expected<void, Error> HotKeyManager::register_hotkey(const HotKey& hotkey) {
  if (!os::dispatch::is_main()) return std::unexpected(Error(std::string(kOffMain)));
  if (auto failure = sim::take_failure(Operation::Register)) {
    return std::unexpected(*failure);
  }
  if (auto error = sim::add(handle_, hotkey)) return std::unexpected(*error);
  routes().with([&](Routes& r) { r.owner[hotkey.id] = handle_; });
  return {};
}

std::expected<void, Error> HotKeyManager::unregister_hotkey(const HotKey& hotkey) {
  if (!os::dispatch::is_main()) return std::unexpected(Error(std::string(kOffMain)));
  if (auto failure = sim::take_failure(Operation::Unregister)) {
    return std::unexpected(*failure);
  }
  if (auto error = sim::remove(handle_, hotkey)) return std::unexpected(*error);
  routes().with([&](Routes& r) {
    if (auto o = r.owner.find(hotkey.id); o != r.owner.end() && o->second == handle_)
      r.owner.erase(o);
  });
  return {};
}

void HotKeyManager::set_event_handler(HotKeyHandler handler) {
  install_router();
  routes().with([&](Routes& r) {
    if (handler)
      r.by_manager[handle_] = std::make_shared<const HotKeyHandler>(std::move(handler));
    else
      r.by_manager.erase(handle_);
  });
}

void set_hotkey_event_handler(HotKeyHandler handler) {
  install_router();
  routes().with([&](Routes& r) {
    r.every = handler ? std::make_shared<const HotKeyHandler>(std::move(handler)) : nullptr;
  });
}

}  // namespace os::carbon
