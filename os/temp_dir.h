// The per-user temporary folder: private to the user, as the system's temporary folder is on
// macOS, rather than the shared /tmp.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace os {

// "<$TMPDIR or /tmp>/vorlane-<uid>", created with mode 0700 when missing; refused unless it is
// a real folder (not a link) owned by the user and closed to everyone else.
std::expected<std::filesystem::path, std::string> user_temp_dir();

}  // namespace os
