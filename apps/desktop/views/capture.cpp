// Hotkey labels, captured-key text and key-name aliases.
#include "apps/desktop/views/capture.h"

#include <algorithm>
#include <array>
#include <utility>

#include "apps/desktop/platform/keys.h"
#include "base/unicode.h"

namespace vorlane::views::capture {

namespace {

using hotkey::HotkeyToken;
using Kind = HotkeyToken::Kind;

struct Mapped {
  std::string_view base;
  std::string_view label;
  bool mac_only;
};

constexpr std::array<Mapped, 11> kLabels{{
    {"Up", "↑", false},
    {"Down", "↓", false},
    {"Left", "←", false},
    {"Right", "→", false},
    {"Space", "Espaço", false},
    {"Alt", "Option", true},
    {"Win", "Command", true},
    {"Ctrl", "Control", true},
    {"Enter", "Return", true},
    {"Delete", "Forward Delete", true},
    {"Backspace", "Delete", true},
}};

bool is_modifier(Kind k) {
  return k <= Kind::RightWin;
}

// Ctrl kinds first, then Alt, Shift and Win, then every other key.
int group_rank(Kind k) {
  return is_modifier(k) ? 10 * (1 + int(k) / 3) : 100;
}

// Left or Right Ctrl → Ctrl, and likewise for Alt, Shift and Win.
HotkeyToken unsided(HotkeyToken t) {
  if (is_modifier(t.kind)) t.kind = Kind(int(t.kind) / 3 * 3);
  return t;
}

struct AliasGroup {
  std::array<std::string_view, 5> names;  // the lower-cased names that pick the group
  std::array<std::string_view, 4> added;
};

constexpr std::array<AliasGroup, 9> kAliasGroups{{
    {{"cmd", "win", "meta", "super", "command"}, {"cmd", "win", "super", "meta"}},
    {{"alt", "option"}, {"option", "alt"}},
    {{"ctrl", "control"}, {"ctrl", "control", "left ctrl", "right ctrl"}},
    {{"left cmd", "left win", "left meta"}, {"left cmd", "left win", "cmd", "win"}},
    {{"right cmd", "right win", "right meta"}, {"right cmd", "right win", "cmd", "win"}},
    {{"left alt", "left option"}, {"left option", "left alt", "option", "alt"}},
    {{"right alt", "right option"}, {"right option", "right alt", "option", "alt"}},
    {{"left ctrl"}, {"ctrl", "control", "left ctrl"}},
    {{"right ctrl"}, {"ctrl", "control", "right ctrl"}},
}};

}  // namespace

std::string token_label(std::string_view key, bool mac_names) {
  const std::string_view text = base::trim(key);
  std::string_view prefix;
  std::string_view base = text;
  if (const size_t space = text.find(' '); space != std::string_view::npos) {
    const std::string_view before = text.substr(0, space);
    const std::string_view after = text.substr(space + 1);
    if ((before == "Left" || before == "Right") &&
        (after == "Alt" || after == "Win" || after == "Shift" || after == "Ctrl")) {
      prefix = before;
      base = after;
    }
  }
  std::string_view mapped = base;
  for (const Mapped& m : kLabels)
    if (m.base == base && (mac_names || !m.mac_only)) mapped = m.label;
  if (prefix.empty()) return std::string(mapped);
  std::string out(prefix);
  out += ' ';
  out += mapped;
  return out;
}

std::string pretty_hotkey_label(std::string_view hotkey) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t plus = hotkey.find('+', start);
    const std::string_view part = hotkey.substr(start, plus - start);
    if (start > 0) out += " + ";
    out += token_label(part, true);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

std::optional<std::string> format_captured(std::span<const HotkeyToken> tokens) {
  if (tokens.empty()) return std::nullopt;
  std::vector<HotkeyToken> ordered(tokens.begin(), tokens.end());
  std::ranges::stable_sort(ordered, {}, [](const HotkeyToken& t) { return group_rank(t.kind); });
  const bool only_modifiers =
      std::ranges::all_of(ordered, [](const HotkeyToken& t) { return is_modifier(t.kind); });
  hotkey::HotkeyBinding kept;
  for (HotkeyToken t : ordered) {
    if (!only_modifiers) t = unsided(t);
    // Modifiers carry no value, so equality by kind and value covers both rules.
    if (std::ranges::find(kept.tokens, t) == kept.tokens.end()) kept.tokens.push_back(t);
  }
  auto parsed = hotkey::parse_hotkey_binding(kept.display_string());
  if (!parsed) return std::nullopt;
  return parsed->display_string();
}

std::vector<std::string> hotkey_aliases(std::string_view name) {
  std::vector<std::string> out;
  std::string lower = base::to_lower(base::trim(name));
  if (lower.empty()) return out;
  out.push_back(lower);
  for (const AliasGroup& g : kAliasGroups) {
    if (std::ranges::find(g.names, std::string_view(lower)) == g.names.end()) continue;
    for (std::string_view a : g.added)
      if (!a.empty() && std::ranges::find(out, a) == out.end()) out.emplace_back(a);
    break;
  }
  return out;
}

bool has_any_token(std::string_view part, std::span<const std::string> names) {
  if (part.empty()) return false;
  for (const std::string& alias : hotkey_aliases(part))
    if (std::ranges::find(names, alias) != names.end()) return true;
  return false;
}

KeySource live_key_source() {
  static const KeySource live =
      std::make_shared<const std::function<std::vector<HotkeyToken>()>>(keys::pressed_keys);
  return live;
}

void Capture::begin() {
  held = source ? (*source)() : std::vector<HotkeyToken>{};
  captured.clear();
  down.clear();
  active = true;
}

void Capture::cancel() {
  active = false;
  captured.clear();
  held.clear();
  down.clear();
}

CaptureOutcome Capture::sample() {
  std::vector<HotkeyToken> pressed = source ? (*source)() : std::vector<HotkeyToken>{};
  if (!active) {
    down = std::move(pressed);
    return {};
  }
  // Escape counts before the held keys are set aside: one held since the start cancels too.
  if (std::ranges::find(pressed, HotkeyToken{Kind::Esc}) != pressed.end()) {
    cancel();
    return {CaptureOutcome::Kind::Cancelled, {}};
  }
  std::erase_if(
      held, [&](const HotkeyToken& t) { return std::ranges::find(pressed, t) == pressed.end(); });
  std::erase_if(pressed,
                [&](const HotkeyToken& t) { return std::ranges::find(held, t) != held.end(); });
  for (const HotkeyToken& t : pressed)
    if (std::ranges::find(captured, t) == captured.end()) captured.push_back(t);
  down = std::move(pressed);
  if (!down.empty()) return {};
  std::optional<std::string> binding = text();
  if (!binding) return {};
  cancel();
  return {CaptureOutcome::Kind::Done, std::move(*binding)};
}

}  // namespace vorlane::views::capture
