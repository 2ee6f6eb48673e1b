// The path of the running program's executable file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace base {

// As the system reports it (symbolic links on the way resolved); the reason when it cannot.
std::expected<std::filesystem::path, std::string> executable_path();

}  // namespace base
