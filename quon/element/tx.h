// The side-effect sink a handler writes into instead of acting on the runtime: wake-ups, the
// window request, clipboard writes and reads, playground requests and the other effects the
// runtime applies after dispatch, plus a few read-only inputs for the handler.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/clipboard.h"
#include "quon/element/rc.h"
#include "quon/element/scroll_requests.h"
#include "quon/element/states.h"
#include "quon/element/vocabulary.h"
#include "quon/motion/curve.h"

namespace quon::motion {
class Rewind;  // the rewind tape, mutex-guarded, shared with its reader
}  // namespace quon::motion
namespace quon::runtime::selection {
struct TextSelection;  // the selection code's snapshot
}  // namespace quon::runtime::selection
namespace quon::runtime::menus {
struct Request;  // one-shot cell: menu, anchor and pick callable
}  // namespace quon::runtime::menus
namespace quon::runtime::host::file_dialog {
struct Ask;  // the dialog's request and the callback its answer runs, once
}  // namespace quon::runtime::host::file_dialog

namespace quon::element::el::tx {

struct Delay {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  friend bool operator==(const Delay&, const Delay&) = default;
};

// Ordered: a merge keeps the larger. The stronger request is the application's close hook's.
enum class WindowRequest : uint8_t { Close = 1, Stronger = 2 };

// How a group request changes a sidebar group.
enum class GroupChange : uint8_t { Open, Close, Toggle };

// One queued playground request. Only the fields of its kind are read: the story name (Open,
// OpenAt), the variant text (OpenAt), the entry or variant index (Show, Variant), the size
// number (SetSize), the key (Trigger), the flag (SetDark, SetReduceMotion), the group path
// (CursorGroup, Group) and the group change (Group).
struct PlaygroundRequest {
  enum class Kind : uint8_t {
    Open,
    OpenAt,
    Close,
    Toggle,
    Show,
    Replay,
    Variant,
    Trigger,
    SetDark,
    SetSize,
    SetReduceMotion,
    CursorGroup,
    Group,
  };
  Kind kind = Kind::Open;
  std::optional<std::string> story;
  std::optional<std::string> variant;
  uint32_t index = 0;
  char32_t key = 0;
  bool flag = false;
  std::string_view group;  // a part of an entry's static name
  GroupChange change = GroupChange::Open;

  static PlaygroundRequest of(Kind kind) {
    PlaygroundRequest r;
    r.kind = kind;
    return r;
  }
  friend bool operator==(const PlaygroundRequest&, const PlaygroundRequest&) = default;
};

struct UrlRequest {
  std::string url;
  friend bool operator==(const UrlRequest&, const UrlRequest&) = default;
};

// The answer to an element query: the picked node's key path and its flight key path.
struct Picked {
  std::string key;
  std::optional<std::string> flight;
  friend bool operator==(const Picked&, const Picked&) = default;
};

struct Tx;

// Which element lies under a window point, asked by a handler and answered by the runtime in
// the same turn from the last paint.
struct ElementQuery {
  using Answer = Fn<void(States, std::optional<Picked>, Tx&)>;
  // Taken out when answered, so a callback runs at most once.
  using AnswerCell = Rc<std::optional<Answer>>;

  std::optional<std::string> key;  // restricts the answer to this element's subtree
  AnswerCell answer;
  std::array<float, 2> point{};  // window points
  bool include_invisible = false;
};

struct Tx;
using ClipboardRead = Fn<void(States, const ClipboardContent&, Tx&)>;  // called once

// Text drawn in `from` that flies to where `to` draws it once the tree changed (key paths).
struct TextFlightRequest {
  std::string from, to;
};
// The text of `key` measured before the tree changes, for the commit to launch `target` from.
struct LaunchRequest {
  std::string key, target;
};

// A handler's request to set the text selection, applied by the turn after the handler: a byte
// range of the element a key names, all of it, or no selection. A later request replaces an
// earlier one.
struct SelectionRequest {
  enum class Kind : uint8_t { SelectRange, SelectAll, ClearSelection };
  Kind kind = Kind::ClearSelection;
  std::string key;  // a key path, or a path that names the element as a flight key does
  uint64_t start = 0, end = 0;
  // The selection-change handlers are not told of this change.
  bool reconcile_now = false;
  friend bool operator==(const SelectionRequest&, const SelectionRequest&) = default;
};

struct Tx {
  using PgKind = PlaygroundRequest::Kind;
  std::vector<Delay> wakes;
  std::optional<WindowRequest> window_request;
  std::optional<ClipboardWrite> rich_copy;
  bool clear_copy = false;
  std::vector<PlaygroundRequest> playground_requests;
  std::vector<ClipboardRead> clipboard_reads;
  std::vector<UrlRequest> open_urls;
  std::optional<std::string> title;
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> families;
  std::shared_ptr<motion::Rewind> tape;  // replaces the runtime's tape; absent when null
  bool blur = false;
  std::vector<Rc<runtime::menus::Request>> popups;
  std::vector<ElementQuery> element_queries;
  // File dialogs to show, in order; a later one replaces an earlier one still open, whose
  // callback then hears a cancel.
  std::vector<Rc<runtime::host::file_dialog::Ask>> file_dialogs;
  // The window's content size a handler asks for (points); an absent side stays as it is.
  // Animated, the window moves there on a spring of `duration` seconds (0.3 when none) that
  // starts after `delay` seconds.
  struct WindowSize {
    std::optional<float> width, height;
    bool animate = false;
    std::optional<float> duration{};
    float delay = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
  };
  std::optional<WindowSize> window_size;
  // Appearance: colours encoded to sRGB for the surface, and the text system's glyph switch.
  // The later value wins; a value equal to the runtime's asks for nothing.
  std::optional<bool> encode_srgb;
  std::optional<bool> glyph_switch;
  // A command the next turn carries out on the state with a fresh sink; a later one replaces it.
  std::optional<Fn<void(States, Tx&)>> command;
  std::optional<SelectionRequest> selection_request;

