// The simulated accessibility trust with the trust check it answers, and the assistive client.
#include "os/ax/sim.h"

#include <map>
#include <utility>

#include "base/guarded.h"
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

struct Seen {
  std::weak_ptr<AccessibilityLink> link;
  bool attached = false;
  size_t updates = 0;
  std::optional<TreeUpdate> last;
  std::optional<bool> focused;
};
base::Guarded<std::map<uint64_t, Seen>> g_windows;

// The live link of a window, taken out of the lock so its waker runs outside it.
std::shared_ptr<AccessibilityLink> live_link(uint64_t window) {
  return g_windows.with([&](const auto& windows) -> std::shared_ptr<AccessibilityLink> {
    auto it = windows.find(window);
    if (it == windows.end() || !it->second.attached) return nullptr;
    return it->second.link.lock();
  });
}

// What `f` reads of the window's record; an empty value for a window never seen.
template <typename F>
auto seen(uint64_t window, F f) {
  return g_windows.with([&](const auto& windows) {
    auto it = windows.find(window);
    return it == windows.end() ? decltype(f(it->second)){} : f(it->second);
  });
}

}  // namespace

namespace sim {

void reset() {
  g_trust.with([](Trust& t) { t = Trust{}; });
  g_windows.with([](auto& windows) { windows.clear(); });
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

bool activate(uint64_t window) {
  auto link = live_link(window);
  if (link) link->activate();
  return link != nullptr;
}

bool deactivate(uint64_t window) {
  auto link = live_link(window);
  if (link) link->deactivate();
  return link != nullptr;
}

bool request(uint64_t window, ActionRequest request) {
  auto link = live_link(window);
  if (link) link->request(std::move(request));
  return link != nullptr;
}

bool attached(uint64_t window) {
  return live_link(window) != nullptr;
}

size_t updates(uint64_t window) {
  return seen(window, [](const Seen& s) { return s.updates; });
}

std::optional<TreeUpdate> last_update(uint64_t window) {
  return seen(window, [](const Seen& s) { return s.last; });
}

std::optional<bool> focused(uint64_t window) {
  return seen(window, [](const Seen& s) { return s.focused; });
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

void attach(uint64_t window, std::shared_ptr<AccessibilityLink> link) {
  g_windows.with([&](auto& windows) {
    Seen& s = windows[window];
    s.link = std::move(link);
    s.attached = true;
  });
}

void detach(uint64_t window) {
  g_windows.with([&](auto& windows) { windows[window].attached = false; });
}

void record_update(uint64_t window, TreeUpdate update) {
  g_windows.with([&](auto& windows) {
    Seen& s = windows[window];
    ++s.updates;
    s.last = std::move(update);
  });
}

void record_focus(uint64_t window, bool focused) {
  g_windows.with([&](auto& windows) { windows[window].focused = focused; });
}

}  // namespace sim
}  // namespace os::ax
