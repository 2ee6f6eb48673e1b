// The registry's answers to the loop's callbacks: first-resume set-up, routing of window and
// wake events, the reopen choice, the control flow before sleeping, and the end of the loop.
#include "quon/window/event_loop.h"

#include <atomic>
#include <chrono>
#include <unordered_set>

#include <fmt/core.h>

#include "base/escape.h"
#include "base/fatal.h"
#include "base/log.h"
#include "os/appkit/application.h"
#include "os/cg/session.h"
#include "os/dispatch/main_queue.h"
#include "quon/clipboard/native.h"
#include "quon/instrument/tracker.h"
#include "quon/platform/app_icon.h"
#include "quon/platform/incoming_url.h"
#include "quon/platform/main_queue.h"
#include "quon/platform/ready_signal.h"
#include "quon/platform/reopen.h"
#include "quon/render/prewarm.h"
#include "quon/runtime/input/input_time.h"
#include "quon/window/event_time.h"

namespace quon::window {
namespace {

// The reopen handler sends the loop its reopen wake; true while the loop takes events.
void install_reopen(const os::window::Proxy& proxy) {
  platform::reopen::install([proxy] { return proxy.send(WakeEvent(wake::Reopen{})); });
}

}  // namespace

std::atomic<bool>& launched() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool window_server_session() {
  return os::cg::has_current_session();
}

std::vector<AnyWindowSpec> flatten(std::vector<AnyWindowSpec> entries) {
  std::vector<AnyWindowSpec> out;
  std::function<void(AnyWindowSpec&)> walk = [&](AnyWindowSpec& s) {
    auto children = std::move(s.children);
    out.push_back(std::move(s));
    for (auto& c : children)
      walk(c);
  };
  for (auto& s : entries)
    walk(s);
  return out;
}

std::expected<void, std::string> check_keys(const std::vector<AnyWindowSpec>& flat) {
  std::unordered_set<std::string> seen;
  for (const auto& s : flat)
    if (s.key.empty() || !seen.insert(s.key).second)
      return std::unexpected("empty or duplicate window key: " + base::quoted_string(s.key));
  return {};
}

Windows::Windows(Setup setup, std::optional<std::string> focus_key, os::window::Proxy proxy)
    : setup_(std::move(setup)),
      focus_key_(std::move(focus_key)),
      proxy_(std::move(proxy)),
      gpu_(std::make_shared<std::weak_ptr<render::Gpu>>()) {}

void Windows::new_events(os::window::ActiveLoop& loop, os::window::StartCause cause) {
  for (auto& h : hosts_)
    if (h) h->begin_turn(loop, cause);
  if (resumed_) after_event(loop);
}

void Windows::resumed(os::window::ActiveLoop& loop) {
  if (!setup_) return;
  auto setup = std::move(setup_);
  setup_ = nullptr;
  loop.primary_monitor();
  const auto monitors = loop.available_monitors();
  auto flat = flatten(setup(loop, monitors));
  if (auto ok = check_keys(flat); !ok) base::fatal("window keys: " + ok.error());
  std::optional<std::string> focus = focus_key_;
  if (!focus && !flat.empty()) focus = flat.front().key;
  std::vector<std::unique_ptr<AnyHost>> made;
  std::vector<std::unique_ptr<PendingOverlay>> overlays;
  for (size_t i = 0; i < flat.size(); ++i) {
    LoopContext cx{proxy_, gpu_, &overlays};
    made.push_back(flat[i].make ? flat[i].make(cx, focus == flat[i].key, i) : nullptr);
  }
  for (auto& h : made)
    if (h) h->resume(loop);
  hosts_ = std::move(made);
  // The overlays the windows handed back take the slots after theirs, in the order given.
  for (auto& pending : overlays) {
    const size_t slot = hosts_.size();
    std::unique_ptr<AnyHost> h = std::move(*pending).attach(LoopContext{proxy_, gpu_}, slot);
    if (h) h->resume(loop);
    hosts_.push_back(std::move(h));
  }
  if (os::dispatch::is_main()) install_reopen(proxy_);
  render::discard_prewarm();
  // The windows listen now: URLs collected during start-up and not taken are dropped.
  platform::open_url::incoming::end_launch();
  resumed_ = true;
  after_event(loop);
}

void Windows::window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                           os::window::WindowEvent event) {
  AnyHost* owner = nullptr;
  for (auto& h : hosts_) {
    if (h && h->owns_window(id)) {
      owner = h.get();
      break;
    }
  }
  if (owner) {
    std::optional<runtime::input::time::Scope> scope;
    if (const auto at = event_time(event, loop.now())) scope.emplace(input_instant(*at));
    owner->handle_window_event(loop, id, event);
  }
  after_event(loop);
}

