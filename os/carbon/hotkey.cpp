// Shortcut texts and the hot-key manager over the simulated hot-key service.
#include "os/carbon/hotkey.h"

#include <fmt/core.h>

#include <utility>

#include "os/dispatch/main_queue.h"
#include "os/sim/hotkeys.h"

namespace os::carbon {
namespace {

using os::sim::hotkeys::Operation;

constexpr std::string_view kOffMain = "hot-key calls must run on the main thread";

struct NamedKey {
  std::string_view name;
  os::cg::KeyCode code;
};

// macOS virtual key codes (ANSI positions).
constexpr NamedKey kKeys[] = {
    {"KeyA", 0},        {"KeyB", 11},        {"KeyC", 8},       {"KeyD", 2},
    {"KeyE", 14},       {"KeyF", 3},         {"KeyG", 5},       {"KeyH", 4},
    {"KeyI", 34},       {"KeyJ", 38},        {"KeyK", 40},      {"KeyL", 37},
    {"KeyM", 46},       {"KeyN", 45},        {"KeyO", 31},      {"KeyP", 35},
    {"KeyQ", 12},       {"KeyR", 15},        {"KeyS", 1},       {"KeyT", 17},
    {"KeyU", 32},       {"KeyV", 9},         {"KeyW", 13},      {"KeyX", 7},
    {"KeyY", 16},       {"KeyZ", 6},         {"0", 29},         {"1", 18},
    {"2", 19},          {"3", 20},           {"4", 21},         {"5", 23},
    {"6", 22},          {"7", 26},           {"8", 28},         {"9", 25},
    {"F1", 122},        {"F2", 120},         {"F3", 99},        {"F4", 118},
    {"F5", 96},         {"F6", 97},          {"F7", 98},        {"F8", 100},
    {"F9", 101},        {"F10", 109},        {"F11", 103},      {"F12", 111},
    {"F13", 105},       {"F14", 107},        {"F15", 113},      {"F16", 106},
    {"F17", 64},        {"F18", 79},         {"F19", 80},       {"F20", 90},
    {"Space", 49},      {"Enter", 36},       {"Tab", 48},       {"Escape", 53},
    {"Backspace", 51},  {"Delete", 117},     {"Home", 115},     {"End", 119},
    {"PageUp", 116},    {"PageDown", 121},   {"ArrowUp", 126},  {"ArrowDown", 125},
    {"ArrowLeft", 123}, {"ArrowRight", 124}, {"Quote", 39},     {"Comma", 43},
    {"Minus", 27},      {"Period", 47},      {"Slash", 44},     {"Semicolon", 41},
    {"Equal", 24},      {"BracketLeft", 33}, {"Backslash", 42}, {"BracketRight", 30},
    {"Backquote", 50},
};

std::optional<os::cg::KeyCode> key_code(std::string_view name) {
  for (const auto& k : kKeys) {
    if (k.name == name) return k.code;
  }
  if (name.size() == 6 && name.starts_with("Digit")) return key_code(name.substr(5));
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
  if (auto failure = os::sim::hotkeys::take_failure(Operation::CreateManager)) {
    return std::unexpected(*failure);
  }
  return HotKeyManager(os::sim::hotkeys::new_manager());
}

HotKeyManager::HotKeyManager(HotKeyManager&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)) {}

HotKeyManager& HotKeyManager::operator=(HotKeyManager&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) os::sim::hotkeys::remove_all(handle_);
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

HotKeyManager::~HotKeyManager() {
  if (handle_ != 0) os::sim::hotkeys::remove_all(handle_);
}

std::expected<void, Error> HotKeyManager::register_hotkey(const HotKey& hotkey) {
  if (!os::dispatch::is_main()) return std::unexpected(Error(std::string(kOffMain)));
  if (auto failure = os::sim::hotkeys::take_failure(Operation::Register)) {
    return std::unexpected(*failure);
  }
  if (auto error = os::sim::hotkeys::add(handle_, hotkey)) return std::unexpected(*error);
  return {};
}

std::expected<void, Error> HotKeyManager::unregister_hotkey(const HotKey& hotkey) {
  if (!os::dispatch::is_main()) return std::unexpected(Error(std::string(kOffMain)));
  if (auto failure = os::sim::hotkeys::take_failure(Operation::Unregister)) {
    return std::unexpected(*failure);
  }
  if (auto error = os::sim::hotkeys::remove(handle_, hotkey)) return std::unexpected(*error);
  return {};
}

void set_hotkey_event_handler(HotKeyHandler handler) {
  os::sim::hotkeys::set_handler(std::move(handler));
}

}  // namespace os::carbon
