#include "apps/desktop/shell/services.h"

#include "apps/desktop/platform/tray.h"
#include "base/log.h"
#include "base/thread.h"
#include "quon/tooling/headless_run.h"

namespace vorlane::shell {

namespace {

constexpr const char* kLog = "[vorlane] ";

ShellEvent shell_event(const tray_menu::TrayEvent& event) {
  using Kind = tray_menu::TrayEvent::Kind;
  switch (event.kind) {
    case Kind::Open:
      return {ShellEvent::Kind::Open, {}};
    case Kind::Settings:
      return {ShellEvent::Kind::Settings, {}};
    case Kind::SetStyle:
      return {ShellEvent::Kind::SetStyle, event.style};
    case Kind::Quit:
      break;
  }
  return {ShellEvent::Kind::Quit, {}};
}

}  // namespace

void SharedState::set_waker(Waker waker) {
  std::lock_guard lock(waker_mutex_);
  if (waker_set_.load(std::memory_order_relaxed)) return;
  waker_ = std::make_shared<const Waker>(std::move(waker));
  waker_set_.store(true, std::memory_order_release);
}

void SharedState::wake() const {
  if (!waker_set_.load(std::memory_order_acquire)) return;
  if (*waker_) (*waker_)();
}

void SharedState::thread_started() {
  std::lock_guard lock(threads_mutex_);
  ++threads_;
}

void SharedState::thread_ended() {
  std::lock_guard lock(threads_mutex_);
  --threads_;
  threads_changed_.notify_all();
}

bool SharedState::wait_for_threads(std::chrono::milliseconds limit) {
  std::unique_lock lock(threads_mutex_);
  return threads_changed_.wait_for(lock, limit, [&] { return threads_ == 0; });
}

std::shared_future<void> SharedState::queue_save(std::shared_future<void> done) {
  std::lock_guard lock(saves_mutex_);
  return std::exchange(last_save_, std::move(done));
}

std::expected<void, std::string> start_counted_thread(const std::shared_ptr<SharedState>& shared,
                                                      std::string name,
                                                      std::function<void()> body) {
  shared->thread_started();
  auto thread = base::spawn_named(std::move(name), [shared, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what the body held goes before the thread counts itself out
    shared->thread_ended();
  });
  if (!thread) {
    shared->thread_ended();
    return std::unexpected(thread.error());
  }
  thread->detach();
  return {};
}

std::pair<Services, AppEventReceiver> Services::create(std::shared_ptr<const api::Backend> backend,
                                                       std::shared_ptr<const Pairing> pairing,
                                                       std::shared_ptr<const Updates> updates) {
  bool headless = quon::tooling::headless_run::headless_run() != nullptr;
  return with_mode(std::move(backend), std::move(pairing), std::move(updates), headless);
}

std::pair<Services, AppEventReceiver> Services::with_mode(
    std::shared_ptr<const api::Backend> backend, std::shared_ptr<const Pairing> pairing,
    std::shared_ptr<const Updates> updates, bool inline_mode) {
  auto [sender, receiver] = base::channel<AppEvent>();
  Services services(std::move(sender), std::move(backend), std::move(pairing), std::move(updates),
                    std::make_shared<SharedState>(inline_mode));
  return {std::move(services), std::move(receiver)};
}

bool Services::run_worker(std::function<void()> body) const {
  if (is_inline()) {
    body();
    return true;
  }
  auto started = start_counted_thread(shared_, "vorlane-ui-worker", std::move(body));
  if (!started) {
    base::log(kLog, "could not start a worker thread: {}", started.error());
    return false;
  }
  return true;
}

void Services::spawn(std::function<AppEvent()> request) const {
  if (is_inline()) {
    (void)send(request());
    return;
  }
  // The worker's clone keeps the channel and the services alive until it is done.
  (void)run_worker([self = *this, request = std::move(request)]() mutable {
    (void)self.send(request());
    self.wake();
  });
}

void Services::spawn_silent(std::function<void()> request) const {
  (void)run_worker(std::move(request));
}

void Services::save(SaveOrigin origin, SettingsPatch patch) const {
  // Each save on its own worker would reach the backend in whatever order the threads run, and
  // an older choice could then overwrite a newer one. The promise ends this save's turn; when
  // the worker never runs it is dropped unkept, which ends the turn just the same.
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> before = shared_->queue_save(done->get_future().share());
  (void)run_worker([self = *this, before = std::move(before), done = std::move(done),
                    origin = std::move(origin), patch = std::move(patch)]() mutable {
    if (before.valid()) before.wait();
    auto result = self.backend_->save_settings(std::move(patch));
    (void)self.send(AppEvent{AppEvent::Saved{std::move(result), std::move(origin)}});
    done->set_value();
    if (!self.is_inline()) self.wake();
  });
}

void Services::forward_events(std::function<void(float)> levels) const {
  auto events = std::make_shared<api::EventReceiver>(backend_->subscribe());
  auto started = start_counted_thread(
      shared_, "vorlane-ui-events", [events, sink = sink(), levels = std::move(levels)]() mutable {
        while (auto event = events->recv()) {
          const auto* level = std::get_if<api::Event::Level>(&event->value);
          if (level && levels)
            levels(level->value);
          else
            sink.send_and_wake(AppEvent{std::move(*event)});
        }
      });
  if (!started) base::log(kLog, "could not start the event forwarder: {}", started.error());
}

void Services::forward_tray(base::Receiver<tray_menu::TrayEvent> tray) const {
  auto events = std::make_shared<base::Receiver<tray_menu::TrayEvent>>(std::move(tray));
  auto started =
      start_counted_thread(shared_, "vorlane-tray-events", [events, sink = sink()]() mutable {
        while (auto event = events->recv())
          sink.send_and_wake(AppEvent{shell_event(*event)});
      });
  if (!started) base::log(kLog, "could not start the menu-bar forwarder: {}", started.error());
}

}  // namespace vorlane::shell
