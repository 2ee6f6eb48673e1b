// Delivering one queued action to the handler of the element it names, and the ordering of
// drag ends. Key routing, focus and the pointer machinery belong to the input stages; until
// they land, keys reach no handler and only the element-addressed actions are delivered.
#include "quon/runtime/input/dispatch.h"

#include <iterator>

#include "quon/element/handlers.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

std::vector<input::Action> input::order_drag_ends(std::vector<Action> taken,
                                                  std::vector<DragEnd> ends,
                                                  uint64_t& in_progress) {
  std::vector<Action> out;
  out.reserve(taken.size() + ends.size());
  size_t next = 0;
  auto end_action = [&] {
    ++next;
    if (in_progress > 0) --in_progress;
    Action a = Action::of(ActionKind::DragEnd);
    a.time = time::current().value_or(0);
    return a;
  };
  for (Action& a : taken) {
    const bool start = a.tag == ActionKind::DragStart;
    out.push_back(std::move(a));
    if (start && next < ends.size()) out.push_back(end_action());
  }
  while (next < ends.size())
    out.push_back(end_action());
  return out;
}

bool input::run_action(Core& rt, const input::Action& a, Tx& fx) {
  // Answers to the host's requests are addressed to their callbacks, not to an element.
  using enum input::ActionKind;
  if (a.tag == FileDialog) return host::run_file_dialog_answer(rt, a, fx);
  if (a.tag == Answer) return host::run_pasteboard_answer(rt, a, fx);
  std::optional<uint32_t> target;
  if (a.tag == WindowFocus) {
    if (!rt.nodes.empty()) target = 0;
  } else {
    for (uint32_t i = 0; i < rt.nodes.size() && !target; ++i)
      if (rt.nodes[i].key_path == a.key && !rt.in_exiting_subtree(i)) target = i;
  }
  if (!target) return false;
  const Node& n = rt.nodes[*target];
  const Handlers& h = el::handler_set::handlers_of(n.handlers);
  const States s = rt.handler_states();
  switch (a.tag) {
    case WindowFocus:
      if (!h.on_window_focus) return false;
      h.on_window_focus(s, a.byte != 0, fx);
      return true;
    case Hover:
      if (!h.on_hover) return false;
      h.on_hover(s, fx);
      return true;
    case HoverChange:
      if (!h.on_hover_change) return false;
      h.on_hover_change(s, a.byte != 0, fx);
      return true;
    case LayoutTx:
    case Layout: {
      // The rectangle the delivery measured: window space, or screen space for a drawn read.
      const auto& slot = a.tag == LayoutTx ? h.on_layout_tx : h.on_drawn_layout_tx;
      if (!slot) return false;
      slot(s, motion::Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]}, fx);
      return true;
    }
    case DrawnLayoutTx:
      if (!h.on_layout) return false;
      h.on_layout(s, motion::Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
      return true;
    case DragEnd:
      if (!h.on_drag_end) return false;
      h.on_drag_end(s, a.byte == uint8_t(input::DragOutcome::Copied), fx);
      return true;
    case FileDrag:
      if (a.byte != uint8_t(input::FileDragKind::Drop) || !h.file_drop ||
          !h.file_drop->on_drop_files)
        return false;
      h.file_drop->on_drop_files(s, a.paths, fx);
      return true;
    case PasteContent:
      if (!h.on_paste) return false;
      return h.on_paste(s, ClipboardContent::text(a.text), fx);
    default:
      return false;
  }
}

void input::drain_requests(Core& rt, Tx& fx) {
  if (fx.title) rt.host_state.title.set(*std::exchange(fx.title, std::nullopt));
  // Pasteboard requests wait for the window host's pasteboard service.
  if (fx.rich_copy) rt.host_state.clipboard_write = std::exchange(fx.rich_copy, std::nullopt);
  rt.host_state.clipboard_clear =
      rt.host_state.clipboard_clear || std::exchange(fx.clear_copy, false);
  for (el::tx::ClipboardRead& read : fx.clipboard_reads) {
    const uint64_t id = rt.host_state.next_request_id++;
    rt.host_state.clipboard_callbacks.emplace(id, std::move(read));
    rt.host_state.clipboard_reads.push_back(id);
  }
  fx.clipboard_reads.clear();
  if (fx.tape) rt.tape = std::move(fx.tape);
  if (fx.blur) {
    rt.input_state.focus.reset();
    fx.blur = false;
  }
  for (auto& p : fx.popups)
    rt.turn_state.popup_queue.push_back(std::move(p));
  fx.popups.clear();
  // Each dialog gets its id here; a later one replaces one still waiting, which hears a cancel.
  for (auto& ask : fx.file_dialogs) {
    host::file_dialog::Ask& a = *ask;
    a.request.id = rt.host_state.next_request_id++;
    host::open_file_dialog(rt, std::move(a.request), std::move(a.callback));
  }
  fx.file_dialogs.clear();
  if (fx.window_size) {
    const el::tx::Tx::WindowSize s = *std::exchange(fx.window_size, std::nullopt);
    rt.host_state.window_size_request = host::WindowSize{s.width, s.height};
  }
  if (auto on = std::exchange(fx.encode_srgb, std::nullopt);
      on && *on != rt.settle_state.encode_srgb) {
    rt.settle_state.encode_srgb = *on;
    rt.turn_state.dirty = true;
  }
  if (auto on = std::exchange(fx.glyph_switch, std::nullopt);
      on && *on != rt.host_state.glyph_switch) {
    rt.host_state.glyph_switch = *on;
    rt.turn_state.dirty = true;
  }
}

bool input::settle_hover(Core&, uint32_t) {
  return false;
}

void input::refresh_hover(Core&) {}

// No drag is tracked before the pointer stage lands, so there is none to end.
bool input::queue_pointer_move(Core&) {
  return false;
}

}  // namespace quon::runtime
