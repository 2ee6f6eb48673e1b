// Host entries that feed the platform's answers back: files dragged over the window, pop-up
// menu picks and file-dialog answers. Each waiting callback runs exactly once: a pick or a
// cancel for a pop-up, an answer, a cancel or a failure for a file dialog.
#include <string>

#include "base/log.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/steps.h"

namespace quon::runtime {

namespace fd = host::file_dialog;

void host::log_interaction(Core& rt, std::string line) {
  if (rt.turn_state.interaction_log) frame::push_log_line(rt.log, std::move(line));
}

namespace {

input::Action drop_hover(input::FileDragKind kind, std::optional<std::array<float, 2>> at,
                         std::vector<std::string> paths) {
  input::Action a = input::Action::of(input::ActionKind::FileDrag, {}, uint8_t(kind));
  if (at) a.point = *at;
  a.paths = std::move(paths);
  return a;
}

const el::handler_set::FileDrop* file_drop_of(const Node& n) {
  const Handlers& h = el::handler_set::handlers_of(n.handlers);
  return h.file_drop ? &*h.file_drop : nullptr;
}

}  // namespace

std::optional<host::FileDrag::Target> host::drop_target(const Core& rt,
                                                        std::span<const std::string> paths,
                                                        std::optional<std::array<float, 2>> at) {
  if (!at) return std::nullopt;
  // Drop targets are listed in paint order: the last one under the point is the topmost.
  for (auto it = rt.paint_state.drop_targets.rbegin(); it != rt.paint_state.drop_targets.rend();
       ++it) {
    const Box& r = it->rect;
    if ((*at)[0] < r.x0 || (*at)[0] >= r.x1 || (*at)[1] < r.y0 || (*at)[1] >= r.y1) continue;
    if (it->node >= rt.nodes.size()) continue;
    const Node& n = rt.nodes[it->node];
    const el::handler_set::FileDrop* drop = file_drop_of(n);
    const bool accepts = drop && drop->on_drop_files && !paths.empty();
    return host::FileDrag::Target{n.key_path, accepts};
  }
  return std::nullopt;
}

void host::file_drag_enter(Core& rt, std::vector<std::string> paths,
                           std::optional<std::array<float, 2>> at) {
  rt.host_state.file_drag.active = true;
  rt.host_state.file_drag.move_pending = false;
  rt.host_state.file_drag.position = at;
  rt.host_state.file_drag.target = drop_target(rt, paths, at);
  rt.host_state.file_drag.paths.assign(paths.begin(), paths.end());
  rt.input_state.actions.push(drop_hover(input::FileDragKind::Hover, at, std::move(paths)));
}

bool host::file_drag_moved(Core& rt, std::optional<std::array<float, 2>> at) {
  if (!rt.host_state.file_drag.active) return false;
  const auto& old = rt.host_state.file_drag.position;
  const bool moved = old ? (!at || (*at)[0] != (*old)[0] || (*at)[1] != (*old)[1]) : at.has_value();
  rt.host_state.file_drag.position = at;
  std::optional<host::FileDrag::Target> t = drop_target(rt, rt.host_state.file_drag.paths, at);
  if (!t && !rt.host_state.file_drag.target) return false;
  if (t && rt.host_state.file_drag.target && *t == *rt.host_state.file_drag.target) {
    if (!t->accepts || !moved || rt.host_state.file_drag.move_pending) return false;
    const std::optional<uint32_t> node = scroll::find_keyed(rt, t->key);
    if (!node) return false;
    const el::handler_set::FileDrop* drop = file_drop_of(rt.nodes[*node]);
    if (!drop || !drop->on_move) return false;
    rt.host_state.file_drag.move_pending = true;
    rt.input_state.actions.push(drop_hover(input::FileDragKind::Move, std::nullopt, {}));
    return true;
  }
  rt.host_state.file_drag.target = std::move(t);
  rt.input_state.actions.push(
      drop_hover(input::FileDragKind::Hover, at, rt.host_state.file_drag.paths));
  return true;
}

std::expected<void, menus::PopupMenuError> host::popup_menu_pick(Core& rt,
                                                                 std::optional<std::string> item) {
  using E = menus::PopupMenuError;
  if (rt.turn_state.popup_queue.empty()) return std::unexpected(E{E::Kind::NotOpen, {}});
  if (item) {
    const menus::Item* found = rt.turn_state.popup_queue.front()->menu.find(*item);
    if (!found) return std::unexpected(E{E::Kind::NoSuchItem, *item});
    if (!found->enabled) return std::unexpected(E{E::Kind::Disabled, *item});
  }
  Rc<menus::Request> request = std::move(rt.turn_state.popup_queue.front());
  rt.turn_state.popup_queue.erase(rt.turn_state.popup_queue.begin());
  rt.host_state.popup_open = false;
  host::log_interaction(rt, item ? "popup-menu:pick:" + *item : "popup-menu:cancel");
  Tx fx = frame::new_tx(rt);
  if (std::optional<menus::Request::Callback> cb = std::exchange(request->callback, {}))
    (*cb)(rt.handler_states(), std::move(item), fx);
  input::drain_requests(rt, fx);
  rt.turn_state.effects.merge(std::move(fx));
  rt.turn_state.dirty = true;
  return {};
}

bool host::show_popup_menu(Core& rt) {
  if (rt.host_state.popup_open || rt.turn_state.popup_queue.empty()) return false;
  rt.host_state.popup_open = true;
  return true;
}

void host::popup_menus_headless(Core& rt) {
  while (!rt.host_state.popup_open && !rt.turn_state.popup_queue.empty()) {
    if (rt.turn_state.popup_queue.front()->validate()) {
      show_popup_menu(rt);
      return;
    }
    base::log_line("quon: ", "pop-up menu: the menu has no items");
    if (!popup_menu_pick(rt, std::nullopt)) return;
  }
}

void host::stop_popup_menus(Core& rt, menus::Presenter& presenter) {
  presenter.stop();
  for (int round = 0; round < host::kPopupStopRounds; ++round)
    if (!popup_menu_pick(rt, std::nullopt)) return;
  base::log_line("quon: ",
                 "pop-up menu callbacks kept asking for menus while their window went "
                 "away; dropping " +
                     std::to_string(rt.turn_state.popup_queue.size()));
  rt.turn_state.popup_queue.clear();
  rt.host_state.popup_open = false;
}

void fd::open(el::tx::Tx& fx, Request request, Callback callback) {
  fx.file_dialogs.push_back(Rc<Ask>::make(Ask{std::move(request), std::move(callback)}));
}

void host::open_file_dialog(Core& rt, fd::Request request, fd::Callback callback) {
  // A newer request replaces one still waiting; the replaced one's callback hears a cancel.
  if (rt.host_state.file_dialog)
    queue_file_dialog_answer(rt, rt.host_state.file_dialog->id, fd::Result{std::nullopt});
  host::log_interaction(rt, "file-dialog:open:" + request.title);
  request.shown = false;
  rt.host_state.file_dialog_callbacks.insert_or_assign(request.id, std::move(callback));
  rt.host_state.file_dialog = std::move(request);
}

std::optional<fd::Request> host::take_file_dialog(Core& rt) {
  if (!rt.host_state.file_dialog || rt.host_state.file_dialog->shown) return std::nullopt;
  rt.host_state.file_dialog->shown = true;
  return *rt.host_state.file_dialog;
}

void host::fail_file_dialog(Core& rt, std::string message) {
  const std::optional<fd::Request> r = take_file_dialog(rt);
  if (!r) return;
  queue_file_dialog_answer(rt, r->id, fd::Failure{std::move(message)});
}

std::expected<void, fd::FileDialogError> host::answer_open_file_dialog(
    Core& rt, std::optional<std::string> answer) {
  if (!rt.host_state.file_dialog)
    return std::unexpected(fd::FileDialogError{"no file dialog is open"});
  queue_file_dialog_answer(rt, rt.host_state.file_dialog->id, fd::Result{std::move(answer)});
  return {};
}

void host::pump_file_dialogs(Core& rt) {
  if (rt.host_state.file_dialog)
    queue_file_dialog_answer(rt, rt.host_state.file_dialog->id, fd::Result{std::nullopt});
}

bool host::queue_file_dialog_answer(Core& rt, uint64_t id, fd::Result result) {
  if (rt.host_state.file_dialog && rt.host_state.file_dialog->id == id)
    rt.host_state.file_dialog.reset();
  // Only a request still waiting is answered: a presenter's late answer for a request a
  // script or a cancel already answered would run its callback a second time.
  if (!rt.host_state.file_dialog_callbacks.contains(id) ||
      rt.host_state.file_dialog_answers.contains(id))
    return false;
  rt.host_state.file_dialog_answers.emplace(id, std::move(result));
  rt.input_state.actions.push(input::Action::of(input::ActionKind::FileDialog, std::to_string(id)));
  return true;
}

bool host::run_file_dialog_answer(Core& rt, const input::Action& a, Tx& fx) {
  const uint64_t id = std::stoull(a.key);
  auto answer = rt.host_state.file_dialog_answers.find(id);
  auto callback = rt.host_state.file_dialog_callbacks.find(id);
  if (answer == rt.host_state.file_dialog_answers.end() ||
      callback == rt.host_state.file_dialog_callbacks.end())
    return false;
  const fd::Result result = std::move(answer->second);
  fd::Callback cb = std::move(callback->second);
  rt.host_state.file_dialog_answers.erase(answer);
  rt.host_state.file_dialog_callbacks.erase(callback);
  cb(rt.handler_states(), result, fx);
  return true;
}

void host::deliver_file_dialog_answers(Core& rt) {
  std::vector<input::Action> rest;
  for (input::Action& a : std::exchange(rt.input_state.actions.actions, {})) {
    if (a.tag != input::ActionKind::FileDialog) {
      rest.push_back(std::move(a));
      continue;
    }
    Tx fx = frame::new_tx(rt);
    if (run_file_dialog_answer(rt, a, fx)) {
      input::drain_requests(rt, fx);
      rt.turn_state.effects.merge(std::move(fx));
      rt.turn_state.dirty = true;
    }
  }
  rt.input_state.actions.actions = std::move(rest);
}

}  // namespace quon::runtime