void Windows::user_event(os::window::ActiveLoop& loop, std::any event) {
  const auto* wake = std::any_cast<WakeEvent>(&event);
  if (!wake) return;
  if (auto slot = slot_of(*wake)) {
    if (AnyHost* h = host(*slot)) h->wake(loop, *wake);
  } else {
    reopen(loop);
  }
  after_event(loop);
}

void Windows::reopen(os::window::ActiveLoop& loop) {
  bool any_visible = false;
  for (auto& h : hosts_) {
    if (!h) continue;
    const HostStatus s = h->status();
    any_visible |= s.reopenable && s.shown;
  }
  bool accepted = false;
  for (auto& h : hosts_)
    if (h) accepted |= h->offer_reopen(loop, any_visible);
  if (accepted || loop.exiting()) return;
  auto& app = os::appkit::NSApplication::shared();
  if (os::dispatch::is_main() && app.activation_policy() != os::appkit::ActivationPolicy::Regular)
    return;
  for (auto& h : hosts_)
    if (h) h->reopen_pending(loop);
  if (app.is_hidden()) app.unhide();
  std::vector<size_t> slots;
  std::vector<HostStatus> st;
  for (size_t i = 0; i < hosts_.size(); ++i) {
    if (!hosts_[i]) continue;
    slots.push_back(i);
    st.push_back(hosts_[i]->status());
  }
  if (const auto pick = reopen_choice(st)) hosts_[slots[*pick]]->bring_to_front(loop);
}

void Windows::about_to_wait(os::window::ActiveLoop& loop) {
  bool poll = false;
  std::optional<os::window::Instant> deadline;
  for (auto& h : hosts_) {
    if (!h) continue;
    poll |= h->step(loop);
    if (auto d = h->next_deadline(); d && (!deadline || *d < *deadline)) deadline = d;
  }
  if (poll)
    loop.set_control_flow(os::window::ControlFlow::poll());
  else if (deadline)
    loop.set_control_flow(os::window::ControlFlow::wait_until(*deadline));
  else
    loop.set_control_flow(os::window::ControlFlow::wait());
}

void Windows::after_event(os::window::ActiveLoop& loop) {
  for (auto& h : hosts_) {
    if (h && h->is_closed()) {
      h->stop();
      h.reset();
    }
  }
  if (loop.exiting())
    for (auto& h : hosts_)
      if (h) h->stop();
  for (auto& h : hosts_)
    if (h && h->keeps_running()) return;
  if (!loop.exiting()) {
    for (auto& h : hosts_)
      if (h) h->shut_down();
    exit_asked_ = true;
  }
  loop.exit();
}

void Windows::exiting(os::window::ActiveLoop&) {
  if (!exit_asked_)
    for (auto& h : hosts_)
      if (h) h->shut_down();
  for (auto& h : hosts_)
    if (h) h->stop();
  hosts_.clear();
}

std::expected<void, std::string> run_configured(Setup setup, std::optional<std::string> focus_key,
                                                bool accessory) {
  if (!window_server_session())
    return std::unexpected(
        std::string("event loop: no window server session (no one is logged in to this Mac)"));
  platform::ready_signal::note_launch(std::chrono::steady_clock::now());
  render::prewarm::Slot::start();
  os::window::LoopAttributes attrs;
  if (accessory) {
    attrs.activation_policy = os::window::ActivationPolicy::Accessory;
    attrs.default_menu = false;
    attrs.activate_ignoring_other_apps = false;
  }
  auto loop = os::window::EventLoop::create(attrs);
  if (!loop) {
    // The process may end right after: a thread still building would outlive the statics it reads.
    render::discard_prewarm();
    render::prewarm::wait_for_discarded();
    return std::unexpected("event loop: " + loop.error().message());
  }
  // URLs that open the application arrive from now on; they wait for the main window.
  platform::open_url::incoming::start();
  platform::main_queue::on_main([] { platform::app_icon::apply(); });
  auto& app = os::appkit::NSApplication::shared();
  app.set_activation_policy(accessory ? os::appkit::ActivationPolicy::Accessory
                                      : os::appkit::ActivationPolicy::Regular);
  if (!accessory) app.activate_ignoring_other_apps();
  launched().store(true);
  {
    Windows windows(std::move(setup), std::move(focus_key), loop->proxy());
    loop->run(windows);
  }
  clipboard::native::stop_worker();
  // The windows' trackers emitted their roll-ups as they went.
  instrument::flush();
  render::discard_prewarm();
  render::prewarm::wait_for_discarded();
  return {};
}

}  // namespace quon::window
