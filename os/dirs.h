// The user's standard folders. The macOS application-support folder maps to the XDG
// configuration folder (settings) and data folder (downloaded data).
#pragma once

#include <filesystem>
#include <optional>

namespace os {

// $HOME, or the password database's home folder; none when neither is known.
std::optional<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME when absolute, else <home>/.config; none without a home folder.
std::optional<std::filesystem::path> user_config_dir();

// $XDG_DATA_HOME when absolute, else <home>/.local/share; none without a home folder.
std::optional<std::filesystem::path> user_data_dir();

}  // namespace os
