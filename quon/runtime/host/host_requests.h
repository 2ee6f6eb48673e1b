// What the other stages and the window layer leave in the host's record or set there: the
// requests the host serves between frames and the window's settings the runtime reads. Small
// enough to stay inline; the host's own entries are in host_api.h and host_interface.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quon/element/clipboard.h"
#include "quon/element/tx.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"

namespace quon::runtime::host {

// Requests for the host.

// A copy for the pasteboard, replacing one not yet handed over.
inline void request_clipboard_write(Core& rt, ClipboardWrite write) {
  host::own(rt).clipboard_write = std::move(write);
}
// A clear withdraws a held copy marked to clear after use, and asks the backend to clear the
// one it holds.
inline void request_clipboard_clear(Core& rt) {
  std::optional<ClipboardWrite>& pending = host::own(rt).clipboard_write;
  if (pending && pending->clear_after) pending.reset();
  host::own(rt).clipboard_clear = true;
}
// A pasteboard read, answered through its callback under the next id.
inline void request_clipboard_read(Core& rt, el::tx::ClipboardRead read) {
  HostState& hs = host::own(rt);
  const uint64_t id = ++hs.clipboard_read_counter;
  hs.clipboard_callbacks.emplace(id, std::move(read));
  hs.clipboard_reads.push_back(id);
}
// A paste into the element at the key path, or into the focused one without a key.
inline void request_paste(Core& rt, std::optional<std::string> key) {
  host::own(rt).paste_target = PasteTarget{std::move(key)};
}
inline void request_window_size(Core& rt, const WindowSize& size) {
  host::own(rt).window_size_request = size;
}
// A link the runtime does not open itself, kept for the host.
inline void note_opened_link(Core& rt, std::string url) {
  host::own(rt).opened_links.push_back(std::move(url));
}

// What the runtime tells the host.

// The reduced-motion switch the last commit's view reported.
inline void set_reported_reduced_motion(Core& rt, bool on) {
  host::own(rt).reduced_motion = on;
}
// A sink's glyph switch; true when it changed.
inline bool set_glyph_switch(Core& rt, bool on) {
  return std::exchange(host::own(rt).glyph_switch, on) != on;
}
// The selectable element under the pointer, with no link under it yet.
inline void set_pointer_target(Core& rt, std::optional<std::string> key) {
  host::own(rt).pointer_key = std::move(key);
  host::own(rt).hovered_link.reset();
}
inline void set_hovered_link(Core& rt, size_t link) {
  host::own(rt).hovered_link = link;
}
// The files dragged over the window: the element that would take them, and the end of the
// drag. The drag's position and paths are the host entries' to write.
inline void set_file_drag_target(Core& rt, std::optional<FileDrag::Target> target) {
  if (host::own(rt).file_drag.active) host::own(rt).file_drag.target = std::move(target);
}
inline void clear_file_drag_move(Core& rt) {
  host::own(rt).file_drag.move_pending = false;
}
inline void end_file_drag(Core& rt) {
  host::own(rt).file_drag = {};
}

// The window's settings.

// Whether presses on elements with a drag item may start a drag-out.
inline void allow_drag_out(Core& rt, bool allowed) {
  host::own(rt).drag_out_allowed = allowed;
}
// Whether the window's height follows its content now (not while the frame animates or a
// size request waits).
inline void set_watch_height(Core& rt, bool on) {
  host::own(rt).watch_height = on;
}
// The height of the title bar over the content (points); true when it changed.
inline bool set_titlebar_inset(Core& rt, float inset) {
  return std::exchange(host::own(rt).titlebar_inset, inset) != inset;
}
// Before a press: the title-bar band the press is measured against, with no outcome yet.
inline void arm_titlebar(Core& rt, float band) {
  host::own(rt).titlebar.band = band;
  host::own(rt).titlebar.outcome.reset();
}
// After the press: none, a window drag (false) or the title bar's double-click action (true).
inline std::optional<bool> take_titlebar_outcome(Core& rt) {
  return std::exchange(host::own(rt).titlebar.outcome, std::nullopt);
}
// A primary press on the window background, or on an element marked as a window drag region,
// at the input time: the title bar counts it toward its outcome.
inline void titlebar_pressed_empty(Core& rt, double time, float x, float y, double interval) {
  host::own(rt).titlebar.press_empty(time, x, y, interval);
}
inline void titlebar_pressed_region(Core& rt, double time, float x, float y, double interval) {
  host::own(rt).titlebar.press_region(time, x, y, interval);
}
// A handler asked for the window title: the host applies it.
inline void request_title(Core& rt, std::string text) {
  host::own(rt).title.set(std::move(text));
}
// While the host hands over a press or a release: where its frame clock starts on the
// input-time clock (seconds); none after it.
inline void set_input_origin(Core& rt, std::optional<double> origin) {
  host::own(rt).input_origin = origin;
}

}  // namespace quon::runtime::host
