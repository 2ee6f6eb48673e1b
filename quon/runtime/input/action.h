// The queued input action: one alternative per kind, its index the kind's value, with the
// fields the dispatch of that kind reads. Text that may come from a concealed field lives in
// zeroing buffers, so it is wiped when the action goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quon/element/clipboard.h"
#include "quon/element/events.h"
#include "quon/element/key_event.h"
#include "quon/runtime/host/file_dialog.h"
#include "quon/runtime/input/input_time.h"

namespace quon::runtime::selection {
struct TextSelection;  // the selection code's snapshot
}  // namespace quon::runtime::selection

namespace quon::runtime::input {

using element::ClipboardContent;
using element::KeyEvent;
using element::PointerEvent;
using element::ZeroingText;

// The kinds of queued input actions; each value is the index of its alternative in `Action`.
enum class ActionKind : uint8_t {
  WindowFocus,
  KeyInput,
  Focus,
  FocusFollow,
  Dismiss,
  PointerMove,
  Hover,
  HoverChange,
  SelectionChanged,
  ScrollAtEnd,
  ScrollNearEnd,
  VisibleRange,
  LayoutTx,
  Layout,
  DrawnLayoutTx,
  Press,
  DoublePress,
  Link,
  LinkSecondary,
  SecondaryPress,
  DragMove,
  DragRepeat,
  DragStart,
  DragEnd,
  FileDrag,
  KeyDown,
  KeyUp,
  Wheel,
  Gesture,
  TextInput,
  PasteContent,
  Answer,
  FileDialog,
  InputPress,
  Blur,
  A11y,
};

// The key-state word's forms that a KeyInput action without a key part carries.
enum class KeyState : uint64_t { Key = 0, Modifiers = 2, Clear = 3 };

// How a drag-out ended.
enum class DragOutcome : uint8_t { Copied, Moved, Linked, Cancelled };

// What happened to the files dragged over the window.
enum class FileDragKind : uint32_t {
  Hover,  // the files entered, or the drop target changed
  Move,   // they moved over the accepting target; never more than one queued
  Drop,
  Leave,
};

// A pointer button; an `Other` button's number is the `id` of its PointerInfo.
enum class PointerButton : uint16_t {
  Primary = 0,
  Secondary = 1,
  Middle = 2,
  Back = 3,
  Forward = 4,
  Other = 5,
};

// The pressed button.
struct PointerInfo {
  PointerButton button = PointerButton::Primary;
  uint16_t id = 0;
  friend bool operator==(const PointerInfo&, const PointerInfo&) = default;
};

using Rect = std::array<float, 4>;  // x, y, width, height, points
using Point = std::array<float, 2>;

// What a key does when no element takes it: the window menu's fallback.
struct KeyFallback {
  enum class Kind : uint8_t { None, Close, Minimize, Run };
  Kind kind = Kind::None;
  std::shared_ptr<const std::function<void()>> run;  // Run only
};

// The key part of a KeyInput action: the key as the window layer mapped it, its fallback and
// the base character of the physical key.
struct KeyPart {
  KeyFallback fallback;
  std::optional<KeyEvent> event;
  std::optional<char32_t> base;
};

// An input method's event for the focused text input.
struct ImeEvent {
  enum class Kind : uint8_t { Enabled, Preedit, Commit, Disabled };
  Kind kind = Kind::Enabled;
  ZeroingText text;                                 // preedit or commit text
  std::optional<std::pair<size_t, size_t>> cursor;  // preedit cursor range, bytes
};

// A request of the accessibility bridge for one element.
struct A11yRequest {
  enum class Kind : uint8_t {
    Focus,         // flag, link
    Step,          // amount
    SetValue,      // text
    ReplaceText,   // text
    SetSelection,  // start, end
    ScrollIntoView,
    ScrollBy,  // dx, dy, page flag
    ScrollTo,  // x, y
  };
  Kind kind = Kind::Focus;
  uint8_t flag = 0;
  uint64_t link = 0;
  int32_t amount = 0;  // Step
  std::string text;
  uint64_t start = 0, end = 0;
  int32_t dx = 0, dy = 0;
  float x = 0, y = 0;
};

namespace act {

struct WindowFocus {
  bool focused = false;
};
struct KeyInput {
  std::optional<KeyPart> part;
  uint64_t state = 0;  // the key-state word
};
struct Focus {
  std::string key;
};
struct FocusFollow {
  std::optional<std::string> key;
};
struct Dismiss {
  std::string key;
};
struct PointerMove {
  std::string key;
  PointerEvent event;
};
struct Hover {
  std::string key;
};
struct HoverChange {
  std::string key;
  bool hovered = false;
};
struct SelectionChanged {
  std::string key;
  std::shared_ptr<const selection::TextSelection> selection;
  std::array<uint8_t, 2> flags{};
};
struct ScrollAtEnd {
  std::string key;
  bool at_end = false;
};
struct ScrollNearEnd {
  std::string key;
  bool far = false;
};
struct VisibleRange {
  std::string key;
  uint64_t start = 0, end = 0;
};
struct LayoutTx {
  std::string key;
  Rect rect{};
};
struct Layout {
  std::string key;
  Rect rect{};
};
struct DrawnLayoutTx {
  std::string key;
  Rect rect{};
  uint8_t flag = 0;
};
struct Press {
  std::string key;
  PointerInfo pointer;
};
struct DoublePress {
  std::string key;
  PointerInfo pointer;
};
struct Link {
  std::string key;
  uint64_t index = 0;
};
struct LinkSecondary {
  std::string key;
  uint64_t index = 0;
  float x = 0, y = 0;
};
struct SecondaryPress {
  std::string key;
  PointerEvent event;
};
struct DragMove {
  std::string key;
  PointerInfo pointer;
  element::Drag drag;
};
struct DragRepeat {
  std::string key;
  PointerInfo pointer;
  element::Drag drag;
};
struct DragStart {
  std::string key;
};
struct DragEnd {
  std::string key;
  DragOutcome outcome = DragOutcome::Cancelled;
};
struct FileDrag {
  FileDragKind kind = FileDragKind::Hover;
  std::optional<Point> position;
  std::vector<std::string> paths;  // Hover and Drop only
};
struct KeyDown {
  KeyEvent event;
  bool repeat = false;
  uint8_t source = 0;  // 0 the hosts, 1 a key the playground stage played
};
// No repeat flag: a key-up never repeats, a script's included.
struct KeyUp {
  KeyEvent event;
};
struct Wheel {
  std::vector<std::string> targets;  // innermost first
  float dx = 0, dy = 0, x = 0, y = 0;
  element::GesturePhase phase = element::GesturePhase::Began;
  std::array<uint8_t, 5> modifiers{};  // shift, command, alt, control, super
  uint8_t momentum = 0;                // the gesture's momentum part
  uint8_t precise = 0;                 // pixel deltas rather than lines
  uint64_t gesture = 0;
};
struct Gesture {
  enum class Kind : uint32_t { Magnify, Rotate, SmartMagnify };
  std::vector<std::string> targets;  // innermost first
  Kind kind = Kind::Magnify;
  float value = 0, x = 0, y = 0;
  element::GesturePhase phase = element::GesturePhase::Began;  // magnify and rotate
};
struct TextInput {
  ImeEvent event;
};
struct PasteContent {
  ClipboardContent content;
  std::optional<std::string> key;  // none: the window's paste handler
};
struct Answer {
  ClipboardContent content;
  uint64_t id = 0;
};
struct FileDialog {
  host::file_dialog::Result result;  // a chosen path, none (cancelled) or the failure
  uint64_t id = 0;
};
struct InputPress {
  std::string key;
  Point point{};
};
struct Blur {};
struct A11y {
  std::string key;
  A11yRequest request;
};

}  // namespace act

using Action =
    std::variant<act::WindowFocus, act::KeyInput, act::Focus, act::FocusFollow, act::Dismiss,
                 act::PointerMove, act::Hover, act::HoverChange, act::SelectionChanged,
                 act::ScrollAtEnd, act::ScrollNearEnd, act::VisibleRange, act::LayoutTx,
                 act::Layout, act::DrawnLayoutTx, act::Press, act::DoublePress, act::Link,
                 act::LinkSecondary, act::SecondaryPress, act::DragMove, act::DragRepeat,
                 act::DragStart, act::DragEnd, act::FileDrag, act::KeyDown, act::KeyUp, act::Wheel,
                 act::Gesture, act::TextInput, act::PasteContent, act::Answer, act::FileDialog,
                 act::InputPress, act::Blur, act::A11y>;

static_assert(std::variant_size_v<Action> == size_t(ActionKind::A11y) + 1);
static_assert(
    std::is_same_v<std::variant_alternative_t<size_t(ActionKind::DragEnd), Action>, act::DragEnd>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(ActionKind::FileDialog), Action>,
                             act::FileDialog>);

inline ActionKind kind_of(const Action& a) {
  return ActionKind(a.index());
}

// The element key an action targets, when its kind carries one.
const std::string* key_of(const Action& a);

// One queue entry: the action and the time of the input that caused it, absent when no
// input-time scope was open.
struct Queued {
  Action action;
  std::optional<time::Instant> time;

  ActionKind kind() const { return kind_of(action); }
};

// The runtime's first-in first-out list of actions.
struct ActionQueue {
  std::vector<Queued> entries;

  // Appends the action stamped with the thread's current input time.
  void push(Action a) { entries.push_back({std::move(a), time::current()}); }
  // Appends an entry that keeps its stamp.
  void push_queued(Queued q) { entries.push_back(std::move(q)); }
  // Takes the entry at the index out; later entries move up. The index must be in range.
  Queued remove(size_t index);
  // Puts the batch, in its order, in front of the entries already queued.
  void prepend(std::vector<Queued> batch);
  // Keeps the entries the predicate accepts, in their order.
  template <class Keep>
  void keep(Keep&& keep) {
    std::erase_if(entries, [&](Queued& q) { return !keep(q); });
  }
  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  std::vector<Queued> take() { return std::exchange(entries, {}); }
};

// A finished drag-out waiting in the runtime's shared list.
struct DragEndEntry {
  std::string key;
  DragOutcome outcome = DragOutcome::Cancelled;
};

}  // namespace quon::runtime::input
