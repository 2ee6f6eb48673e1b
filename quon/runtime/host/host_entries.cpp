// Host entries that feed the platform's answers back: files dragged over the window, pop-up
// menu picks and file-dialog answers. Each waiting callback runs exactly once: a pick or a
// cancel for a pop-up, an answer, a cancel or a failure for a file dialog.
#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include <fmt/core.h>

#include "base/escape.h"
#include "base/log.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/drop.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/queue.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/steps.h"

namespace quon::runtime::host {

namespace fd = host::file_dialog;

void log_interaction(Core& rt, std::string line) {
  if (rt.input_state.transcript) rt.input_state.transcript->push_line(line);
  if (rt.turn_state.interaction_log) input::event_log::push(rt.log, std::move(line));
}

namespace {

std::optional<host::FileDrag::Target> drag_target_at(const Core& rt,
                                                     std::span<const std::string> paths,
                                                     std::optional<std::array<float, 2>> at) {
  std::optional<input::DropAim> aim = input::drop_target(rt, paths, at);
  if (!aim) return std::nullopt;
  return host::FileDrag::Target{std::move(aim->key), aim->accepts};
}

}  // namespace

void file_drag_enter(Core& rt, std::vector<std::string> paths,
                     std::optional<std::array<float, 2>> at) {
  host::FileDrag& drag = host::own(rt).file_drag;
  drag.active = true;
  drag.move_pending = false;
  drag.position = at;
  drag.target = drag_target_at(rt, paths, at);
  drag.paths.assign(paths.begin(), paths.end());
  input::queue(rt, input::act::FileDrag{input::FileDragKind::Hover, at, std::move(paths)});
}

bool file_drag_moved(Core& rt, std::optional<std::array<float, 2>> at) {
  host::FileDrag& drag = host::own(rt).file_drag;
  if (!drag.active) return false;
  const auto& old = drag.position;
  const bool moved = old ? (!at || (*at)[0] != (*old)[0] || (*at)[1] != (*old)[1]) : at.has_value();
  drag.position = at;
  std::optional<host::FileDrag::Target> t = drag_target_at(rt, drag.paths, at);
  if (!t && !drag.target) return false;
  if (t && drag.target && *t == *drag.target) {
    if (!t->accepts || !moved || drag.move_pending) return false;
    const std::optional<scroll::Keyed> node = scroll::find_keyed(rt, std::nullopt, t->key);
    if (!node) return false;
    const Handlers& h = el::handler_set::handlers_of(rt.nodes[node->node].handlers);
    if (!h.file_drop || !h.file_drop->on_drop_move) return false;
    drag.move_pending = true;
    input::queue(rt, input::act::FileDrag{input::FileDragKind::Move, std::nullopt, {}});
    return true;
  }
  drag.target = std::move(t);
  input::queue(rt, input::act::FileDrag{input::FileDragKind::Hover, at, drag.paths});
  return true;
}

void file_drag_dropped(Core& rt, std::vector<std::string> paths,
                       std::optional<std::array<float, 2>> at) {
  host::own(rt).file_drag = {};
  input::queue(rt, input::act::FileDrag{input::FileDragKind::Drop, at, std::move(paths)});
}

void file_drag_cancelled(Core& rt) {
  if (!rt.host_state.file_drag.active) return;
  host::own(rt).file_drag = {};
  input::queue(rt, input::act::FileDrag{input::FileDragKind::Leave, std::nullopt, {}});
}

std::expected<void, menus::PopupMenuError> popup_menu_pick(Core& rt,
                                                           std::optional<std::string> item) {
  using E = menus::PopupMenuError;
  if (rt.turn_state.popup_queue.empty()) return std::unexpected(E{E::Kind::NotOpen, {}});
  if (item) {
    const menus::Item* found = rt.turn_state.popup_queue.front()->menu.find(*item);
    if (!found) return std::unexpected(E{E::Kind::NoSuchItem, *item});
    if (!found->enabled) return std::unexpected(E{E::Kind::Disabled, *item});
  }
  Rc<menus::Request> request = frame::take_popup(rt);
  host::own(rt).popup_open = false;
  host::log_interaction(rt, item ? "popup-menu:pick:" + *item : "popup-menu:cancel");
  Tx fx = frame::new_tx(rt);
  if (std::optional<menus::Request::Callback> cb = std::exchange(request->callback, {}))
    (*cb)(rt.handler_states(), std::move(item), fx);
  input::drain_requests(rt, fx);
  frame::join_effects(rt, std::move(fx));
  frame::want_commit(rt);
  return {};
}

namespace {

// A key anchor's element: its own key, or (with a "/") its path or a path ending in it; the
// first such node not leaving, by its rectangle as the last frame presented it (a node not
// presented yet anchors nothing).
std::optional<std::array<float, 4>> anchor_rect(const Core& rt, const std::string& key) {
  const bool path = key.find('/') != std::string::npos;
  const std::string suffix = "/" + key;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    const bool match =
        path ? n.key_path == key || n.key_path.ends_with(suffix) : n.key && *n.key == key;
    if (!match || rt.in_exiting_subtree(i)) continue;
    if (i >= rt.paint_state.presented_rects.size()) return std::nullopt;
    return rt.paint_state.presented_rects[i];
  }
  return std::nullopt;
}

}  // namespace

