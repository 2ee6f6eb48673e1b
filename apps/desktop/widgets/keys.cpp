// The Tab stop's Return handler, the focus groups and their members.
#include "apps/desktop/widgets/keys.h"

#include <utility>

#include "apps/desktop/widgets/palette.h"
#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/key_event.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace vorlane::widgets::keys {

namespace {

using quon::element::Fn;
using quon::element::FocusRing;
using quon::element::FocusSpec;
using quon::element::Key;
using quon::element::KeyEvent;
using quon::element::KeyHandler;
using quon::element::Rc;
using quon::element::States;
using quon::element::Tx;

bool plain(const KeyEvent& e) {
  const auto& m = e.modifiers;
  return !m.shift && !m.cmd && !m.alt && !m.ctrl;
}

}  // namespace

El control(El e) {
  e = std::move(e).focusable(true);
  if (!e.handlers || !e.handlers->on_press) return e;
  auto press = e.handlers->on_press;
  e.focus_mut().keys[FocusSpec::kKeyDownSlot] = Rc<KeyHandler>::make(KeyHandler{
      Fn<bool(States, const KeyEvent&, Tx&)>([press](States s, const KeyEvent& key, Tx& tx) {
        if (key.key.kind != Key::Kind::Enter || !plain(key)) return false;
        // A held Return presses once, as a held Space does.
        if (!tx.repeat) press(s, tx);
        return true;
      })});
  return e;
}

El group(El e, std::string_view static_role) {
  e = std::move(e).a11y_role(static_role).selection_group();
  e.focus_mut().group = true;
  return e;
}

El member(El e, std::string_view static_role, bool selected) {
  e = std::move(e).a11y_role(static_role).selected(selected);
  FocusSpec& f = e.focus_mut();
  f.preferred = selected;
  // The default ring's look: width 3, the accent at half strength, no offset.
  if (static_role == "option") f.ring = FocusRing{palette::at(palette::accent(), 0.5f), 3, 0};
  return e;
}

El set_aside(El e, bool aside) {
  if (!aside) return e;
  return std::move(e).a11y_hidden().disable(true);
}

}  // namespace vorlane::widgets::keys
