// The process's one file panel and its completion.
#include "os/appkit/file_panel.h"

#include <mutex>
#include <utility>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Open {
  FilePanel panel;
  PanelDone done;
};

std::mutex g_mutex;
std::optional<Open> g_open;

// Takes the open panel out under the lock; its completion runs outside it.
std::optional<Open> take() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_open, std::nullopt);
}

const os::sim::OnReset reset_panel([] { (void)take(); });

}  // namespace

void begin_file_panel(FilePanel panel, PanelDone done) {
  if (std::optional<Open> earlier = take(); earlier && earlier->done) earlier->done(std::nullopt);
  std::lock_guard lock(g_mutex);
  g_open = Open{std::move(panel), std::move(done)};
}

void end_file_panel() {
  (void)take();
}

namespace sim {

std::optional<FilePanel> open_panel() {
  std::lock_guard lock(g_mutex);
  if (!g_open) return std::nullopt;
  return g_open->panel;
}

bool complete_panel(std::optional<std::string> path) {
  std::optional<Open> open = take();
  if (!open) return false;
  if (open->done) open->done(std::move(path));
  return true;
}

}  // namespace sim
}  // namespace os::appkit
