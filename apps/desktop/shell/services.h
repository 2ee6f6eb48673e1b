// The handle through which the user interface reaches the slow side: each request runs on a
// fresh "vorlane-ui-worker" thread (inline on the calling thread in a headless run) and comes
// back as one AppEvent on the one channel the main thread drains.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "apps/desktop/backend/api.h"
#include "apps/desktop/shell/app_event.h"
#include "base/channel.h"

namespace vorlane::tray_menu {
struct TrayEvent;
}

namespace vorlane::shell {

using Waker = std::function<void()>;
using AppEventReceiver = base::Receiver<AppEvent>;

// What every clone of the handle shares: the wake slot, the mode and the count of threads
// still running that the handle started.
class SharedState {
 public:
  explicit SharedState(bool inline_mode) : inline_(inline_mode) {}

  // The first value written wins; later ones are dropped.
  void set_waker(Waker waker);
  // Calls the waker when one is set.
  void wake() const;
  bool has_waker() const { return waker_set_.load(std::memory_order_acquire); }
  bool is_inline() const { return inline_; }

  // The started threads count themselves in and out, so that a quit can wait for them.
  void thread_started();
  void thread_ended();
  // True when no thread of the handle runs any more within the limit.
  bool wait_for_threads(std::chrono::milliseconds limit);

  // Saves are applied in the order they were asked: each takes its place here (on the asking
  // thread) and gets the end of the save before it, which it waits for before it runs.
  std::shared_future<void> queue_save(std::shared_future<void> done);

 private:
  const bool inline_;
  std::mutex waker_mutex_;
  std::atomic<bool> waker_set_{false};
  std::shared_ptr<const Waker> waker_;  // written once, before waker_set_
  std::mutex threads_mutex_;
  std::condition_variable threads_changed_;
  size_t threads_ = 0;
  std::mutex saves_mutex_;
  std::shared_future<void> last_save_;  // ends when the latest save asked for has sent
};

// A sender with the shared part: what producers that must not keep the backend alive hold.
class EventSink {
 public:
  EventSink(base::Sender<AppEvent> events, std::shared_ptr<SharedState> shared)
      : events_(std::move(events)), shared_(std::move(shared)) {}

  // False when the receiver is gone; the event is then dropped.
  bool send(AppEvent event) { return events_.send(std::move(event)); }
  // Sends, then wakes whatever the send gave.
  void send_and_wake(AppEvent event) {
    (void)send(std::move(event));
    shared_->wake();
  }
  const std::shared_ptr<SharedState>& shared() const { return shared_; }

 private:
  base::Sender<AppEvent> events_;
  std::shared_ptr<SharedState> shared_;
};

class Services {
 public:
  // Inline exactly when a headless run has been published.
  static std::pair<Services, AppEventReceiver> create(std::shared_ptr<const api::Backend> backend,
                                                      std::shared_ptr<const Pairing> pairing,
                                                      std::shared_ptr<const Updates> updates);
  static std::pair<Services, AppEventReceiver> with_mode(
      std::shared_ptr<const api::Backend> backend, std::shared_ptr<const Pairing> pairing,
      std::shared_ptr<const Updates> updates, bool inline_mode);

  const std::shared_ptr<const api::Backend>& backend() const { return backend_; }
  const std::shared_ptr<const Pairing>& pairing() const { return pairing_; }
  const std::shared_ptr<const Updates>& updates() const { return updates_; }
  const std::shared_ptr<SharedState>& shared() const { return shared_; }
  bool is_inline() const { return shared_->is_inline(); }

  void set_waker(Waker waker) const { shared_->set_waker(std::move(waker)); }
  void wake() const { shared_->wake(); }
  // False when the receiver is gone; the event is then dropped.
  bool send(AppEvent event) const { return events_.send(std::move(event)); }
  EventSink sink() const { return EventSink(events_, shared_); }

  // Runs one request: the closure's event is sent, then the waker called (not inline).
  void spawn(std::function<AppEvent()> request) const;
  // The same for a request that sends nothing and wakes nothing.
  void spawn_silent(std::function<void()> request) const;
  // Runs the body on a "vorlane-ui-worker" thread of its own (inline: here); false, logged as
  // a worker failure, when the thread could not start.
  bool run_worker(std::function<void()> body) const;

  // save_settings with the patch; Saved with the result and the origin. Saves run one at a time
  // in the order they were asked, and their results arrive in that order.
  void save(SaveOrigin origin, SettingsPatch patch) const;

  // The backend's events become Backend events on a "vorlane-ui-events" thread, until the
  // backend closes its channel. With `levels` the microphone levels go there instead, on that
  // thread, so that they never wake the main window.
  void forward_events(std::function<void(float)> levels = {}) const;
  // The menu-bar item's commands become Shell events on a "vorlane-tray-events" thread, until
  // the tray's channel closes.
  void forward_tray(base::Receiver<tray_menu::TrayEvent> tray) const;

  // Waits (bounded) until every thread this handle started has ended.
  bool wait_for_threads(std::chrono::milliseconds limit) const {
    return shared_->wait_for_threads(limit);
  }

 private:
  Services(base::Sender<AppEvent> events, std::shared_ptr<const api::Backend> backend,
           std::shared_ptr<const Pairing> pairing, std::shared_ptr<const Updates> updates,
           std::shared_ptr<SharedState> shared)
      : events_(std::move(events)),
        backend_(std::move(backend)),
        pairing_(std::move(pairing)),
        updates_(std::move(updates)),
        shared_(std::move(shared)) {}

  // The channel's sender is copied with the handle: each clone holds its own.
  mutable base::Sender<AppEvent> events_;
  std::shared_ptr<const api::Backend> backend_;
  std::shared_ptr<const Pairing> pairing_;
  std::shared_ptr<const Updates> updates_;
  std::shared_ptr<SharedState> shared_;
};

// Starts a named thread counted by the shared part; the handle is not kept. False, with the
// system's reason, when it could not start.
std::expected<void, std::string> start_counted_thread(const std::shared_ptr<SharedState>& shared,
                                                      std::string name, std::function<void()> body);

}  // namespace vorlane::shell