host::PopupShow show_popup_menu(Core& rt) {
  if (rt.host_state.popup_open || rt.turn_state.popup_queue.empty()) return {};
  const menus::Request& front = *rt.turn_state.popup_queue.front();
  std::optional<std::array<float, 4>> rect;
  std::optional<std::string> fault;
  if (const std::string* key = front.anchor.key()) {
    rect = anchor_rect(rt, *key);
    if (!rect) fault = "no element keyed " + *key + " to anchor to";
  } else {
    const auto& p = std::get<menus::PopupAnchor::Point>(front.anchor.at);
    rect = std::array<float, 4>{p.x, p.y, 0, 0};
  }
  host::own(rt).popup_open = true;
  if (auto invalid = front.validate()) fault = std::move(invalid);
  if (fault) {
    base::log_line("quon: ", "pop-up menu: " + *fault);
    return {PopupShow::Kind::Failed, std::nullopt};
  }
  host::log_interaction(rt, "popup-menu:open");
  // The menu takes the pointer from here on: a press, drag or selection in progress ends.
  const input::PointerState& p = rt.input_state.pointer;
  if (p.press_key || p.secondary_key || p.drag_out || p.selection_drag ||
      rt.host_state.file_drag.active) {
    input::flush_pointer(rt);
    frame::want_commit(rt);
  }
  return {PopupShow::Kind::Shown, menus::Show::make(front.menu, (*rect)[0], (*rect)[1], (*rect)[2],
                                                    (*rect)[3], front.anchor)};
}

void popup_menus_headless(Core& rt) {
  while (!rt.host_state.popup_open && !rt.turn_state.popup_queue.empty()) {
    if (show_popup_menu(rt).kind == PopupShow::Kind::Shown) return;
    if (!popup_menu_pick(rt, std::nullopt)) return;
  }
}

std::optional<std::string> popup_menu_state(Core& rt) {
  if (rt.turn_state.popup_queue.empty()) return std::nullopt;
  const menus::Request& front = *rt.turn_state.popup_queue.front();
  menus::PopupMenu items = front.menu;
  items.selected.reset();
  std::string json = items.to_json();  // {"items":[...]}
  json.pop_back();
  std::string anchor;
  if (const std::string* key = front.anchor.key()) {
    anchor = "{\"key\":" + base::quoted_string(*key) + "}";
  } else {
    const auto& p = std::get<menus::PopupAnchor::Point>(front.anchor.at);
    anchor = fmt::format("{{\"x\":{},\"y\":{}}}", p.x, p.y);
  }
  // Keys stay sorted: anchor, items, open, queued, selected.
  json.insert(1, "\"anchor\":" + anchor + ",");
  json += fmt::format(",\"open\":{},\"queued\":{}", rt.host_state.popup_open ? "true" : "false",
                      rt.turn_state.popup_queue.size() - 1);
  if (front.menu.selected) json += ",\"selected\":" + base::quoted_string(*front.menu.selected);
  return json + "}";
}

void stop_popup_menus(Core& rt) {
  for (int round = 0; round < host::kPopupStopRounds; ++round)
    if (!popup_menu_pick(rt, std::nullopt)) return;
  base::log_line("quon: ",
                 "pop-up menu callbacks kept asking for menus while their window went "
                 "away; dropping " +
                     std::to_string(rt.turn_state.popup_queue.size()));
  frame::drop_popups(rt);
  host::own(rt).popup_open = false;
}

void fd::open(el::tx::Tx& fx, Request request, Callback callback) {
  fx.file_dialogs.push_back(Rc<Ask>::make(Ask{std::move(request), std::move(callback)}));
}

