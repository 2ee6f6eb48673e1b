// The in-memory clipboard of headless and scripted runs: the same requests and tracking rules
// as the worker's, served at once under one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/tracker.h"

namespace quon::clipboard {

struct Memory {
  std::mutex lock;
  CopyTracker tracker;
  std::optional<ClipboardContent> content;  // none: empty
  std::optional<std::string> fail_with;     // every write fails with this message
  uint64_t change = 0;
};

// The reduction of content to what a read takes; none when nothing remains.
std::optional<ClipboardContent> reduce(const ClipboardContent& content, ReadKind kind);

class MemoryClipboard {
 public:
  explicit MemoryClipboard(std::shared_ptr<Memory> memory) : memory_(std::move(memory)) {}
  void handle(Request request);
  std::optional<ClipboardAnswer> answer(const ReadRequest& what);
  const std::shared_ptr<Memory>& memory() const { return memory_; }

 private:
  std::optional<ClipboardAnswer> answer_locked(const ReadRequest& what);
  std::shared_ptr<Memory> memory_;
};

}  // namespace quon::clipboard
