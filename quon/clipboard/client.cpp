// Outcome slots, the guard of a write not yet done, binding and the runtime's client.
#include <utility>

#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/native.h"

namespace quon::clipboard {

Wake no_wake() {
  return std::make_shared<const std::function<void()>>([] {});
}

WriteOutcome Slot::outcome() const {
  std::lock_guard g(lock_);
  return outcome_;
}

void Slot::set(WriteOutcome o) {
  std::lock_guard g(lock_);
  outcome_ = std::move(o);
}

void Slot::set_if_pending(WriteOutcome o) {
  std::lock_guard g(lock_);
  if (outcome_.kind == WriteOutcome::Kind::Pending) outcome_ = std::move(o);
}

bool Slot::bind(Target target) {
  std::optional<Target> spare;  // released after the lock
  std::lock_guard g(lock_);
  if (target_) {
    spare.emplace(std::move(target));
    return false;
  }
  target_.emplace(std::move(target));
  return true;
}

std::optional<Target> Slot::target() const {
  std::lock_guard g(lock_);
  return target_;
}

Unwritten::~Unwritten() {
  if (!slot) return;
  using K = WriteOutcome::Kind;
  const bool cancelled = slot->cancelled.load(std::memory_order_acquire);
  slot->set_if_pending({cancelled ? K::Cleared : K::Ended, {}});
}

ClipboardWrite ClipboardWrite::tracked(ClipboardContent content,
                                       std::optional<std::chrono::nanoseconds> clear_after) {
  return {std::move(content), clear_after, std::make_shared<Unwritten>(std::make_shared<Slot>())};
}

void ClipboardWrite::bind(Target target) const {
  if (Slot* s = slot()) s->bind(std::move(target));
}

Client::Client() : wake(no_wake()) {
  auto [tx, rx] = base::channel<ClipboardAnswer>();
  answers_tx = std::move(tx);
  answers_rx = std::move(rx);
}

void Client::connect(std::function<void()> w) {
  wake = std::make_shared<const std::function<void()>>(std::move(w));
}

void Client::read_for(ReadRequest what) {
  base::Sender<Request> to = native::worker();
  read_with(to, std::move(what));
}

void Client::read_with(base::Sender<Request>& to, ReadRequest what) {
  to.send(Request{Request::Read{answers_tx, std::move(what), wake}});
}

}  // namespace quon::clipboard