namespace {

const char* kind_word(uint8_t kind) {
  switch (fd::Kind(kind)) {
    case fd::Kind::Folder:
      return "Folder";
    case fd::Kind::Save:
      return "Save";
    default:
      return "Open";
  }
}

const char* answer_word(const fd::Result& r) {
  if (std::holds_alternative<fd::Failure>(r)) return "error";
  return std::get<std::optional<std::string>>(r) ? "path" : "cancel";
}

void queue_error(Core& rt, uint64_t id, std::string message) {
  input::queue(rt, input::act::FileDialog{fd::Failure{std::move(message)}, id});
}

}  // namespace

void open_file_dialog(Core& rt, fd::Request request, fd::Callback callback) {
  const uint64_t id = ++host::own(rt).file_dialog_counter;
  host::own(rt).file_dialog_callbacks.emplace_back(id, std::move(callback));
  if (rt.host_state.overlay) {
    host::log_interaction(rt, "file-dialog:overlay");
    queue_error(rt, id, "overlays cannot open file dialogs");
  } else if (!rt.host_state.file_dialog) {
    host::log_interaction(rt, std::string("file-dialog:open:") + kind_word(request.kind));
    request.id = id;
    request.shown = false;
    host::own(rt).file_dialog = std::move(request);
  } else {
    host::log_interaction(rt, "file-dialog:busy");
    queue_error(rt, id, "a file dialog is already open");
  }
}

std::optional<fd::Request> take_file_dialog(Core& rt) {
  if (!rt.host_state.file_dialog || rt.host_state.file_dialog->shown) return std::nullopt;
  host::own(rt).file_dialog->shown = true;
  return *rt.host_state.file_dialog;
}

void fail_file_dialog(Core& rt, std::string message) {
  if (!rt.host_state.file_dialog) return;
  queue_file_dialog_answer(rt, rt.host_state.file_dialog->id, fd::Failure{std::move(message)});
}

std::expected<void, fd::FileDialogError> answer_open_file_dialog(
    Core& rt, std::optional<std::string> answer) {
  if (!rt.host_state.file_dialog)
    return std::unexpected(fd::FileDialogError{"no file dialog is open"});
  queue_file_dialog_answer(rt, rt.host_state.file_dialog->id, fd::Result{std::move(answer)});
  return {};
}

bool queue_file_dialog_answer(Core& rt, uint64_t id, fd::Result result) {
  if (rt.host_state.file_dialog && rt.host_state.file_dialog->id == id)
    host::own(rt).file_dialog.reset();
  // Only a request still waiting is answered: a presenter's late answer for a request a
  // script or a cancel already answered would reach no callback.
  const auto& pending = rt.host_state.file_dialog_callbacks;
  if (std::none_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == id; }))
    return false;
  for (const input::Queued& q : rt.input_state.actions.entries)
    if (const auto* a = std::get_if<input::act::FileDialog>(&q.action); a && a->id == id)
      return false;
  input::queue(rt, input::act::FileDialog{std::move(result), id});
  return true;
}

bool answer_file_dialog(Core& rt, uint64_t id, const fd::Result& result, States states, Tx& fx) {
  auto& pending = host::own(rt).file_dialog_callbacks;
  const auto at =
      std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == id; });
  // Already answered, or dropped by the settling limit.
  if (at == pending.end()) return false;
  fd::Callback callback = std::move(at->second);
  pending.erase(at);
  host::log_interaction(rt, std::string("file-dialog:answer:") + answer_word(result));
  callback(states, result, fx);
  return true;
}

void pump_file_dialogs(Core& rt) {
  for (int pass = 0; pass < kFileDialogPasses; ++pass) {
    if (rt.host_state.file_dialog) {
      const uint64_t id = rt.host_state.file_dialog->id;
      host::own(rt).file_dialog.reset();
      input::queue(rt, input::act::FileDialog{fd::Result{std::nullopt}, id});
    }
    const std::optional<input::Queued> q = input::take_first(rt, input::ActionKind::FileDialog);
    if (!q) return;
    const auto& answer = std::get<input::act::FileDialog>(q->action);
    Tx fx = frame::new_tx(rt);
    answer_file_dialog(rt, answer.id, answer.result, rt.handler_states(), fx);
    input::drain_requests(rt, fx);
    frame::join_effects(rt, std::move(fx));
    frame::want_commit(rt);
  }
  base::log_line("quon: ",
                 "file dialog callbacks kept asking for dialogs while their window went away; "
                 "dropping " +
                     std::to_string(rt.host_state.file_dialog_callbacks.size()));
  host::own(rt).file_dialog.reset();
  host::own(rt).file_dialog_callbacks.clear();
  input::drop_actions(rt, input::ActionKind::FileDialog);
}

}  // namespace quon::runtime::host
