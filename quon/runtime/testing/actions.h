// Actions as the tests queue and read them: a kind, an element key and the one flag or byte
// the kind carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quon/runtime/input/action.h"

namespace quon::runtime::testing {

inline input::Action action(input::ActionKind kind, std::string key = {}, uint8_t flag = 0) {
  namespace act = input::act;
  using enum input::ActionKind;
  switch (kind) {
    case WindowFocus:
      return act::WindowFocus{flag != 0};
    case KeyInput:
      return act::KeyInput{std::nullopt, flag};
    case Focus:
      return act::Focus{std::move(key)};
    case Dismiss:
      return act::Dismiss{std::move(key)};
    case Hover:
      return act::Hover{std::move(key)};
    case HoverChange:
      return act::HoverChange{std::move(key), flag != 0};
    case ScrollAtEnd:
      return act::ScrollAtEnd{std::move(key), flag != 0};
    case ScrollNearEnd:
      return act::ScrollNearEnd{std::move(key), flag != 0};
    case LayoutTx:
      return act::LayoutTx{std::move(key), {}};
    case Layout:
      return act::Layout{std::move(key), {}};
    case DrawnLayoutTx:
      return act::DrawnLayoutTx{std::move(key), {}, flag};
    case DragStart:
      return act::DragStart{std::move(key)};
    case DragEnd:
      return act::DragEnd{std::move(key), input::DragOutcome(flag)};
    case FileDrag:
      return act::FileDrag{input::FileDragKind(flag), {}, {}};
    case KeyDown:
      return act::KeyDown{element::KeyEvent::from_name(key), false, flag};
    case KeyUp:
      return act::KeyUp{element::KeyEvent::from_name(key)};
    case TextInput:
      return act::TextInput{{input::ImeEvent::Kind::Commit, {key.begin(), key.end()}, {}}};
    case PasteContent:
      return act::PasteContent{ClipboardContent::plain(key), std::nullopt};
    default:
      return act::Focus{std::move(key)};
  }
}

// The flag or byte of the kinds `action` makes.
inline uint8_t flag_of(const input::Action& a) {
  namespace act = input::act;
  if (auto* v = std::get_if<act::WindowFocus>(&a)) return v->focused;
  if (auto* v = std::get_if<act::HoverChange>(&a)) return v->hovered;
  if (auto* v = std::get_if<act::ScrollAtEnd>(&a)) return v->at_end;
  if (auto* v = std::get_if<act::ScrollNearEnd>(&a)) return v->far;
  if (auto* v = std::get_if<act::DrawnLayoutTx>(&a)) return v->flag;
  if (auto* v = std::get_if<act::DragEnd>(&a)) return uint8_t(v->outcome);
  if (auto* v = std::get_if<act::FileDrag>(&a)) return uint8_t(v->kind);
  if (auto* v = std::get_if<act::KeyInput>(&a)) return uint8_t(v->state);
  return 0;
}

inline std::string key_of(const input::Action& a) {
  const std::string* k = input::key_of(a);
  return k ? *k : std::string();
}

inline std::vector<input::ActionKind> kinds(const input::ActionQueue& q) {
  std::vector<input::ActionKind> out;
  for (const input::Queued& e : q.entries)
    out.push_back(e.kind());
  return out;
}

}  // namespace quon::runtime::testing
