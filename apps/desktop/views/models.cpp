// The page and dialog models: what each request's result changes, and the requests they start.
#include "apps/desktop/views/models.h"

#include <algorithm>

#include "apps/desktop/shell/requests.h"

namespace vorlane::views {

namespace {

using quon::element::Key;
using quon::element::KeyEvent;
using quon::element::Modifier;

std::string_view modifier_label(Modifier m) {
  switch (m) {
    case Modifier::ShiftLeft:
      return "Left Shift";
    case Modifier::ShiftRight:
      return "Right Shift";
    case Modifier::ControlLeft:
      return "Left Ctrl";
    case Modifier::ControlRight:
      return "Right Ctrl";
    case Modifier::AltLeft:
      return "Left Alt";
    case Modifier::AltRight:
      return "Right Alt";
    case Modifier::SuperLeft:
      return "Left Win";
    case Modifier::SuperRight:
      return "Right Win";
    case Modifier::Fn:
      return "Fn";
  }
  return "";
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string key_label(const KeyEvent& key) {
  switch (key.key.kind) {
    case Key::Kind::Text:
      return key.key.view() == " " ? "Space" : upper_ascii(key.key.view());
    case Key::Kind::Enter:
      return "Enter";
    case Key::Kind::Backspace:
      return "Backspace";
    case Key::Kind::Delete:
      return "Delete";
    case Key::Kind::Left:
      return "Left";
    case Key::Kind::Right:
      return "Right";
    case Key::Kind::Up:
      return "Up";
    case Key::Kind::Down:
      return "Down";
    case Key::Kind::Home:
      return "Home";
    case Key::Kind::End:
      return "End";
    case Key::Kind::PageUp:
      return "Page Up";
    case Key::Kind::PageDown:
      return "Page Down";
    case Key::Kind::Insert:
      return "Insert";
    case Key::Kind::Escape:
      return "Esc";
    case Key::Kind::Tab:
      return "Tab";
    case Key::Kind::Command:
      return key.key.character < 0x80 ? upper_ascii(std::string(1, char(key.key.character))) : "";
    case Key::Kind::Function:
      return "F" + std::to_string(key.key.number);
    case Key::Kind::Modifier:
      return std::string(modifier_label(key.key.modifier));
    case Key::Kind::PrintScreen:
    case Key::Kind::ScrollLock:
    case Key::Kind::Pause:
    case Key::Kind::ContextMenu:
      return "";
  }
  return "";
}

void Capture::press(const KeyEvent& key) {
  if (key.is(Key::Kind::Modifier) && !key.key.pressed) return;
  std::string label = key_label(key);
  if (label.empty() || std::ranges::find(keys, label) != keys.end()) return;
  keys.push_back(std::move(label));
}

std::optional<std::string> Capture::sample() const {
  if (keys.empty()) return std::nullopt;
  std::string out = keys.front();
  for (size_t i = 1; i < keys.size(); ++i)
    out += " + " + keys[i];
  return out;
}

}  // namespace vorlane::views
