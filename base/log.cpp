// Whole-line writes to standard error, so lines from several threads never interleave.
#include "base/log.h"

#include <unistd.h>

#include <mutex>

#include "base/write_all.h"

namespace base {
namespace {

std::mutex sink_mutex;
LogSink sink;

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
  (void)write_all(STDERR_FILENO, line);
}

void set_log_sink(LogSink new_sink) {
  std::lock_guard lock(sink_mutex);
  sink = std::move(new_sink);
}

}  // namespace base
