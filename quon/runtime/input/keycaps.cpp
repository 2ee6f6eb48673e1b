// The keystroke overlay's history: chip texts, merging of typed runs and repeated chords,
// expiry, and the scene handed to the overlay runtime.
#include "quon/runtime/input/keycaps.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "base/unicode_char.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime::input::keycaps {

namespace {

using element::Key;
using element::KeyEvent;
using element::Modifiers;

std::string glyphs(bool ctrl, bool alt, bool shift, bool cmd) {
  std::string out;
  if (ctrl) out += "⌃";
  if (alt) out += "⌥";
  if (shift) out += "⇧";
  if (cmd) out += "⌘";
  return out;
}

std::string glyphs(const Modifiers& m) {
  return glyphs(m.ctrl, m.alt, m.shift, m.cmd || m.logo);
}

std::string_view named_cap(Key::Kind kind) {
  switch (kind) {
    case Key::Kind::Enter:
      return "↩";
    case Key::Kind::Backspace:
      return "⌫";
    case Key::Kind::Delete:
      return "⌦";
    case Key::Kind::Left:
      return "←";
    case Key::Kind::Right:
      return "→";
    case Key::Kind::Up:
      return "↑";
    case Key::Kind::Down:
      return "↓";
    case Key::Kind::Home:
      return "↖";
    case Key::Kind::End:
      return "↘";
    case Key::Kind::PageUp:
      return "⇞";
    case Key::Kind::PageDown:
      return "⇟";
    case Key::Kind::Insert:
      return "Ins";
    case Key::Kind::PrintScreen:
      return "PrtSc";
    case Key::Kind::ScrollLock:
      return "ScrLk";
    case Key::Kind::Pause:
      return "Pause";
    case Key::Kind::Escape:
      return "⎋";
    case Key::Kind::Tab:
      return "⇥";
    case Key::Kind::ContextMenu:
      return "≣";
    default:
      return "";
  }
}

struct ChordCap {
  std::string_view name, cap;
};
constexpr ChordCap kChordCaps[] = {
    {"up", "↑"},          {"down", "↓"},         {"left", "←"},       {"right", "→"},
    {"home", "↖"},        {"end", "↘"},          {"pageup", "⇞"},     {"pagedown", "⇟"},
    {"tab", "⇥"},         {"enter", "↩"},        {"escape", "⎋"},     {"delete", "⌦"},
    {"backspace", "⌫"},   {"space", "␣"},        {"insert", "Ins"},   {"minus", "-"},
    {"equal", "="},       {"comma", ","},        {"period", "."},     {"slash", "/"},
    {"quote", "'"},       {"semicolon", ";"},    {"backslash", "\\"}, {"backquote", "`"},
    {"bracketleft", "["}, {"bracketright", "]"},
};

std::u32string chars(std::string_view text) {
  return base::decode_utf8(text);
}

bool all_white_space(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return base::is_white_space(c); });
}

// Keys that type a character: letters, digits, space and the punctuation keys.
bool character_key(std::string_view name) {
  constexpr std::string_view kTyping[] = {"space",       "minus",        "equal",     "comma",
                                          "period",      "slash",        "quote",     "semicolon",
                                          "bracketleft", "bracketright", "backslash", "backquote"};
  return name.size() == 1 ||
         std::find(std::begin(kTyping), std::end(kTyping), name) != std::end(kTyping);
}

std::string bullets(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += "•";
  return out;
}

}  // namespace

std::string capitalised(std::string_view text) {
  std::u32string in = chars(text);
  if (in.empty()) return {};
  std::u32string out;
  const std::u32string upper = base::upper_mapping(in[0]);
  const bool single =
      upper.size() == 1 && base::lower_mapping(upper[0]) == std::u32string(1, in[0]);
  out += single ? upper : std::u32string(1, in[0]);
  for (size_t i = 1; i < in.size(); ++i)
    out += base::lower_mapping(in[i]);
  return base::encode_utf8(out);
}

std::optional<ChipText> key_chip(const KeyEvent& event) {
  const Modifiers& m = event.modifiers;
  const Key& key = event.key;
  switch (key.kind) {
    case Key::Kind::Text: {
      if (!m.ctrl && !m.cmd && !m.alt && !m.logo) return ChipText{std::string(key.view()), true};
      const std::string_view t = key.view();
      return ChipText{glyphs(m) + (t == " " ? std::string("␣") : capitalised(t)), false};
    }
    case Key::Kind::Command: {
      const std::string c = base::encode_utf8(std::u32string(1, key.character));
      return ChipText{
          glyphs(m.ctrl, m.alt, m.shift, true) + (c == " " ? std::string("␣") : capitalised(c)),
          false};
    }
    case Key::Kind::Function:
      return ChipText{fmt::format("{}F{}", glyphs(m), key.number), false};
    case Key::Kind::Modifier:
      if (!key.pressed) return std::nullopt;
      if (key.modifier == element::Modifier::Fn) return ChipText{"fn", false};
      return ChipText{glyphs(m), false};
    default:
      return ChipText{glyphs(m) + std::string(named_cap(key.kind)), false};
  }
}

