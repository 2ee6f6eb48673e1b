// The window host's pasteboard service: the runtime's pending writes, clears and reads go to
// the pasteboard worker (or the in-memory pasteboard of headless runs), and the worker's
// answers come back as actions for the next turn. Also the file-dialog presenter's answer.
#include <algorithm>
#include <string>
#include <unordered_map>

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
  return input::act::PasteContent{content, std::move(key)};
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
  for (uint64_t id : std::exchange(rt.host_state.clipboard_reads, {}))
    rt.input_state.actions.push(input::act::Answer{held, id});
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
      rt.input_state.actions.push_queued({std::move(*a), std::nullopt});
      continue;
    }
    clip::Answer& answer = std::get<clip::Answer>(*m);
    if (!answer.read) {
      rt.input_state.actions.push(
          paste_action(answer.key ? answer.key : rt.input_state.focus, answer.content));
      continue;
    }
    // An answer for a read no longer waiting (already answered or cancelled) is dropped.
    if (!rt.host_state.clipboard_callbacks.contains(*answer.read)) continue;
    const auto& queued = rt.input_state.actions.entries;
    if (std::any_of(queued.begin(), queued.end(), [&](const input::Queued& q) {
          const auto* a = std::get_if<input::act::Answer>(&q.action);
          return a && a->id == *answer.read;
        }))
      continue;
    rt.input_state.actions.push(input::act::Answer{std::move(answer.content), *answer.read});
  }
  return any || woken;
}

bool host::run_pasteboard_answer(Core& rt, const input::act::Answer& a, Tx& fx) {
  auto callback = rt.host_state.clipboard_callbacks.find(a.id);
  if (callback == rt.host_state.clipboard_callbacks.end()) return false;
  el::tx::ClipboardRead cb = std::move(callback->second);
  rt.host_state.clipboard_callbacks.erase(callback);
  cb(rt.handler_states(), a.content, fx);
  return true;
}

void host::cancel_clipboard_reads(Core& rt) {
  std::vector<uint64_t> ids;
  for (const auto& [id, cb] : rt.host_state.clipboard_callbacks)
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  rt.host_state.clipboard_reads.clear();
  // A read whose answer is already queued hears that answer; the others hear empty contents.
  std::unordered_map<uint64_t, ClipboardContent> answers;
  rt.input_state.actions.keep([&](input::Queued& q) {
    auto* a = std::get_if<input::act::Answer>(&q.action);
    if (!a) return true;
    answers.try_emplace(a->id, std::move(a->content));
    return false;
  });
  for (uint64_t id : ids) {
    auto answer = answers.find(id);
    const ClipboardContent content =
        answer == answers.end() ? ClipboardContent{} : std::move(answer->second);
    el::tx::ClipboardRead cb = std::move(rt.host_state.clipboard_callbacks.at(id));
    rt.host_state.clipboard_callbacks.erase(id);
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
