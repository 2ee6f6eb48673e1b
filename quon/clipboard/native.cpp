// The worker thread's loop and the process-wide worker.
#include "quon/clipboard/native.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "base/fatal.h"
#include "base/thread.h"

namespace quon::clipboard::native {

namespace native_detail {

using K = WriteOutcome::Kind;

void refuse_unopened(Request& r, const std::string& why) {
  auto* w = std::get_if<Request::Write>(&r.value);
  if (!w) return;
  Slot* slot = w->write.slot();
  if (!slot) return;
  slot->set({K::Failed, why});
  if (w->written) w->written->store(true, std::memory_order_release);
  call(w->wake);
}

void read(Backend& board, const CopyTracker& tracker, Request::Read& r) {
  std::optional<ClipboardContent> content;
  if (r.what.handler()) {
    content = board.read(true);
    if (!content) content.emplace();
  } else {
    const ReadKind kind = std::get<ReadRequest::Focused>(r.what.what).kind;
    if (kind == ReadKind::PlainText) {
      if (std::optional<ZeroingText> text = board.plain_text())
        content = ClipboardContent::from(std::move(*text));
    } else {
      content = board.read(kind == ReadKind::Everything);
    }
  }
  if (!content) return;
  ClipboardContent answer = untrusted(std::move(*content));
  tracker.own_check(board, answer);
  if (r.answer.send(ClipboardAnswer{std::move(answer), std::move(r.what)})) call(r.wake);
}

struct Global {
  std::once_flag once;
  std::atomic<bool> started{false};
  base::Sender<Request> requests;
  std::mutex stop_lock;
  std::optional<Worker> stop;
};

Global& global() {
  static Global* g = new Global();  // outlives every thread that may still send
  return *g;
}

}  // namespace native_detail

namespace nd = native_detail;

void run(base::Receiver<Request>& requests, const Opener& open) {
  std::unique_ptr<Backend> board;
  CopyTracker tracker;
  for (;;) {
    std::optional<Request> request;
    bool closed = false;
    const Instant now = std::chrono::steady_clock::now();
    if (const std::optional<Instant> next = tracker.next_check(now)) {
      const auto wait = std::max(*next - now, Instant::duration::zero());
      base::RecvResult<Request> got = requests.recv_timeout(wait);
      closed = got.status == base::RecvStatus::Closed;
      request = std::move(got.value);
    } else {
      request = requests.recv();
      closed = !request;
    }
    if (board) tracker.check(*board, std::chrono::steady_clock::now());
    if (closed || (request && std::holds_alternative<Request::Stop>(request->value))) {
      if (board) tracker.expire(*board, nullptr);
      fire(tracker.take_decided());
      return;
    }
    if (!request) {
      fire(tracker.take_decided());
      continue;
    }
    if (std::holds_alternative<Request::Clear>(request->value) && !tracker.held) {
      fire(tracker.take_decided());
      continue;
    }
    if (!board) {
      std::expected<std::unique_ptr<Backend>, std::string> opened = open();
      if (!opened) {
        nd::refuse_unopened(*request, "no clipboard");
        continue;
      }
      board = std::move(*opened);
    }
    if (auto* w = std::get_if<Request::Write>(&request->value)) {
      tracker.write(*board, std::move(*w), std::chrono::steady_clock::now());
    } else if (auto* c = std::get_if<Request::Clear>(&request->value)) {
      tracker.expire(*board, c->slot.get());
    } else if (auto* r = std::get_if<Request::Read>(&request->value)) {
      nd::read(*board, tracker, *r);
    }
    request.reset();
    fire(tracker.take_decided());
  }
}

Worker Worker::spawn() {
  return spawn(open_system);
}

Worker Worker::spawn(Opener open) {
  auto [tx, rx] = base::channel<Request>();
  auto [done_tx, done_rx] = base::channel<std::monostate>();
  auto body = [rx = std::make_shared<base::Receiver<Request>>(std::move(rx)),
               done = std::make_shared<base::Sender<std::monostate>>(std::move(done_tx)),
               open = std::move(open)]() mutable {
    try {
      run(*rx, open);
    } catch (...) {
      // What the loop ended with is of no use to anyone; the done signal still goes out.
    }
    rx.reset();
    done->send(std::monostate{});
    done.reset();
  };
  std::expected<std::thread, std::string> thread =
      base::spawn_named("quon-clipboard", std::move(body));
  if (!thread) base::fatal("clipboard worker: " + thread.error());
  return Worker{std::move(tx), std::move(*thread), std::move(done_rx)};
}

base::Sender<Request> worker() {
  nd::Global& g = nd::global();
  std::call_once(g.once, [&g] {
    Worker w = Worker::spawn();
    g.requests = w.requests;
    std::lock_guard lock(g.stop_lock);
    g.stop.emplace(std::move(w));
    g.started.store(true, std::memory_order_release);
  });
  return g.requests;
}

bool started() {
  return nd::global().started.load(std::memory_order_acquire);
}

void stop_worker() {
  nd::Global& g = nd::global();
  std::optional<Worker> stop;
  {
    std::lock_guard lock(g.stop_lock);
    stop = std::exchange(g.stop, std::nullopt);
  }
  if (stop) stop->stop();
}

bool Worker::stop() {
  requests.send(Request{Request::Stop{}});
  requests.reset();
  const base::RecvResult<std::monostate> signal = done.recv_timeout(kStopWait);
  if (signal.status == base::RecvStatus::Timeout) {
    handle.detach();
    return false;
  }
  handle.join();
  return true;
}

}  // namespace quon::clipboard::native
