// A private folder for one harness process, with XDG_CONFIG_HOME and XDG_DATA_HOME inside it,
// so that harnesses of the settings, history and statistics files never touch the user's.
#pragma once

#include <filesystem>
#include <string_view>

namespace fuzz {

// Made on first use and removed when the process exits normally.
const std::filesystem::path& scratch_dir();

// Replaces `path` with `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fuzz
