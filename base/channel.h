// Channels between threads: unbounded, bounded with try-send, and one-shot with a time-out.
//
// A channel closes for the receiver when every sender is gone (after the queued values are
// taken) and for the senders when the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

enum class RecvStatus { Value, Timeout, Closed };
enum class TrySendStatus { Sent, Full, Closed };

template <typename T>
struct RecvResult {
  RecvStatus status;
  std::optional<T> value;
  explicit operator bool() const { return status == RecvStatus::Value; }
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t capacity = 0;  // 0: unbounded
  size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the value; on a bounded channel it waits for room. False when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (state_->capacity != 0) {
      state_->ready.wait(
          lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
    }
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->ready.notify_all();
    return true;
  }

  // Queues the value only if there is room now.
  TrySendStatus try_send(T value) {
    if (!state_) return TrySendStatus::Closed;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return TrySendStatus::Closed;
    if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) {
      return TrySendStatus::Full;
    }
    state_->queue.push_back(std::move(value));
    state_->ready.notify_all();
    return TrySendStatus::Sent;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->ready.notify_all();
    }
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for a value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  template <typename Rep, typename Period>
  RecvResult<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(state_->mutex);
    bool woke = state_->ready.wait_for(
        lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!woke) return {RecvStatus::Timeout, std::nullopt};
    auto value = take(lock);
    if (!value) return {RecvStatus::Closed, std::nullopt};
    return {RecvStatus::Value, std::move(value)};
  }

  RecvResult<T> try_recv() {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Timeout, std::nullopt};
    }
    return {RecvStatus::Value, take(lock)};
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
      state_->ready.notify_all();
    }
    state_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->ready.notify_all();  // room for a waiting bounded sender
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel holding at most `capacity` values (capacity 0 is taken as 1).
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

// One value, once. The receiver waits with a time-out; a sender dropped unsent closes it.
template <typename T>
class OneshotSender;
template <typename T>
class OneshotReceiver;

namespace detail {
template <typename T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&&) noexcept = default;
  ~OneshotSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->ready.notify_all();
  }

  // False when the receiver is gone (it gave up or was dropped).
  bool send(T value) && {
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    if (!state->receiver_alive) return false;
    state->value = std::move(value);
    state->ready.notify_all();
    return true;
  }

  bool receiver_gone() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }

  // Waits up to `timeout`. On a time-out the receiver gives up: a later send reports false.
  template <typename Rep, typename Period>
  RecvResult<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    bool done = state_->ready.wait_for(
        lock, timeout, [&] { return state_->value.has_value() || !state_->sender_alive; });
    if (state_->value) return {RecvStatus::Value, std::exchange(state_->value, std::nullopt)};
    if (!done) {
      state_->receiver_alive = false;
      return {RecvStatus::Timeout, std::nullopt};
    }
    return {RecvStatus::Closed, std::nullopt};
  }

  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->value.has_value() || !state_->sender_alive; });
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace base
