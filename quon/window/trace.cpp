// The process's trace opener.
#include "quon/window/trace.h"

namespace quon::window::trace {
namespace {

struct Installed {
  std::mutex mutex;
  Opener opener;
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

void set_opener(Opener opener) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.opener = std::move(opener);
}

std::unique_ptr<Trace> Trace::open_clock(const TraceSettings& settings, std::string_view clock,
                                         float width, float height, double hz, float scale) {
  Opener opener;
  {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    opener = i.opener;
  }
  if (!opener) return nullptr;
  return opener(settings, clock, width, height, hz, scale);
}

}  // namespace quon::window::trace
