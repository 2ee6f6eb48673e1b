// The system's open and save panels as a window runs them: one panel at a time per process,
// begun as a sheet and completed later on the main thread with the chosen path or none for a
// cancel. On this machine the user is the simulated desktop (os/appkit/sim.h): tests complete
// the panel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os::appkit {

struct FilePanel {
  enum class Kind : uint8_t { OpenFile, OpenFolder, Save };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::vector<std::string> extensions;  // allowed file types; empty: any
  std::optional<std::string> directory;
  std::optional<std::string> file_name;  // save: the proposed name
};

using PanelDone = std::function<void(std::optional<std::string> path)>;

// Begins the panel; `done` runs once when the user chooses or cancels. A panel begun while
// another is open ends the earlier one as a cancel first.
void begin_file_panel(FilePanel panel, PanelDone done);
// Ends the open panel without calling its completion (its window went away).
void end_file_panel();

}  // namespace os::appkit
