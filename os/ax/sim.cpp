// The simulated accessibility trust with the trust check it answers, and the assistive client.
#include "os/ax/sim.h"

#include <map>
#include <utility>

#include "base/guarded.h"
#include "os/ax/attached.h"
#include "os/ax/trust.h"

namespace os::ax {
namespace {

struct Trust {
  bool trusted = false;
  bool grant_on_prompt = false;
  bool unavailable = false;
  size_t checks = 0;
  size_t prompts = 0;
};
base::Guarded<Trust> g_trust;

// Every view an adapter attached to, with the last adapter's record (kept once it is gone,
// for its counts).
base::Guarded<std::map<const appkit::Object*, std::shared_ptr<adapter_detail::Attached>>> g_views;

std::shared_ptr<adapter_detail::Attached> record(const appkit::NSView& view) {
  return g_views.with([&](const auto& views) -> std::shared_ptr<adapter_detail::Attached> {
    auto it = views.find(&view);
    return it == views.end() ? nullptr : it->second;
  });
}

// What `f` reads of the view's adapter under its mutex; an empty value for a view never seen.
template <typename F>
auto read(const appkit::NSView& view, F f) {
  const auto a = record(view);
  if (!a) return decltype(f(*a)){};
  std::lock_guard lock(a->mutex);
  return f(*a);
}

}  // namespace

namespace sim {

void reset() {
  g_trust.with([](Trust& t) { t = Trust{}; });
  g_views.with([](auto& views) { views.clear(); });
}

void set_trusted(bool trusted) {
  g_trust.with([&](Trust& t) { t.trusted = trusted; });
}

void set_grant_on_prompt(bool grant) {
  g_trust.with([&](Trust& t) { t.grant_on_prompt = grant; });
}

void set_unavailable(bool unavailable) {
  g_trust.with([&](Trust& t) { t.unavailable = unavailable; });
}

size_t checks() {
  return g_trust.with([](const Trust& t) { return t.checks; });
}

size_t prompts_shown() {
  return g_trust.with([](const Trust& t) { return t.prompts; });
}

namespace assistive {

bool connect(const appkit::NSView& view) {
  const auto a = record(view);
  if (!a) return false;
  std::shared_ptr<ActivationHandler> activation;
  {
    std::lock_guard lock(a->mutex);
    if (!a->attached) return false;
    if (a->active) return true;
    a->active = true;
    activation = a->activation;
  }
  std::optional<TreeUpdate> initial = activation->request_initial_tree();
  if (initial) {
    std::lock_guard lock(a->mutex);
    if (a->active) a->apply(std::move(*initial));
  }
  return true;
}

bool leave(const appkit::NSView& view) {
  const auto a = record(view);
  if (!a) return false;
  std::lock_guard lock(a->mutex);
  if (!a->attached) return false;
  a->active = false;
  a->nodes.clear();
  a->root = a->focus = 0;
  return true;
}

bool request(const appkit::NSView& view, ActionRequest request) {
  const auto a = record(view);
  if (!a) return false;
  std::shared_ptr<ActionHandler> actions;
  {
    std::lock_guard lock(a->mutex);
    if (!a->attached) return false;
    actions = a->actions;
  }
  actions->do_action(std::move(request));
  return true;
}

bool attached(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.attached; });
}

bool connected(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.attached && a.active; });
}

size_t updates(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.applied; });
}

std::optional<TreeUpdate> last_update(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.last; });
}

std::map<uint64_t, Node> tree(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.nodes; });
}

uint64_t root(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.root; });
}

uint64_t focus(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.focus; });
}

std::optional<bool> view_focused(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.view_focused; });
}

std::vector<std::string> notifications(const appkit::NSView& view) {
  return read(view, [](const auto& a) { return a.raised; });
}

}  // namespace assistive

}  // namespace sim

bool is_process_trusted_with_options(const TrustOptions& options) {
  auto it = options.find(kTrustedCheckOptionPrompt);
  const bool prompt = it != options.end() && it->second;
  return g_trust.with([&](Trust& t) {
    ++t.checks;
    if (t.unavailable) return false;
    if (t.trusted) return true;
    if (prompt) {
      ++t.prompts;
      if (t.grant_on_prompt) t.trusted = true;
    }
    return false;
  });
}

namespace sim {

void attach(const appkit::Object* view, std::shared_ptr<adapter_detail::Attached> attached) {
  g_views.with([&](auto& views) { views[view] = std::move(attached); });
}

void detach(const appkit::Object*) {
  // The record stays readable; its adapter marked it detached.
}

}  // namespace sim
}  // namespace os::ax
