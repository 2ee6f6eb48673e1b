// The executable's path from the process's own link to it.
#include "base/executable_path.h"

#include <system_error>

namespace base {

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe;
}

}  // namespace base
