// The process's one file panel and its completion.
#include "os/appkit/file_panel.h"

#include <utility>

#include "os/appkit/one_open.h"
#include "os/sim/sim.h"

namespace os::appkit {
namespace {

OneOpen<FilePanel> g_panel;
const os::sim::OnReset reset_panel([] { g_panel.close(); });

}  // namespace

void begin_file_panel(FilePanel panel, PanelDone done) {
  g_panel.open(std::move(panel), std::move(done));
}

void end_file_panel() {
  g_panel.close();
}

namespace sim {

std::optional<FilePanel> open_panel() {
  return g_panel.shown();
}

bool complete_panel(std::optional<std::string> path) {
  return g_panel.complete(std::move(path), [](const FilePanel&) { return true; });
}

}  // namespace sim
}  // namespace os::appkit
