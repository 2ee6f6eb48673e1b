// The hooks of the per-run state, run by the simulated desktop's reset.
#include "base/run_reset.h"

#include <mutex>
#include <vector>

#include "base/no_destructor.h"

namespace base::run_reset {
namespace {

struct Hooks {
  std::mutex lock;
  std::vector<void (*)()> all;
};

// Built on first use, so that registrations from static initialisers find it.
Hooks& hooks() {
  static NoDestructor<Hooks> h;
  return *h;
}

}  // namespace

void on_reset(void (*hook)()) {
  Hooks& h = hooks();
  const std::lock_guard lock(h.lock);
  h.all.push_back(hook);
}

void reset() {
  std::vector<void (*)()> registered;
  {
    Hooks& h = hooks();
    const std::lock_guard lock(h.lock);
    registered = h.all;
  }
  // Outside the lock: a hook may register another.
  for (void (*hook)() : registered)
    hook();
}

}  // namespace base::run_reset
