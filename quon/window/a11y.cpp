// The accessibility bridge: the adapter's creation with its class check, the handlers that
// only record and wake, and the host's accessibility and send steps.
#include "quon/window/a11y.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "quon/runtime/a11y/a11y.h"

namespace quon::window::a11y {

void Shared::deactivate() {
  {
    std::lock_guard lock(mutex);
    deactivated = true;
  }
  wake();
}

std::optional<os::ax::TreeUpdate> Activation::request_initial_tree() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->activated = true;
  }
  shared_->wake();
  return std::nullopt;
}

void Actions::do_action(os::ax::ActionRequest request) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->pending.push_back(std::move(request));
  }
  shared_->wake();
}

Taken AccessibilityLink::take() {
  std::lock_guard lock(shared->mutex);
  Taken t{std::exchange(shared->pending, {}), shared->activated, shared->deactivated};
  shared->activated = shared->deactivated = false;
  return t;
}

std::unique_ptr<Adapter> Adapter::create(const os::window::Window& window,
                                         std::function<void()> wake) {
  return create(window.ns_window(), std::move(wake));
}

std::unique_ptr<Adapter> Adapter::create(const std::shared_ptr<os::appkit::NSWindow>& ns,
                                         std::function<void()> wake) {
  auto shared = std::make_shared<Shared>(std::move(wake));
  if (!ns || !ns->content_view) return nullptr;
  auto platform = os::ax::SubclassingAdapter::attach(
      ns->content_view, std::make_unique<Activation>(shared), std::make_unique<Actions>(shared));
  if (!platform) {
    base::log_line("quon: ",
                   "accessibility unavailable for a window: its view is already "
                   "observed (" +
                       platform.error() + ")");
    return nullptr;
  }
  return std::unique_ptr<Adapter>(
      new Adapter(std::move(*platform), AccessibilityLink{std::move(shared), false}));
}

void Adapter::send(os::ax::TreeUpdate update) {
  platform_->update_if_active(std::move(update));
  platform_->raise_events();
}

void Adapter::focus(bool focused) {
  platform_->update_view_focus_state(focused);
  platform_->raise_events();
}

bool log_enabled(const char* value) {
  return value && std::strcmp(value, "0") != 0;
}

bool log() {
  static const bool on = log_enabled(std::getenv("QUON_A11Y_LOG"));
  return on;
}

namespace {

void first_step(AccessibilityLink& link, runtime::Core& rt) {
  if (std::exchange(link.seen, true)) return;
  runtime::a11y::a11y_forget(rt);
}

}  // namespace

bool accessibility_step(AccessibilityLink& link, runtime::Core& rt, std::string_view label) {
  first_step(link, rt);
  Taken taken = link.take();
  if (taken.deactivated) runtime::a11y::a11y_forget(rt);
  if (taken.activated) runtime::a11y::a11y_activated(rt, label);
  const bool logging = log();
  if (logging && (taken.activated || taken.deactivated))
    base::log_line("quon: ", "a11y " + std::string(label) + ": " +
                                 (taken.activated ? "activated" : "deactivated"));
  bool any = false;
  for (const os::ax::ActionRequest& request : taken.requests) {
    const bool queued = runtime::a11y::apply_a11y_action(rt, request);
    any |= queued;
    if (logging)
      base::log_line("quon: ", "a11y " + std::string(label) + ": " +
                                   (queued ? "queued" : "refused") + " on " +
                                   std::string(os::ax::action_spelling(request.action)) +
                                   " NodeId(" + std::to_string(request.target) + ")");
  }
  return any;
}

void send_step(Adapter& adapter, runtime::Core& rt) {
  first_step(adapter.link(), rt);
  const bool logging = log();
  const auto start = std::chrono::steady_clock::now();
  std::optional<os::ax::TreeUpdate> update = runtime::a11y::a11y_update(rt);
  if (!update) return;
  if (logging) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - s);
    const double us = (double(s.count()) + double(ns.count()) / 1e9) * 1'000'000.0;
    base::log("quon: ", "a11y update: {} nodes in {:.0f} us", update->nodes.size(), us);
  }
  adapter.send(std::move(*update));
}

}  // namespace quon::window::a11y
