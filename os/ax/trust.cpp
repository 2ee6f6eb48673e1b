// Accessibility trust held in the simulated desktop, reset by os::sim::reset().
#include "os/ax/trust.h"

#include <mutex>

#include "os/sim/accessibility.h"
#include "os/sim/sim.h"

namespace os::ax {
namespace {

struct Trust {
  std::mutex mutex;
  bool trusted = false;
  bool grant_on_prompt = false;
  bool unavailable = false;
  size_t checks = 0;
  size_t prompts = 0;
};

Trust& trust() {
  static Trust t;
  return t;
}

const os::sim::OnReset reset_trust([] {
  auto& t = trust();
  std::lock_guard lock(t.mutex);
  t.trusted = false;
  t.grant_on_prompt = false;
  t.unavailable = false;
  t.checks = 0;
  t.prompts = 0;
});

}  // namespace

bool is_process_trusted_with_options(const TrustOptions& options) {
  auto it = options.find(kTrustedCheckOptionPrompt);
  const bool prompt = it != options.end() && it->second;
  auto& t = trust();
  std::lock_guard lock(t.mutex);
  ++t.checks;
  if (t.unavailable) return false;
  if (t.trusted) return true;
  if (prompt) {
    ++t.prompts;
    if (t.grant_on_prompt) t.trusted = true;
  }
  return false;
}

}  // namespace os::ax

namespace os::sim::accessibility {

using os::ax::trust;

void set_trusted(bool trusted) {
  std::lock_guard lock(trust().mutex);
  trust().trusted = trusted;
}

void set_grant_on_prompt(bool grant) {
  std::lock_guard lock(trust().mutex);
  trust().grant_on_prompt = grant;
}

void set_unavailable(bool unavailable) {
  std::lock_guard lock(trust().mutex);
  trust().unavailable = unavailable;
}

size_t checks() {
  std::lock_guard lock(trust().mutex);
  return trust().checks;
}

size_t prompts_shown() {
  std::lock_guard lock(trust().mutex);
  return trust().prompts;
}

}  // namespace os::sim::accessibility
