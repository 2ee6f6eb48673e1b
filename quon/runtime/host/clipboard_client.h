// The window's side of the pasteboard: the channel on which the pasteboard worker answers, the
// flag it sets before waking the event loop, and the process-wide worker the writes go to.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quon/element/clipboard.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::host::clipboard {

// An answer to a pasteboard read: the request it answers (a paste target's key, none for the
// focused element) or a read id, and what the pasteboard held.
struct Answer {
  std::optional<std::string> key;
  std::optional<uint64_t> read;
  ClipboardContent content;
};

// What the worker sends back: an action to queue as it is, or a read's answer.
using Message = std::variant<input::Action, Answer>;

// One read the client asked the worker for.
struct Read {
  std::optional<std::string> key;  // the paste target; none for the focused element
  std::optional<uint64_t> id;      // a pending read's id
  std::vector<std::string> kinds;  // content kinds the target accepts
};

struct Channel {
  std::mutex lock;
  std::deque<Message> messages;
};

// What the process-wide worker has been sent, in order; the platform side performs it.
struct Worker {
  struct Write {
    ClipboardContent content;
    std::optional<uint32_t> request;
  };
  std::mutex lock;
  std::vector<std::variant<Write, bool>> sent;  // true: a clear
  bool running = true;
  bool holds_ours = false;  // the pasteboard's present contents are ours

  bool send(std::variant<Write, bool> message) {
    std::lock_guard g(lock);
    if (!running) return false;
    sent.push_back(std::move(message));
    return true;
  }
};

namespace native {
// The process-wide worker, made on first use.
inline std::shared_ptr<Worker>& worker_slot() {
  static std::shared_ptr<Worker> slot;
  return slot;
}
inline std::shared_ptr<Worker> worker() {
  auto& slot = worker_slot();
  if (!slot) slot = std::make_shared<Worker>();
  return slot;
}
}  // namespace native

struct Client {
  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  std::shared_ptr<std::atomic<bool>> woken = std::make_shared<std::atomic<bool>>(false);
  std::vector<Read> reads;  // what was asked of the worker, in order

  // Asks the worker to read the pasteboard; the answer arrives on the channel.
  void read_for(Read r) { reads.push_back(std::move(r)); }
  // The worker's side: a message for the window, and the flag that tells it to look.
  void deliver(Message m) {
    {
      std::lock_guard g(channel->lock);
      channel->messages.push_back(std::move(m));
    }
    woken->store(true, std::memory_order_release);
  }
  std::optional<Message> try_receive() {
    std::lock_guard g(channel->lock);
    if (channel->messages.empty()) return std::nullopt;
    Message m = std::move(channel->messages.front());
    channel->messages.pop_front();
    return m;
  }
};

}  // namespace quon::runtime::host::clipboard
