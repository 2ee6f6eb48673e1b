// The window host's pasteboard service: the runtime's pending writes, clears and reads go to
// the pasteboard worker (or the in-memory pasteboard of headless runs), and the worker's
// answers come back as actions for the next turn. Also the file-dialog presenter's answer.
#include <algorithm>
#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"

namespace quon::runtime {

namespace clip = editing::clipboard;

namespace {

input::Action paste_action(std::optional<std::string> key, const ClipboardContent& content) {
  input::Action a =
      input::Action::of(input::ActionKind::PasteContent, std::move(key).value_or(std::string()));
  a.text.assign(content.view());
  return a;
}

// Headless runs: writes and reads are served from the shared in-memory pasteboard at once.
void pump_clipboard(Core& rt) {
  clip::Memory& memory = *rt.clipboard_memory;
  std::lock_guard g(memory.lock);
  if (std::exchange(rt.clipboard_clear, false)) memory.text.clear();
  if (std::optional<ClipboardWrite> w = std::exchange(rt.clipboard_write, std::nullopt))
    memory.text.assign(w->content.view());
  const ClipboardContent held = ClipboardContent::text(memory.text);
  if (std::optional<Core::PasteTarget> t = std::exchange(rt.paste_target, std::nullopt))
    rt.actions.push(paste_action(t->key ? t->key : rt.focus, held));
  for (uint64_t id : std::exchange(rt.clipboard_reads, {})) {
    rt.clipboard_answers.insert_or_assign(id, held);
    rt.actions.push(input::Action::of(input::ActionKind::Answer, std::to_string(id)));
  }
}

}  // namespace

void Core::serve_clipboard(clip::Client& client) {
  if (clipboard_memory) {
    pump_clipboard(*this);
    return;
  }
  if (std::exchange(clipboard_clear, false)) {
    // Only what this process wrote is cleared: a worker never started wrote nothing.
    const std::shared_ptr<clip::Worker>& w = clip::native::worker_slot();
    if (w && w->holds_ours) w->send(true);
  }
  if (std::optional<ClipboardWrite> write = std::exchange(clipboard_write, std::nullopt)) {
    std::shared_ptr<clip::Worker> w = clip::native::worker();
    if (w->send(clip::Worker::Write{std::move(write->content), write->request})) {
      std::lock_guard g(w->lock);
      w->holds_ours = true;
    }
  }
  if (std::optional<PasteTarget> t = std::exchange(paste_target, std::nullopt))
    client.read_for({t->key, std::nullopt, {"text"}});
  for (uint64_t id : std::exchange(clipboard_reads, {}))
    client.read_for({std::nullopt, id, {"text"}});
}

bool Core::collect_clipboard_answers(clip::Client& client) {
  const bool woken = client.woken->exchange(false, std::memory_order_acq_rel);
  bool any = false;
  while (std::optional<clip::Message> m = client.try_receive()) {
    any = true;
    if (input::Action* a = std::get_if<input::Action>(&*m)) {
      actions.actions.push_back(std::move(*a));
      continue;
    }
    clip::Answer& answer = std::get<clip::Answer>(*m);
    if (!answer.read) {
      actions.push(paste_action(answer.key ? answer.key : focus, answer.content));
      continue;
    }
    // An answer for a read no longer waiting (already answered or cancelled) is dropped.
    if (!clipboard_callbacks.contains(*answer.read) || clipboard_answers.contains(*answer.read))
      continue;
    clipboard_answers.emplace(*answer.read, std::move(answer.content));
    actions.push(input::Action::of(input::ActionKind::Answer, std::to_string(*answer.read)));
  }
  return any || woken;
}

bool Core::run_pasteboard_answer(const input::Action& a, Tx& fx) {
  const uint64_t id = std::stoull(a.key);
  auto answer = clipboard_answers.find(id);
  auto callback = clipboard_callbacks.find(id);
  if (answer == clipboard_answers.end() || callback == clipboard_callbacks.end()) return false;
  const ClipboardContent content = std::move(answer->second);
  el::tx::ClipboardRead cb = std::move(callback->second);
  clipboard_answers.erase(answer);
  clipboard_callbacks.erase(callback);
  cb(handler_states(), content, fx);
  return true;
}

void Core::cancel_clipboard_reads() {
  std::vector<uint64_t> ids;
  for (const auto& [id, cb] : clipboard_callbacks)
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  clipboard_reads.clear();
  std::erase_if(actions.actions,
                [](const input::Action& a) { return a.tag == input::ActionKind::Answer; });
  for (uint64_t id : ids) {
    auto answer = clipboard_answers.find(id);
    const ClipboardContent content =
        answer == clipboard_answers.end() ? ClipboardContent{} : std::move(answer->second);
    el::tx::ClipboardRead cb = std::move(clipboard_callbacks.at(id));
    clipboard_callbacks.erase(id);
    clipboard_answers.erase(id);
    Tx fx = new_tx();
    cb(handler_states(), content, fx);
    drain_requests(fx);
    effects.merge(std::move(fx));
    dirty = true;
  }
}

bool Core::collect_file_dialog_answer(editing::file_dialog::Presenter& presenter) {
  if (!presenter.pending || !presenter.pending->result) return false;
  const uint64_t id = presenter.pending->id;
  editing::file_dialog::Result result = std::move(*presenter.pending->result);
  presenter.pending.reset();
  return queue_file_dialog_answer(id, std::move(result));
}

}  // namespace quon::runtime
