// The clipboard client of a runtime and the messages its backends take: writes with their
// outcome slots, clears, reads and their answers. The backends (the worker of the system
// pasteboard, the in-memory clipboard of headless runs) are in native.h and memory.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.h"
#include "quon/clipboard/content.h"

namespace quon::clipboard {

struct Request;
struct Memory;

// Called by a backend after it answered a read or decided a tracked write; any thread.
using Wake = std::shared_ptr<const std::function<void()>>;
Wake no_wake();
inline void call(const Wake& w) {
  if (w && *w) (*w)();
}

// A backend a write was handed to: the worker's request sender or the in-memory clipboard.
using Target = std::variant<base::Sender<Request>, std::shared_ptr<Memory>>;

struct WriteOutcome {
  enum class Kind : uint8_t { Pending, Held, Cleared, Ended, Failed };
  Kind kind = Kind::Pending;
  std::string message;  // the backend's error text when failed
  friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// Shared by a write's producer and the backend; clear requests name it by identity.
class Slot {
 public:
  WriteOutcome outcome() const;
  void set(WriteOutcome o);
  // Sets the outcome only while it is still pending.
  void set_if_pending(WriteOutcome o);
  // Stores the backend at the first call; later ones leave it. False when it was already set.
  bool bind(Target target);
  std::optional<Target> target() const;
  std::atomic<bool> cancelled{false};

 private:
  mutable std::mutex lock_;
  WriteOutcome outcome_;
  std::optional<Target> target_;
};

// Travels inside the write; when the last holder lets go, a still-pending outcome becomes
// Cleared (cancelled) or Ended.
struct Unwritten {
  explicit Unwritten(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
  Unwritten(const Unwritten&) = delete;
  Unwritten& operator=(const Unwritten&) = delete;
  ~Unwritten();
  std::shared_ptr<Slot> slot;
};

struct ClipboardWrite {
  ClipboardContent content;
  // A held copy: concealed plain text, removed after this delay if it is still there.
  std::optional<std::chrono::nanoseconds> clear_after;
  std::shared_ptr<Unwritten> unwritten;

  // A tracked write with its new slot.
  static ClipboardWrite tracked(ClipboardContent content,
                                std::optional<std::chrono::nanoseconds> clear_after);
  Slot* slot() const { return unwritten ? unwritten->slot.get() : nullptr; }
  // Records the backend in the slot of a tracked write; the first binding stays.
  void bind(Target target) const;
};

enum class ReadKind : uint8_t { PlainText = 0, Rich = 1, Everything = 2 };

// The paste of a focused element.
struct FocusedRead {
  std::optional<std::string> key;  // none: the focused element
  ReadKind kind = ReadKind::PlainText;
  friend bool operator==(const FocusedRead&, const FocusedRead&) = default;
};
// A handler that asked for the clipboard: always the whole content, always answered.
struct HandlerRead {
  uint64_t id = 0;
  friend bool operator==(const HandlerRead&, const HandlerRead&) = default;
};

struct ReadRequest {
  using Focused = FocusedRead;
  using Handler = HandlerRead;
  std::variant<Focused, Handler> what;
  friend bool operator==(const ReadRequest&, const ReadRequest&) = default;
  bool handler() const { return std::holds_alternative<Handler>(what); }
};

struct ClipboardAnswer {
  ClipboardContent content;
  ReadRequest what;
};

struct Request {
  struct Stop {};
  struct Write {
    ClipboardWrite write;
    std::shared_ptr<std::atomic<bool>> written;
    Wake wake;
  };
  struct Clear {
    std::shared_ptr<Slot> slot;  // none: whatever copy is held
  };
  struct Read {
    base::Sender<ClipboardAnswer> answer;
    ReadRequest what;
    Wake wake;
  };
  std::variant<Stop, Write, Clear, Read> value;
};

// A runtime's handle on the clipboard.
class Client {
 public:
  Client();
  // The host's wake callback replaces the no-op one.
  void connect(std::function<void()> wake);
  // Sends a read to the worker, starting it; dropped silently when the worker is gone.
  void read_for(ReadRequest what);
  // Sends a read to the given backend sender.
  void read_with(base::Sender<Request>& to, ReadRequest what);
  std::optional<ClipboardAnswer> try_answer() { return answers_rx.try_recv().value; }

  base::Sender<ClipboardAnswer> answers_tx;
  base::Receiver<ClipboardAnswer> answers_rx;
  Wake wake;
  std::shared_ptr<std::atomic<bool>> written = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quon::clipboard
