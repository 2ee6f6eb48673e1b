// The cursor each simulated window shows.
#include "os/appkit/cursor.h"

#include <map>
#include <mutex>
#include <utility>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Cursors {
  std::mutex mutex;
  std::map<uint64_t, CursorShape> shown;
  uint64_t sets = 0;
};

Cursors& cursors() {
  static Cursors c;
  return c;
}

const os::sim::OnReset reset_cursors([] {
  auto& c = cursors();
  std::lock_guard lock(c.mutex);
  c.shown.clear();
  c.sets = 0;
});

}  // namespace

void set_window_cursor(uint64_t window, CursorShape shape) {
  auto& c = cursors();
  std::lock_guard lock(c.mutex);
  c.shown[window] = std::move(shape);
  ++c.sets;
}

namespace sim {

std::optional<CursorShape> window_cursor(uint64_t window) {
  auto& c = cursors();
  std::lock_guard lock(c.mutex);
  auto it = c.shown.find(window);
  if (it == c.shown.end()) return std::nullopt;
  return it->second;
}

uint64_t cursor_sets() {
  auto& c = cursors();
  std::lock_guard lock(c.mutex);
  return c.sets;
}

}  // namespace sim
}  // namespace os::appkit
