// The ready file: written once under a temporary name and renamed into place, removed by an
// exit handler that never waits for the lock.
#include "quon/platform/ready_signal.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/escape.h"
#include "base/executable_path.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "os/foundation/bundle.h"
#include "os/proc_info.h"

namespace quon::platform::ready_signal {

namespace fs = std::filesystem;

namespace {

enum class ReadyStage : uint8_t { Pending, Skipped, Written };

struct ReadySignal {
  std::mutex mutex;
  ReadyStage stage = ReadyStage::Pending;
  fs::path written;
};

ReadySignal& signal_state() {
  static ReadySignal* s = new ReadySignal;  // never destroyed: the exit handler reads it
  return *s;
}

std::mutex ready_launch_mutex;
std::optional<std::chrono::steady_clock::time_point> ready_launch;

// The JSON string of a text, with DEL as itself: the file's readers expect it so.
std::string ready_json_string(std::string_view text) {
  return base::quoted_string(text, base::Escapes::keep_del);
}

// From the kernel's start of the process on the boot clock, so that neither the wall clock
// nor the boot time's whole seconds come into it: late by at most a clock tick.
uint64_t ms_since_start() {
  if (const auto start = os::proc_start_boottime(::getpid())) {
    const auto now = os::boottime_now();
    if (now >= *start)
      return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count());
  }
  std::lock_guard lock(ready_launch_mutex);
  if (!ready_launch) return 0;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - *ready_launch)
                      .count());
}

// mkdir -p with mode 0700 for the folders it creates; existing ones are left as they are.
bool make_private_dirs(const fs::path& dir) {
  fs::path at;
  for (const fs::path& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

void remove_at_exit() {
  ReadySignal& s = signal_state();
  std::unique_lock lock(s.mutex, std::try_to_lock);
  if (!lock.owns_lock() || s.stage != ReadyStage::Written) return;
  s.stage = ReadyStage::Skipped;
  std::error_code ec;
  fs::remove(s.written, ec);
}

// Writes the file; false on any failure, with nothing left behind but an entry that was
// already there.
bool write_ready_file(const fs::path& dir, uint32_t pid, const std::string& identifier, uint64_t ms,
                      fs::path& written) {
  if (!make_private_dirs(dir)) return false;
  const std::string name = file_name(identifier, pid);
  const fs::path target = dir / name, tmp = dir / ("." + name + ".tmp");
  // Exclusive and not through a link: an entry planted at the fixed name is never written
  // through; it skips the signal instead.
  base::UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const bool complete = base::write_all(fd.get(), content(pid, identifier, ms)) && fd.close();
  if (!complete || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  written = target;
  return true;
}

}  // namespace

std::string app_identifier() {
  if (auto id = os::foundation::main_bundle_identifier(); id && !id->empty()) return *id;
  if (auto exe = base::executable_path(); exe && !exe->filename().empty())
    return base::utf8_lossy(exe->filename().string());
  return "quon-app";
}

std::string file_name(std::string_view identifier, uint32_t pid) {
  std::string name(identifier);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return fmt::format("{}.{}", name, pid);
}

std::string content(uint32_t pid, std::string_view identifier, uint64_t ready_ms) {
  return fmt::format("{{\"pid\":{},\"bundle_id\":{},\"ready_ms\":{},\"quon\":\"0.0.1\"}}\n", pid,
                     ready_json_string(identifier), ready_ms);
}

void note_launch(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(ready_launch_mutex);
  if (!ready_launch) ready_launch = at;
}

void ready() {
  const char* dir = std::getenv("QUON_READY_DIR");
  ReadySignal& s = signal_state();
  std::lock_guard lock(s.mutex);
  if (s.stage != ReadyStage::Pending) return;
  s.stage = ReadyStage::Skipped;
  if (!dir || !*dir) return;
  const uint64_t ms = ms_since_start();
  const auto pid = uint32_t(::getpid());
  fs::path written;
  if (!write_ready_file(dir, pid, app_identifier(), ms, written)) return;
  s.stage = ReadyStage::Written;
  s.written = std::move(written);
  std::atexit(remove_at_exit);
}

}  // namespace quon::platform::ready_signal
