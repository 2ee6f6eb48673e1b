// The window host's pasteboard service: the runtime's pending writes, clears and reads go to
// the pasteboard worker (or the in-memory pasteboard of headless runs), and the worker's
// answers come back as actions for the next turn. Also the file-dialog presenter's answer.
#include <algorithm>
#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/clipboard_client.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime {

namespace clip = host::clipboard;

namespace {

input::Action paste_action(std::optional<std::string> key, const ClipboardContent& content) {
  input::Action a =
      input::Action::of(input::ActionKind::PasteContent, std::move(key).value_or(std::string()));
  a.text.assign(content.view());
  return a;
}

// Headless runs: writes and reads are served from the shared in-memory pasteboard at once.
void pump_clipboard(Core& rt) {
  clip::Memory& memory = *rt.host_state.clipboard_memory;
  std::lock_guard g(memory.lock);
  if (std::exchange(rt.host_state.clipboard_clear, false)) memory.text.clear();
  if (std::optional<ClipboardWrite> w = std::exchange(rt.host_state.clipboard_write, std::nullopt))
    memory.text.assign(w->content.view());
  const ClipboardContent held = ClipboardContent::text(memory.text);
  if (std::optional<host::PasteTarget> t = std::exchange(rt.host_state.paste_target, std::nullopt))
    rt.input_state.actions.push(paste_action(t->key ? t->key : rt.input_state.focus, held));
  for (uint64_t id : std::exchange(rt.host_state.clipboard_reads, {})) {
    rt.host_state.clipboard_answers.insert_or_assign(id, held);
    rt.input_state.actions.push(input::Action::of(input::ActionKind::Answer, std::to_string(id)));
  }
}

}  // namespace

void host::serve_clipboard(Core& rt, clip::Client& client) {
  if (rt.host_state.clipboard_memory) {
    pump_clipboard(rt);
    return;
  }
  if (std::exchange(rt.host_state.clipboard_clear, false)) {
    // Only what this process wrote is cleared: a worker never started wrote nothing.
    const std::shared_ptr<clip::Worker>& w = clip::native::worker_slot();
    if (w && w->holds_ours) w->send(true);
  }
  if (std::optional<ClipboardWrite> write =
          std::exchange(rt.host_state.clipboard_write, std::nullopt)) {
    std::shared_ptr<clip::Worker> w = clip::native::worker();
    if (w->send(clip::Worker::Write{std::move(write->content), write->request})) {
      std::lock_guard g(w->lock);
      w->holds_ours = true;
    }
  }
  if (std::optional<host::PasteTarget> t = std::exchange(rt.host_state.paste_target, std::nullopt))
    client.read_for({t->key, std::nullopt, {"text"}});
  for (uint64_t id : std::exchange(rt.host_state.clipboard_reads, {}))
    client.read_for({std::nullopt, id, {"text"}});
}

bool host::collect_clipboard_answers(Core& rt, clip::Client& client) {
  const bool woken = client.woken->exchange(false, std::memory_order_acq_rel);
  bool any = false;
  while (std::optional<clip::Message> m = client.try_receive()) {
    any = true;
    if (input::Action* a = std::get_if<input::Action>(&*m)) {
      rt.input_state.actions.actions.push_back(std::move(*a));
      continue;
    }
    clip::Answer& answer = std::get<clip::Answer>(*m);
    if (!answer.read) {
      rt.input_state.actions.push(
          paste_action(answer.key ? answer.key : rt.input_state.focus, answer.content));
      continue;
    }
    // An answer for a read no longer waiting (already answered or cancelled) is dropped.
    if (!rt.host_state.clipboard_callbacks.contains(*answer.read) ||
        rt.host_state.clipboard_answers.contains(*answer.read))
      continue;
    rt.host_state.clipboard_answers.emplace(*answer.read, std::move(answer.content));
    rt.input_state.actions.push(
        input::Action::of(input::ActionKind::Answer, std::to_string(*answer.read)));
  }
  return any || woken;
}

bool host::run_pasteboard_answer(Core& rt, const input::Action& a, Tx& fx) {
  const uint64_t id = std::stoull(a.key);
  auto answer = rt.host_state.clipboard_answers.find(id);
  auto callback = rt.host_state.clipboard_callbacks.find(id);
  if (answer == rt.host_state.clipboard_answers.end() ||
      callback == rt.host_state.clipboard_callbacks.end())
    return false;
  const ClipboardContent content = std::move(answer->second);
  el::tx::ClipboardRead cb = std::move(callback->second);
  rt.host_state.clipboard_answers.erase(answer);
  rt.host_state.clipboard_callbacks.erase(callback);
  cb(rt.handler_states(), content, fx);
  return true;
}

void host::cancel_clipboard_reads(Core& rt) {
  std::vector<uint64_t> ids;
  for (const auto& [id, cb] : rt.host_state.clipboard_callbacks)
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  rt.host_state.clipboard_reads.clear();
  std::erase_if(rt.input_state.actions.actions,
                [](const input::Action& a) { return a.tag == input::ActionKind::Answer; });
  for (uint64_t id : ids) {
    auto answer = rt.host_state.clipboard_answers.find(id);
    const ClipboardContent content = answer == rt.host_state.clipboard_answers.end()
                                         ? ClipboardContent{}
                                         : std::move(answer->second);
    el::tx::ClipboardRead cb = std::move(rt.host_state.clipboard_callbacks.at(id));
    rt.host_state.clipboard_callbacks.erase(id);
    rt.host_state.clipboard_answers.erase(id);
    Tx fx = frame::new_tx(rt);
    cb(rt.handler_states(), content, fx);
    input::drain_requests(rt, fx);
    rt.turn_state.effects.merge(std::move(fx));
    rt.turn_state.dirty = true;
  }
}

bool host::collect_file_dialog_answer(Core& rt, host::file_dialog::Presenter& presenter) {
  if (!presenter.pending || !presenter.pending->result) return false;
  const uint64_t id = presenter.pending->id;
  host::file_dialog::Result result = std::move(*presenter.pending->result);
  presenter.pending.reset();
  return queue_file_dialog_answer(rt, id, std::move(result));
}

}  // namespace quon::runtime
