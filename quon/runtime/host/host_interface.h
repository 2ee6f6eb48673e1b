// The host interface: what the window host hands the runtime between frames, and how it
// learns whether and how soon a frame is wanted; with the host entries of file drags, pop-up
// menus, file dialogs and the pasteboard.
#pragma once

#include "quon/clipboard/clipboard.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/menus/popup_menu.h"

namespace quon::runtime::host {

bool set_viewport(Core& rt, float width, float height, float scale);

bool resize(Core& rt, float width, float height, float scale);

// The pointer moved to the window point (points).
void pointer_moved(Core& rt, float x, float y);

void set_accent(Core& rt, const std::array<Color, 4>& colours);

bool set_screen_origin(Core& rt, float x, float y);

// Runs the body on the state with a fresh sink; true when a frame is needed for it.
using UpdateFn = Fn<bool(States, Tx&)>;
bool update(Core& rt, UpdateFn body);

bool poll(Core& rt);

bool poll_wakes(Core& rt);

// May run the poll hook.
host::RedrawDemand redraw_demand(Core& rt);

bool needs_frame(const Core& rt);

bool has_effects(const Core& rt);

bool is_idle(const Core& rt);

void insert_wake_times(Core& rt, std::vector<el::tx::Delay> delays, double base);

void flush_wakes(Core& rt, bool immediate);

void flush_armed_wakes(Core& rt);

// Seconds since clock_start, or `now` on the virtual clock.
double runtime_time(const Core& rt);

// Builds and lays out the view as a content-sized window would, without installing it, and
// returns the root's height rounded up to whole device pixels, at least 1 point (the
// viewport height for an empty tree). Row sources read `states`. host/measure.h gives the
// typed runtime's form.
float measure_content_height(Core& rt, StatesRef states, const commit::ViewFn& view);

void file_drag_enter(Core& rt, std::vector<std::string> paths,
                     std::optional<std::array<float, 2>> at);

bool file_drag_moved(Core& rt, std::optional<std::array<float, 2>> at);

// The drag ended over the window: the drag state is cleared and the drop, or the leave of a
// drag in progress, is queued.
void file_drag_dropped(Core& rt, std::vector<std::string> paths,
                       std::optional<std::array<float, 2>> at);
void file_drag_cancelled(Core& rt);

std::expected<void, menus::PopupMenuError> popup_menu_pick(Core& rt,
                                                           std::optional<std::string> item);

// Without a native menu: requests that cannot be shown are answered as cancelled in order; the
// first that can stays open for a script's answer.
void popup_menus_headless(Core& rt);

// Answers every queued pop-up request as cancelled, in order (the menu on screen, if any, was
// stopped by its presenter first).
void stop_popup_menus(Core& rt);

// The front pop-up request made ready for a presenter: nothing when none waits or one is open;
// a failure (printed, the request left open for a cancel) when its anchor names no element or
// its ids collide; else the presentation, with the menu marked open.
struct PopupShow {
  enum class Kind : uint8_t { Nothing, Failed, Shown };
  Kind kind = Kind::Nothing;
  std::optional<menus::Show> show;
};
PopupShow show_popup_menu(Core& rt);

// The pop-up part of state dumps: the front request's menu JSON with "anchor", "open" and
// "queued"; none when nothing waits.
std::optional<std::string> popup_menu_state(Core& rt);

// A handler's file-dialog request: it gets the next id and its callback waits; it opens when
// no dialog is open, else (and always in an overlay) it is answered with an error.
void open_file_dialog(Core& rt, host::file_dialog::Request request,
                      host::file_dialog::Callback callback);

// The open dialog's description, once: the host shows it.
std::optional<host::file_dialog::Request> take_file_dialog(Core& rt);

// Answers the open dialog with the failure of its native panel.
void fail_file_dialog(Core& rt, std::string message);

// A scripted or native answer to the open dialog.
std::expected<void, host::file_dialog::FileDialogError> answer_open_file_dialog(
    Core& rt, std::optional<std::string> answer);

// Empties the open slot when it holds the id, and queues the answer action; false when no
// callback waits for it or its answer is already queued.
bool queue_file_dialog_answer(Core& rt, uint64_t id, host::file_dialog::Result result);

// Runs the first callback waiting for the id (the dispatch of the answer action); false when
// none waits.
bool answer_file_dialog(Core& rt, uint64_t id, const host::file_dialog::Result& result,
                        States states, Tx& fx);

// Settles every dialog when no window can show one: the open one is cancelled and each queued
// answer runs at once, for at most this many passes of callbacks asking for new dialogs.
inline constexpr int kFileDialogPasses = 64;
void pump_file_dialogs(Core& rt);

bool run_pasteboard_answer(Core& rt, const input::act::Answer& answer, Tx& fx);

// Once per turn: the pump with an in-memory clipboard, else the work sent to the worker. True
// when answers were queued at once.
bool serve_clipboard(Core& rt, clipboard::Client& client);

bool collect_clipboard_answers(Core& rt, clipboard::Client& client);

bool collect_file_dialog_answer(Core& rt, host::file_dialog::Presenter& presenter);

// Answers every pasteboard read still waiting with empty contents, for a window going away.
void cancel_clipboard_reads(Core& rt);

}  // namespace quon::runtime::host
