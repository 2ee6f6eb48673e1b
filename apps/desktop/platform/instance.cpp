// The lock file, the instance socket and its listener thread.
#include "apps/desktop/platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/thread.h"

namespace vorlane::instance {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kShow = "show\n";
constexpr size_t kMaxLine = 8192;

std::string error_text(int error) {
  return base::errno_text(error);
}

std::expected<sockaddr_un, int> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::unexpected(ENAMETOOLONG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Only a process of this user may ask the primary to show itself, or be asked by a secondary.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::geteuid();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One line, up to and including the first line feed or to the end of the stream; none on a
// read error or time-out.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[512];
  while (line.size() < kMaxLine) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    std::string_view got(buffer, static_cast<size_t>(n));
    size_t end = got.find('\n');
    if (end != std::string_view::npos) {
      line.append(got.substr(0, end + 1));
      break;
    }
    line.append(got);
  }
  return line;
}

void serve(int listener, const ShowCallback& on_show) {
  for (;;) {
    base::UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EBADF || errno == EINVAL) return;  // the socket is gone
      continue;
    }
    if (!peer_is_same_user(connection.get())) continue;
    timeval timeout{2, 0};
    (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto line = read_line(connection.get());
    if (line && *line == kShow && on_show) on_show();
  }
}

std::expected<InstanceClaim, std::string> secondary(const fs::path& socket_path,
                                                    const unix::ClaimTiming& timing) {
  std::string last_error;
  for (int attempt = 0; attempt < timing.connect_attempts; ++attempt) {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
      return std::unexpected(
          fmt::format("could not reach the running instance: {}", error_text(errno)));
    auto address = socket_address(socket_path);
    int error = address.has_value() ? 0 : address.error();
    if (address &&
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      error = errno;
    }
    if (error == 0) {
      if (!peer_is_same_user(fd.get())) {
        return std::unexpected(std::string(
            "could not reach the running instance: the socket belongs to another user"));
      }
      if (!write_all(fd.get(), kShow)) {
        return std::unexpected(
            fmt::format("could not reach the running instance: {}", error_text(errno)));
      }
      return AlreadyRunning{};
    }
    last_error = error_text(error);
    std::this_thread::sleep_for(timing.retry_pause);
  }
  return std::unexpected(
      fmt::format("another instance holds the lock but does not answer: {}", last_error));
}

std::expected<InstanceClaim, std::string> primary(base::UniqueFd lock_file,
                                                  const fs::path& socket_path,
                                                  ShowCallback on_show) {
  (void)::unlink(socket_path.c_str());
  auto fail = [&](int error) {
    return std::unexpected(
        fmt::format("could not listen on {}: {}", socket_path.string(), error_text(error)));
  };
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return fail(errno);
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return fail(errno);
  }
  auto shared_listener = std::make_shared<base::UniqueFd>(std::move(listener));
  auto thread = base::spawn_named(
      "vorlane-single-instance",
      [shared_listener, on_show = std::move(on_show)] { serve(shared_listener->get(), on_show); });
  if (!thread) {
    return std::unexpected(
        fmt::format("could not start the instance listener: {}", thread.error()));
  }
  thread->detach();
  return Primary{std::move(lock_file)};
}

}  // namespace

std::string instance_name(std::string_view app_id) {
  std::string name;
  for (size_t i = 0; i < app_id.size();) {
    unsigned char c = static_cast<unsigned char>(app_id[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    name.push_back(keep ? static_cast<char>(c) : '_');
    // One "_" per character: skip the continuation bytes of a multi-byte character.
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    i += length;
  }
  return name.empty() ? "vorlane" : name;
}

std::expected<InstanceClaim, std::string> claim_impl(std::string_view app_id,
                                                     ShowCallback on_show) {
  return unix::claim_in(app_id, std::move(on_show));
}

namespace unix {

std::expected<fs::path, std::string> instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    fs::path dir(runtime);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      // Missing parents are made private too.
      fs::path made;
      for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
          return std::unexpected(
              fmt::format("could not create {}: {}", dir.string(), error_text(errno)));
        }
      }
      // Something else of that name (a file) is in the way.
      if (!fs::is_directory(dir, ec)) {
        return std::unexpected(
            fmt::format("could not create {}: {}", dir.string(), error_text(EEXIST)));
      }
    }
    return dir;
  }
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) root = "/tmp";
  fs::path dir = root / fmt::format("vorlane-{}", ::geteuid());
  // The shared temporary folder is writable by everyone: another user could have made this
  // folder first and would then own the socket.
  if (auto ok = base::ensure_private_dir(dir); !ok) {
    return std::unexpected(fmt::format("could not create {}: {}", dir.string(), ok.error()));
  }
  return dir;
}

std::expected<InstanceClaim, std::string> claim_in(std::string_view app_id, ShowCallback on_show,
                                                   const ClaimTiming& timing) {
  auto dir = instance_dir();
  if (!dir) return std::unexpected(dir.error());
  std::string name = instance_name(app_id);
  fs::path lock_path = *dir / fmt::format("{}.lock", name);
  fs::path socket_path = *dir / fmt::format("{}.sock", name);

  base::UniqueFd lock_file(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!lock_file) {
    return std::unexpected(
        fmt::format("could not open {}: {}", lock_path.string(), error_text(errno)));
  }
  if (::flock(lock_file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      return std::unexpected(
          fmt::format("could not lock {}: {}", lock_path.string(), error_text(errno)));
    }
    return secondary(socket_path, timing);
  }
  return primary(std::move(lock_file), socket_path, std::move(on_show));
}

}  // namespace unix
}  // namespace vorlane::instance