  // Motion requests for the commit of this frame.
  bool jump = false;                 // show this frame's changes without motion
  bool reset_motion = false;         // drop running motion state
  bool still_window = false;         // no animated window resize and no animated row reorder
  bool snap_frames = false;          // nodes whose frame is not animating jump to their new frame
  bool pin_scroll = false;           // read with a scroll viewport's pinned state
  std::optional<SpringPair> spring;  // geometry
  std::optional<SpringPair> color_spring;  // colours
  std::optional<motion::Anim> layout_curve;
  std::vector<ScrollReveal> reveals;           // taken by the turn, in order
  std::vector<ScrollRequest> scroll_requests;  // taken by the turn, in order
  // Elements to keep where they are on screen across the coming commit, by key.
  std::vector<std::string> keeps;
  std::vector<TextFlightRequest> text_flights;
  std::vector<LaunchRequest> launches;

  bool minimise = false;  // the window is to be minimised
  // The changes of this turn apply without animation: set for pointer-driven changes.
  bool instant = false;

  // Inputs, set by the runtime for the handler to read; never merged.
  double input_time = 0;  // seconds
  bool repeat = false;    // the key event being handled is an auto-repeat
  // The focused element's key as handlers see it: a focused link's target, else the element's
  // own key, else the last segment of the focus key path.
  std::optional<std::string> focus_key;
  // The text of the global shortcut press whose callback runs now, when it carried one.
  std::optional<std::string> shortcut_text;
  // Whether an edit of a text input asks for the view to be rebuilt; none when nothing asked.
  std::optional<bool> rebuild;
  // The pointer info of a press or drag step: the button kind (low half) and number.
  uint32_t pointer = 0;
  // The drag position local to the element while a file-drag handler runs.
  std::optional<std::array<float, 2>> drop_position;
  bool repeated_step = false;  // the drag step is a repeat of the last one
  // A drag handler asks for its step to be repeated after this delay while the press lasts;
  // taken by the runtime after the call.
  std::optional<Delay> drag_repeat;
  // A byte a handler may set to tell its caller what it did; the runtime clears it after a
  // handler that declined.
  uint8_t mark = 0;
  std::shared_ptr<const runtime::selection::TextSelection> selection;

  // Records only; nothing here fails but allocation.
  void wake_after(uint64_t secs, uint32_t nanos) { wakes.push_back({secs, nanos}); }
  void repeat_drag_after(uint64_t secs, uint32_t nanos) { drag_repeat = Delay{secs, nanos}; }
  Tx& close_window();
  void copy_rich(ClipboardContent content);
  void open_playground() { playground_requests.push_back(PlaygroundRequest::of(PgKind::Open)); }
  void close_playground() { playground_requests.push_back(PlaygroundRequest::of(PgKind::Close)); }
  void toggle_playground() { playground_requests.push_back(PlaygroundRequest::of(PgKind::Toggle)); }
  void open_playground_at(std::string story, std::optional<std::string> variant = std::nullopt) {
    PlaygroundRequest r = PlaygroundRequest::of(PgKind::OpenAt);
    r.story = std::move(story);
    r.variant = std::move(variant);
    playground_requests.push_back(std::move(r));
  }
  void fly_text(std::string from, std::string to) {
    text_flights.push_back({std::move(from), std::move(to)});
  }
  void reveal(std::string key, bool center = false, bool smooth = false) {
    reveals.push_back({std::move(key), std::nullopt, center, smooth});
  }
  void scroll_to(ScrollRequest request) { scroll_requests.push_back(std::move(request)); }
  void keep_position(std::string key) { keeps.push_back(std::move(key)); }
  void select_range(std::string key, uint64_t start, uint64_t end, bool reconcile_now = false) {
    selection_request = SelectionRequest{SelectionRequest::Kind::SelectRange, std::move(key), start,
                                         end, reconcile_now};
  }
  void select_all_in(std::string key, bool reconcile_now = false) {
    selection_request =
        SelectionRequest{SelectionRequest::Kind::SelectAll, std::move(key), 0, 0, reconcile_now};
  }
  void clear_selection(bool reconcile_now = false) {
    selection_request =
        SelectionRequest{SelectionRequest::Kind::ClearSelection, {}, 0, 0, reconcile_now};
  }
  void set_window_size(std::optional<float> width, std::optional<float> height) {
    window_size = WindowSize{width, height};
  }
  void animate_window_size(std::optional<float> width, std::optional<float> height,
                           std::optional<float> duration = std::nullopt, float delay = 0) {
    window_size = WindowSize{width, height, true, duration, delay};
  }

  // Folds a later record into this pending one: lists append in order, present single values
  // replace, flags OR, the stronger window request stays; the later record's inputs are dropped.
  void merge(Tx&& later);
};

// Turns delays into absolute wake times (seconds) in an ascending list; a time already listed
// is not added twice.
void schedule_wakes(std::vector<double>& times, double now, std::span<const Delay> delays);

}  // namespace quon::element::el::tx

namespace quon::element {
using el::tx::ElementQuery;
using el::tx::Picked;
using el::tx::Tx;
}  // namespace quon::element
