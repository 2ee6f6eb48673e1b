// Per-window host-side records of the runtime: the scroll-bar host identity, the title-bar
// press detector, the window-title request and the state of files dragged over the window.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/element/clipboard.h"
#include "quon/element/color.h"
#include "quon/element/scroll_bars.h"
#include "quon/element/tx.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/runtime/host/file_dialog.h"

namespace quon::clipboard {
struct Memory;
}  // namespace quon::clipboard

namespace quon::render {
struct SurfaceStats;
}  // namespace quon::render

namespace quon::runtime::host {

// How soon the runtime wants a frame, in rising order.
enum class RedrawDemand : uint8_t {
  Idle,
  Soon,  // wakes or motion want frames
  Now,   // work is pending now
};

// The identity the view call's scroll-bar scope runs under; each one is new.
struct ScrollBarHost {
  static inline std::atomic<uint64_t> NEXT_ID{1};
  uint64_t id = NEXT_ID.fetch_add(1);
};

// Tells a window drag from a title-bar double click. The host writes `band` before each press
// and reads and resets `outcome` after it: none nothing to do, false start a window drag, true
// perform the title bar's double-click action.
struct Titlebar {
  struct Press {
    double time = 0;  // runtime seconds
    float x = 0, y = 0;
  };
  std::optional<Press> last;
  float band = 0;  // points
  std::optional<bool> outcome;

  // A press on the window background; only presses inside the band count.
  void press_empty(double time, float x, float y, double interval);
  // A press on an element marked as a window drag region.
  void press_region(double time, float x, float y, double interval);

 private:
  // Whether this press completes a double click with the last one; records it either way.
  bool second_press(double time, float x, float y, double interval);
};

// The window-title request; the host applies the text while `changed` is set and clears it.
struct Title {
  std::optional<std::string> text;
  bool changed = false;

  void set(std::string next);
  // The initial title of a window that has none yet; not a change to apply.
  void start(std::string_view initial);
};

// Files dragged over the window: where, which, and the element that would take them.
struct FileDrag {
  struct Target {
    std::string key;
    bool accepts = false;
    friend bool operator==(const Target&, const Target&) = default;
  };
  bool active = false;
  bool move_pending = false;                     // a "moved" drop-hover action waits in the queue
  std::optional<std::array<float, 2>> position;  // window points
  std::vector<std::string> paths;
  std::optional<Target> target;
};

// The accent defaults: light, dark, and both at half alpha (linear RGBA).
inline constexpr std::array<Color, 4> kDefaultAccent{
    Color{0, 0.1946178f, 1, 1}, Color{0.003035f, 0.23074f, 1, 1}, Color{0, 0.1946178f, 1, 0.5f},
    Color{0.003035f, 0.23074f, 1, 0.5f}};

// The window size a handler asked for (points); animated on a spring of `duration` seconds
// after `delay` seconds when a duration is given.
struct WindowSize {
  std::optional<float> width, height;
  std::optional<float> duration{};
  float delay = 0;
};

// The pasteboard requests drain_requests leaves for the host.
struct PasteTarget {
  std::optional<std::string> key;  // none: the focused element
};

struct HostState {
  host::Titlebar titlebar;
  host::Title title;
  bool visible = true;
  bool transparent = false;  // the window's surface shows what is behind it
  std::shared_ptr<render::SurfaceStats> surface_stats;
  std::shared_ptr<clipboard::Memory> clipboard_memory;
  host::ScrollBarHost scroll_bar_host;
  std::array<Color, 4> accent = kDefaultAccent;
  element::scroll_bars::Style scroll_bar_style{};
  float titlebar_inset = 0;
  bool system_reduced_motion = false;
  bool reduced_motion = false;
  bool requested = false;
  bool opens_links = false;
  bool drag_out_allowed = false;  // presses on elements with a drag item may start a drag-out
  std::optional<drag_out::Request> drag_request;  // waiting for the host, beside pointer.drag_out
  std::vector<std::string> opened_links;
  std::optional<WindowSize> window_size_request;
  // The glyph switch a sink's appearance request is compared with, until the text system
  // keeps it.
  bool glyph_switch = false;
  std::array<float, 2> screen_origin{};
  bool watch_height = false;
  std::optional<std::string> pointer_key;  // the selectable element under the pointer
  std::optional<size_t> hovered_link;      // inside it
  double double_click_interval = 0.5;
  // Set by the host while it hands the runtime a press or a release: where its frame clock
  // starts on the input-time clock (seconds), against which the event is timed.
  std::optional<double> input_origin;
  host::FileDrag file_drag;
  bool popup_open = false;
  // The open dialog (at most one), the callbacks waiting for an answer in id order, and the
  // last id given (the first is 1).
  std::optional<host::file_dialog::Request> file_dialog;
  std::vector<std::pair<uint64_t, host::file_dialog::Callback>> file_dialog_callbacks;
  uint64_t file_dialog_counter = 0;
  bool overlay = false;  // an overlay's runtime, which cannot show file dialogs
  std::optional<ClipboardWrite> clipboard_write;
  bool clipboard_clear = false;
  std::optional<PasteTarget> paste_target;
  std::vector<uint64_t> clipboard_reads;
  std::unordered_map<uint64_t, el::tx::ClipboardRead> clipboard_callbacks;
  uint64_t clipboard_read_counter = 0;  // the last read id given
};

}  // namespace quon::runtime::host
