// Whole-line writes to standard error, so lines from several threads never interleave.
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace base {
namespace {

std::mutex sink_mutex;
LogSink sink;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void log_line(std::string_view prefix, std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  line.append(prefix).append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  {
    std::lock_guard lock(sink_mutex);
    if (sink) {
      sink(line);
      return;
    }
  }
  write_all(STDERR_FILENO, line);
}

void set_log_sink(LogSink new_sink) {
  std::lock_guard lock(sink_mutex);
  sink = std::move(new_sink);
}

}  // namespace base
