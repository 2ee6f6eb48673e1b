// The per-user temporary folder.
#include "os/temp_dir.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace os {

std::expected<std::filesystem::path, std::string> user_temp_dir() {
  const char* env = std::getenv("TMPDIR");
  std::filesystem::path base = env && env[0] == '/' ? env : "/tmp";
  const std::filesystem::path dir = base / fmt::format("vorlane-{}", ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is not a private folder of this user", dir.string()));
  return dir;
}

}  // namespace os
