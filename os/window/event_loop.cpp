// The event loop over a backend: start causes, the handler's callbacks in their order, and the
// control flow that decides how the loop waits between iterations.
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "os/dispatch/main_queue.h"
#include "os/window/backend.h"
#include "os/window/sim.h"

namespace os::window {
namespace {

class Active final : public ActiveLoop {
 public:
  explicit Active(Backend& backend) : backend_(backend) {}
  std::expected<std::shared_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) override {
    return backend_.create_window(attributes);
  }
  std::optional<Monitor> primary_monitor() const override {
    auto all = backend_.monitors();
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  std::vector<Monitor> available_monitors() const override { return backend_.monitors(); }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }
  Instant now() const override { return backend_.now(); }

 private:
  Backend& backend_;
  ControlFlow flow_ = ControlFlow::wait();
  bool exiting_ = false;
};

// The running loop's handler, for events that AppKit's callbacks deliver inside another one.
thread_local std::function<void(WindowId, WindowEvent)>* t_dispatch_now = nullptr;

}  // namespace

bool dispatch_window_event_now(WindowId id, WindowEvent event) {
  if (!t_dispatch_now) return false;
  (*t_dispatch_now)(id, std::move(event));
  return true;
}

PointPosition display_bounds_origin(const Monitor& monitor) {
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1;
  return {monitor.position.x / s, monitor.position.y / s};
}

bool Backend::post_user(std::any event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back({std::move(event)});
  }
  posted_.notify_all();
  wake();
  return true;
}

void Backend::post_window(WindowId id, WindowEvent event) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::pair{id, std::move(event)}});
  }
  posted_.notify_all();
}

std::optional<QueuedEvent> Backend::next_pending() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  QueuedEvent e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

void Backend::main_job_posted() {
  {
    std::lock_guard lock(mutex_);
    main_jobs_ = true;
  }
  posted_.notify_all();
  wake();
}

bool Backend::take_main_jobs() {
  std::lock_guard lock(mutex_);
  return std::exchange(main_jobs_, false);
}

void Backend::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

bool Proxy::send(std::any event) const {
  return backend_ && backend_->post_user(std::move(event));
}

BackendKind chosen_backend() {
  const char* want = std::getenv("QUON_WINDOW_BACKEND");
  const char* display = std::getenv("DISPLAY");
  if (want && std::string_view(want) == "sdl" && display && *display) return BackendKind::Sdl;
  return BackendKind::Simulated;
}

std::expected<EventLoop, Error> EventLoop::create(LoopAttributes attributes) {
  if (!sim::claim_event_loop())
    return std::unexpected(Error("the event loop can only be created once per process"));
  std::shared_ptr<Backend> backend;
  if (chosen_backend() == BackendKind::Sdl) {
    std::string error;
    backend = make_sdl_backend(error);
    if (!backend) {
      sim::release_event_loop();
      return std::unexpected(Error(error));
    }
  } else {
    const char* want = std::getenv("QUON_WINDOW_BACKEND");
    if (want && std::string_view(want) == "sdl")
      base::log_line("quon: ",
                     "no X display (DISPLAY is unset); the windows and the desktop stay "
                     "simulated");
    backend = make_sim_backend();
  }
  return EventLoop(std::move(backend), attributes);
}

void EventLoop::run(Handler& handler) {
  Backend& backend = *backend_;
  Active loop(backend);
  StartCause cause = StartCause::Init;
  bool resumed = false;
  // The main queue is served on every turn, as the main run loop serves it; a job posted while
  // the loop waits ends the wait.
  os::dispatch::set_main_queue_waker([&backend] { backend.main_job_posted(); });
  std::function<void(WindowId, WindowEvent)> now = [&](WindowId id, WindowEvent event) {
    handler.window_event(loop, id, std::move(event));
  };
  t_dispatch_now = &now;
  for (;;) {
    handler.new_events(loop, cause);
    if (!resumed) {
      resumed = true;
      handler.resumed(loop);
    }
    backend.pump();
    (void)backend.take_main_jobs();
    os::dispatch::drain_main_queue();
    while (auto queued = backend.next_pending()) {
      if (auto* user = std::get_if<std::any>(&queued->item)) {
        handler.user_event(loop, std::move(*user));
      } else {
        auto& [id, event] = std::get<1>(queued->item);
        handler.window_event(loop, id, std::move(event));
      }
      backend.pump();
    }
    handler.about_to_wait(loop);
    if (loop.exiting()) break;
    const ControlFlow flow = loop.control_flow();
    if (flow.kind == ControlFlowKind::Poll) {
      cause = StartCause::Poll;
      continue;
    }
    const auto until =
        flow.kind == ControlFlowKind::WaitUntil ? std::optional(flow.until) : std::nullopt;
    const WaitResult r = backend.wait(until);
    if (r == WaitResult::Idle) break;
    cause = r == WaitResult::TimeReached ? StartCause::resume_time_reached(backend.now(), *until)
                                         : StartCause(StartCause::WaitCancelled);
  }
  os::dispatch::set_main_queue_waker(nullptr);
  t_dispatch_now = nullptr;
  handler.exiting(loop);
  backend.close();
}

}  // namespace os::window