std::string chord_chip(const element::Shortcut& chord) {
  const bool ctrl = chord.modifiers & element::Shortcut::kCtrl;
  const bool alt = chord.modifiers & element::Shortcut::kAlt;
  const bool shift = chord.modifiers & element::Shortcut::kShift;
  const bool super = chord.modifiers & element::Shortcut::kSuper;
  const std::string_view name = chord.key_name();
  for (const auto& c : kChordCaps)
    if (c.name == name) return glyphs(ctrl, alt, shift, super) + std::string(c.cap);
  return glyphs(ctrl, alt, shift, super) + capitalised(name);
}

std::string display_text(const Cap& cap) {
  if (cap.typed) {
    const std::u32string text = chars(cap.text);
    if (all_white_space(text)) {
      std::string out;
      for (size_t i = 0; i < std::min(text.size(), kTypedShown); ++i)
        out += "␣";
      return out;
    }
    if (text.size() > kTypedShown)
      return "…" + base::encode_utf8(text.substr(text.size() - (kTypedShown - 1)));
    return cap.text;
  }
  if (cap.repeat > 1) return fmt::format("{} ×{}", cap.text, cap.repeat);
  return cap.text;
}

struct Overlay::Rt {
  Rt(Scene scene, float width, float height, float scale)
      : runtime(
            std::move(scene), [](const Scene& s, Cx& cx) { return view(s, cx); }, false, width,
            height, scale) {}
  Runtime<Scene> runtime;
};

Overlay::Overlay(std::optional<Corner> corner, Theme theme, bool presses, float width, float height,
                 float scale)
    : has_chips_(corner.has_value()), has_presses_(presses), theme_(theme) {
  Scene scene;
  scene.corner = corner.value_or(Corner::BottomLeft);
  rt_ = std::make_unique<Rt>(std::move(scene), width, height, scale);
}

Overlay::~Overlay() = default;
Overlay::Overlay(Overlay&&) noexcept = default;
Overlay& Overlay::operator=(Overlay&&) noexcept = default;

const Scene& Overlay::scene() const {
  return rt_->runtime.state;
}

Core& Overlay::runtime() {
  return rt_->runtime;
}

void Overlay::add(std::string text, bool typed, double t) {
  if (!chips_.empty()) {
    Cap& last = chips_.back();
    if (t - last.time <= kMergeWithin && last.typed == typed) {
      if (typed) {
        last.text += text;
        last.time = t;
        return;
      }
      if (last.text == text) {
        ++last.repeat;
        last.time = t;
        return;
      }
    }
  }
  chips_.push_back({std::move(text), next_chip_++, t, 1, typed});
}

void Overlay::key(const element::KeyEvent& event, double t, bool concealed) {
  if (!has_chips_) return;
  // What is typed into a secure field never shows: one bullet per character instead. Alt with
  // a text key still types into the field, so it is masked too.
  const element::Modifiers& m = event.modifiers;
  if (concealed && event.key.kind == Key::Kind::Text && !m.ctrl && !m.cmd && !m.logo) {
    add(bullets(chars(event.key.view()).size()), true, t);
    return;
  }
  auto chip = key_chip(event);
  if (!chip) return;
  add(std::move(chip->text), chip->typed, t);
}

void Overlay::chord(const element::Shortcut& chord, double t, bool concealed) {
  if (!has_chips_) return;
  using S = element::Shortcut;
  if (concealed && !(chord.modifiers & (S::kCtrl | S::kAlt | S::kSuper)) &&
      character_key(chord.key_name())) {
    add(bullets(1), true, t);
    return;
  }
  add(chord_chip(chord), false, t);
}

void Overlay::press(double t, float x, float y) {
  if (!has_presses_) return;
  presses_.push_back({next_press_++, x, y, t});
}

void Overlay::frame(bool caller_dark, double now, double frame_time) {
  std::erase_if(chips_, [now](const Cap& c) { return now - c.time >= kChipLife; });
  std::erase_if(presses_, [now](const Press& p) { return now - p.time >= kRippleLife; });
  Scene next;
  next.corner = scene().corner;
  const size_t first = chips_.size() > kVisibleChips ? chips_.size() - kVisibleChips : 0;
  for (size_t i = first; i < chips_.size(); ++i)
    next.chips.push_back({display_text(chips_[i]), chips_[i].seq});
  for (const Press& p : presses_)
    next.ripples.push_back({p.seq, p.x, p.y});
  next.dark = theme_ == Theme::Auto ? caller_dark : theme_ == Theme::Dark;
  const Scene& held = scene();
  if (next.chips != held.chips || next.ripples != held.ripples || next.dark != held.dark) {
    ++scene_updates_;
    Scene* state = &rt_->runtime.state;
    host::update(rt_->runtime, host::UpdateFn([state, next = std::move(next)](States, Tx&) mutable {
                   *state = std::move(next);
                   return true;
                 }));
  }
  frame::run(rt_->runtime, 0, frame_time);
}

}  // namespace quon::runtime::input::keycaps
