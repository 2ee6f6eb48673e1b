#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "base/unique_fd.h"
#include "base/write_all.h"

namespace base {
namespace fs = std::filesystem;
namespace {

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (char& c : s)
    c = kDigits[rng() % (sizeof kDigits - 1)];
  return s;
}

}  // namespace

std::string errno_text(int error) {
  return std::strerror(error);
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  // A path holding a NUL names no file: the system would read the shorter path before it.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(errno_text(EINVAL));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view contents,
                                                   unsigned mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  fs::path tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp = dir / ("." + path.filename().string() + ".tmp-" + random_suffix());
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw < 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  if (raw < 0) return std::unexpected(errno_text(EEXIST));
  UniqueFd fd(raw);
  if (!write_all(fd.get(), contents) || ::fsync(fd.get()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (!fd.close()) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  // Make the rename itself durable; a folder that cannot be opened is not an error.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return std::unexpected(dir.string() + " is not a folder");
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(dir.string() + " belongs to another user");
  }
  if ((st.st_mode & 0077) != 0) {
    return std::unexpected(dir.string() + " is open to other users");
  }
  return {};
}

std::expected<fs::path, std::string> private_temp_dir(std::string_view name) {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) root = "/tmp";
  fs::path dir = root / (std::string(name) + "-" + std::to_string(::geteuid()));
  auto ok = ensure_private_dir(dir);
  if (!ok) return std::unexpected(ok.error());
  return dir;
}

std::expected<fs::path, std::string> make_unique_dir(const fs::path& parent,
                                                     std::string_view prefix) {
  std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) return std::unexpected(errno_text(errno));
  return fs::path(templ);
}

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view contents) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  if (!write_all(fd.get(), contents)) {
    int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(errno_text(err));
  }
  return {};
}

}  // namespace base
