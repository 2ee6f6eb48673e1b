// Where the application's own copy of the speech model would be.
#include "apps/desktop/src/bundled_model_dir.h"

#include <cstdlib>
#include <system_error>

#include "base/executable_path.h"

namespace vorlane::app {

namespace fs = std::filesystem;

std::optional<fs::path> bundled_model_dir_from(const std::optional<std::string>& variable,
                                               const std::optional<fs::path>& executable) {
  fs::path candidate;
  if (variable && !variable->empty()) {
    candidate = *variable;
  } else if (executable) {
    fs::path folder = executable->parent_path();
    if (folder.empty()) folder = ".";
    bool in_bundle = folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents";
    candidate = in_bundle ? folder.parent_path() / "Resources" : folder;
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_directory(candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<fs::path> bundled_model_dir() {
  std::optional<std::string> variable;
  if (const char* value = std::getenv("VORLANE_BUNDLED_MODEL_DIR")) variable = value;
  std::optional<fs::path> executable;
  if (auto exe = base::executable_path()) executable = std::move(*exe);
  return bundled_model_dir_from(variable, executable);
}

}  // namespace vorlane::app
