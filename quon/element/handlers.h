// The handler part of an element: the callables the runtime invokes when input, layout,
// scrolling or selection events reach the element, and a few pointer settings. Each slot is a
// shared callable; the record itself is a cold part, changed only through a unique handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "quon/element/callable.h"
#include "quon/element/cursor.h"
#include "quon/element/drag_item.h"
#include "quon/element/drop.h"
#include "quon/element/el.h"
#include "quon/element/focus.h"
#include "quon/element/rc.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"
#include "quon/element/vocabulary.h"
#include "quon/motion/value.h"

namespace quon::element {
// Event values of the input, scrolling and selection code; handlers only pass them on.
struct PointerEvent;
struct Drag;
struct WheelEvent;
struct MagnifyEvent;
struct RotateEvent;
struct ScrollPos;
struct SelectionChange;
struct PhysicalInput;
}  // namespace quon::element

namespace quon::runtime::selection {
struct TextSelection;
}  // namespace quon::runtime::selection

namespace quon::edit {
struct KeyEvent;
}  // namespace quon::edit

namespace quon::element {
using edit::KeyEvent;
}  // namespace quon::element

namespace quon::element::el::handler_set {

using Rect = motion::Rect;

// A heap record owned by one holder and copied member by member.
template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(const Owned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Owned& operator=(Owned&&) noexcept = default;

  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T& make() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

using Action = Fn<void(States, Tx&)>;
using FlagAction = Fn<void(States, bool, Tx&)>;
using PointerAction = Fn<void(States, const PointerEvent&, Tx&)>;
using Paste = Fn<bool(States, const ClipboardContent&, Tx&)>;
using DragMove = Fn<void(States, Drag&, Tx&)>;
using DragOut = Fn<std::optional<DragItem>(StatesRef)>;
using ScrollFlag = Fn<void(States, bool)>;
using VisibleRows = Fn<bool(States, uint32_t start, uint32_t end)>;  // rows [start, end)
using LayoutTx = Fn<void(States, Rect, Tx&)>;
using Layout = Fn<void(States, Rect)>;
using ScrollWatch = Fn<void(const ScrollPos&)>;
using Selection = Fn<void(States, const SelectionChange&, Tx&)>;
// The text to copy instead of the selection's own text, or none to copy that.
using Copy = Fn<std::optional<std::string>(const runtime::selection::TextSelection&)>;

// Wheel and trackpad gestures over a canvas; each answers whether it consumed the event.
struct CanvasInput {
  Fn<bool(States, const WheelEvent&, Tx&)> on_wheel;
  Fn<bool(States, const MagnifyEvent&, Tx&)> on_magnify;
  Fn<bool(States, const RotateEvent&, Tx&)> on_rotate;
  Fn<bool(States, float x, float y, Tx&)> on_smart_magnify;
  uint8_t gesture_buttons = 0;  // low four bits: buttons whose gestures reach on_press/on_drag
};

struct Handlers {
  // Slots in declaration order; a copy raises each callable's count and deep-copies the two
  // owned records, so it is the record's clone.
  Paste on_paste;
  FlagAction on_window_focus;
  Action dismiss;
  Action on_press;
  Action on_double_press;
  PointerAction on_secondary_press;
  Action on_hover;
  // A call that leaves a state with `==` equal to what it was, and asks nothing of the turn,
  // does not rebuild the view.
  FlagAction on_hover_change;
  PointerAction on_pointer_move_local;
  Owned<CanvasInput> canvas_input;
  DragMove on_drag;
  DragOut drag_out;
  Action on_drag_start;
  FlagAction on_drag_end;
  Owned<drop::DropSpec> file_drop;  // files dragged in from other applications
  ScrollFlag on_scroll_end;
  ScrollFlag on_scroll_away;
  VisibleRows on_visible_rows;
  LayoutTx on_layout_tx;
  Layout on_layout;
  LayoutTx on_drawn_layout_tx;
  ScrollWatch scroll_watch;
  // Receives the element's drawn rectangle (x, y, width, height, window points) every frame.
  std::shared_ptr<live::Source> live_rect;
  Selection on_selection_change;
  Copy copy;

  // Settings paired with a slot, meaningful only while it is present.
  bool paste_as_text = false;
  bool dismiss_on_press = false;
  float scroll_away_threshold = 0;  // points

  // Pointer settings.
  std::optional<cursor::Cursor> cursor;
  std::optional<float> drag_threshold;  // points; the runtime uses 4 when absent
  std::optional<float> press_scale;
  std::array<float, 2> hover_delays{};  // seconds: on enter, on leave

  Handlers clone() const { return *this; }
  Rc<Handlers> to_rc() const { return Rc<Handlers>::make(*this); }
};

// What a node without a handler part reads: every slot absent.
const Handlers& default_handlers();

inline const Handlers& handlers_of(const Rc<Handlers>& part) {
  return part ? *part : default_handlers();
}

}  // namespace quon::element::el::handler_set

namespace quon::element {

using el::handler_set::Handlers;

// A keyboard hook of a focusable element (the focus part holds five): answers whether it
// handled the key.
struct KeyHandler {
  Fn<bool(States, const KeyEvent&, Tx&)> call;
};
struct PhysicalKeyHandler {
  Fn<bool(States, const PhysicalInput&, Tx&)> call;
};
struct StepHandler {
  Fn<void(States, int32_t, Tx&)> call;
};
struct StepToEndHandler {
  Fn<void(States, bool, Tx&)> call;
};

// The builders wrap the application callable once per callable type; its state type is the
// callable's first parameter.
template <class F>
El El::on_press(F f) && {
  handlers_mut().on_press = el::handler_set::Action(States::call_handler(std::move(f)));
  apply_role_rule();
  return std::move(*this);
}

template <class F>
El El::on_key(F f) && {
  focus_mut().keys[FocusSpec::kKeyDownSlot] = Rc<KeyHandler>::make(
      KeyHandler{decltype(KeyHandler::call)(States::call_handler(std::move(f)))});
  return std::move(*this);
}

template <class F>
El El::on_key_up(F f) && {
  focus_mut().keys[FocusSpec::kKeyUpSlot] = Rc<KeyHandler>::make(
      KeyHandler{decltype(KeyHandler::call)(States::call_handler(std::move(f)))});
  return std::move(*this);
}

template <class F>
El El::on_step(F f) && {
  focus_mut().on_step = Rc<StepHandler>::make(
      StepHandler{decltype(StepHandler::call)(States::call_handler(std::move(f)))});
  return std::move(*this);
}

template <class F>
El El::on_step_to_end(F f) && {
  focus_mut().on_step_to_end = Rc<StepToEndHandler>::make(
      StepToEndHandler{decltype(StepToEndHandler::call)(States::call_handler(std::move(f)))});
  return std::move(*this);
}

template <class F>
El El::on_physical_key(F f) && {
  focus_mut().physical_handler = Rc<PhysicalKeyHandler>::make(
      PhysicalKeyHandler{decltype(PhysicalKeyHandler::call)(States::call_handler(std::move(f)))});
  return std::move(*this);
}

template <class F>
El El::on_double_press(F f) && {
  handlers_mut().on_double_press = el::handler_set::Action(States::call_handler(std::move(f)));
  return std::move(*this);
}

template <class F>
El El::on_drag(F f) && {
  handlers_mut().on_drag = el::handler_set::DragMove(States::call_handler(std::move(f)));
  return std::move(*this);
}

template <class F>
El El::dismiss(F f, bool dismiss_on_press) && {
  Handlers& h = handlers_mut();
  h.dismiss = el::handler_set::Action(States::call_handler(std::move(f)));
  h.dismiss_on_press = dismiss_on_press;
  return std::move(*this);
}

}  // namespace quon::element
