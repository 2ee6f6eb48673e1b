// The runtime's clipboard stage: the pending clear, write and reads go to the clipboard worker
// (or, in headless runs, to the in-memory clipboard at once), and the answers come back as
// paste and handler actions for the next turn. Also the file-dialog presenter's answer.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/memory.h"
#include "quon/clipboard/native.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/queue.h"

namespace quon::runtime::host {

namespace clip = ::quon::clipboard;

namespace {

// The form of content the paste's target takes: the whole content with a paste handler of its
// own, the rich form for a rich input that is not secure, else plain text.
clip::ReadKind handler_target(const Core& rt, const std::optional<std::string>& key) {
  const std::optional<std::string>& name = key ? key : rt.input_state.focus;
  if (!name) return clip::ReadKind::PlainText;
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, *name);
  if (!node) return clip::ReadKind::PlainText;
  const Node& n = rt.nodes[*node];
  if (n.handlers && n.handlers->on_paste) return clip::ReadKind::Everything;
  if (!n.input) return clip::ReadKind::PlainText;
  if (n.input->handlers.paste) return clip::ReadKind::Everything;
  const edit::TextEdit& e = n.input->edit;
  return e.rich && !e.secure ? clip::ReadKind::Rich : clip::ReadKind::PlainText;
}

// The answer as the action that carries it to the paste target or the waiting handler.
void queue_answer(Core& rt, clip::ClipboardAnswer answer) {
  if (const auto* h = std::get_if<clip::ReadRequest::Handler>(&answer.what.what)) {
    input::queue(rt, input::act::Answer{std::move(answer.content), h->id});
    return;
  }
  std::optional<std::string> key = std::get<clip::ReadRequest::Focused>(answer.what.what).key;
  input::queue(
      rt, input::act::PasteContent{std::move(answer.content), key ? key : rt.input_state.focus});
}

// The reads of this turn: the paste first, then each handler read in order.
std::vector<clip::ReadRequest> take_reads(Core& rt) {
  std::vector<clip::ReadRequest> reads;
  if (std::optional<host::PasteTarget> t =
          std::exchange(host::own(rt).paste_target, std::nullopt)) {
    const clip::ReadKind kind = handler_target(rt, t->key);
    reads.emplace_back().what.emplace<clip::ReadRequest::Focused>(std::move(t->key), kind);
  }
  for (uint64_t id : std::exchange(host::own(rt).clipboard_reads, {}))
    reads.emplace_back().what.emplace<clip::ReadRequest::Handler>(id);
  return reads;
}

}  // namespace

void use_memory_clipboard(Core& rt) {
  host::own(rt).clipboard_memory = std::make_shared<clip::Memory>();
}

// The clear, the write, then the paste read and the handler reads answered at once.
bool pump_clipboard(Core& rt) {
  if (!rt.host_state.clipboard_memory) return false;
  bool answered = false;
  clip::MemoryClipboard memory(rt.host_state.clipboard_memory);
  if (std::exchange(host::own(rt).clipboard_clear, false))
    memory.handle({clip::Request::Clear{nullptr}});
  if (std::optional<ClipboardWrite> w =
          std::exchange(host::own(rt).clipboard_write, std::nullopt)) {
    w->bind(memory.memory());
    memory.handle({clip::Request::Write{std::move(*w), nullptr, nullptr}});
  }
  for (clip::ReadRequest& read : take_reads(rt)) {
    if (std::optional<clip::ClipboardAnswer> a = memory.answer(read)) {
      queue_answer(rt, std::move(*a));
      answered = true;
    }
  }
  return answered;
}

bool serve_clipboard(Core& rt, clip::Client& client) {
  if (rt.host_state.clipboard_memory) return pump_clipboard(rt);
  if (std::exchange(host::own(rt).clipboard_clear, false) && clip::native::started())
    clip::native::worker().send({clip::Request::Clear{nullptr}});
  if (std::optional<ClipboardWrite> write =
          std::exchange(host::own(rt).clipboard_write, std::nullopt)) {
    base::Sender<clip::Request> to = clip::native::worker();
    write->bind(to);
    to.send({clip::Request::Write{std::move(*write), client.written, client.wake}});
  }
  for (clip::ReadRequest& read : take_reads(rt))
    client.read_for(std::move(read));
  return false;
}

bool collect_clipboard_answers(Core& rt, clip::Client& client) {
  const bool decided = client.written->exchange(false, std::memory_order_acq_rel);
  bool any = false;
  while (std::optional<clip::ClipboardAnswer> answer = client.try_answer()) {
    any = true;
    // An answer for a read no longer waiting (already answered or cancelled) is dropped.
    if (const auto* h = std::get_if<clip::ReadRequest::Handler>(&answer->what.what)) {
      if (!rt.host_state.clipboard_callbacks.contains(h->id)) continue;
      const auto& queued = rt.input_state.actions.entries;
      if (std::any_of(queued.begin(), queued.end(), [&](const input::Queued& q) {
            const auto* a = std::get_if<input::act::Answer>(&q.action);
            return a && a->id == h->id;
          }))
        continue;
    }
    queue_answer(rt, std::move(*answer));
  }
  return any || decided;
}

bool run_pasteboard_answer(Core& rt, const input::act::Answer& a, Tx& fx) {
  auto& callbacks = host::own(rt).clipboard_callbacks;
  auto callback = callbacks.find(a.id);
  if (callback == callbacks.end()) return false;
  el::tx::ClipboardRead cb = std::move(callback->second);
  callbacks.erase(callback);
  cb(rt.handler_states(), a.content, fx);
  return true;
}

void cancel_clipboard_reads(Core& rt) {
  std::vector<uint64_t> ids;
  for (const auto& [id, cb] : rt.host_state.clipboard_callbacks)
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  host::own(rt).clipboard_reads.clear();
  // A read whose answer is already queued hears that answer; the others hear empty contents.
  std::unordered_map<uint64_t, ClipboardContent> answers = input::take_answers(rt);
  for (uint64_t id : ids) {
    auto answer = answers.find(id);
    const ClipboardContent content =
        answer == answers.end() ? ClipboardContent{} : std::move(answer->second);
    el::tx::ClipboardRead cb = std::move(host::own(rt).clipboard_callbacks.at(id));
    host::own(rt).clipboard_callbacks.erase(id);
    Tx fx = frame::new_tx(rt);
    cb(rt.handler_states(), content, fx);
    input::drain_requests(rt, fx);
    frame::join_effects(rt, std::move(fx));
    frame::want_commit(rt);
  }
}

bool collect_file_dialog_answer(Core& rt, host::file_dialog::Presenter& presenter) {
  if (!presenter.pending || !presenter.pending->result) return false;
  const uint64_t id = presenter.pending->id;
  host::file_dialog::Result result = std::move(*presenter.pending->result);
  presenter.pending.reset();
  return queue_file_dialog_answer(rt, id, std::move(result));
}

}  // namespace quon::runtime::host
