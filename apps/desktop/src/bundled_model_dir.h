// The speech model folder shipped inside the application, handed to the live backend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlane::app {

// VORLANE_BUNDLED_MODEL_DIR when set and not empty; otherwise the executable's folder, or the
// bundle's "Contents/Resources" when the executable sits in "Contents/MacOS". Only an existing
// folder is given.
std::optional<std::filesystem::path> bundled_model_dir();

// The same from the given variable value and executable path.
std::optional<std::filesystem::path> bundled_model_dir_from(
    const std::optional<std::string>& variable,
    const std::optional<std::filesystem::path>& executable);

}  // namespace vorlane::app
