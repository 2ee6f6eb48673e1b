// Shared test helpers: PATH stand-ins, a private settings folder and event reading with a
// bounded wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/backend/api.h"
#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace vorlane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::ScopedEnv;
using base::testing::TempDir;

// Programs put first on PATH; each records its arguments, one per line, in "<name>.log".
class PathStandIns {
 public:
  PathStandIns() : path_env_("PATH", dir_.path().string() + ":/usr/bin:/bin") {}

  void add_recorder(const std::string& name) {
    fs::path program = dir_.path() / name;
    fs::path log = dir_.path() / (name + ".log");
    std::string script =
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.string() + "'\n";
    (void)base::write_new_file(program, script);
    fs::permissions(program, fs::perms::owner_all);
  }
  // The recorded lines once `count` are there (bounded wait).
  std::vector<std::string> wait_lines(const std::string& name, size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<std::string> lines;
    do {
      lines.clear();
      std::string text = base::read_file(dir_.path() / (name + ".log")).value_or("");
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      if (lines.size() >= count) return lines;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }
  // Lines recorded so far.
  std::vector<std::string> lines(const std::string& name) { return wait_lines(name, 0); }

 private:
  TempDir dir_;
  ScopedEnv path_env_;
};

// The next event, or none after the wait.
inline std::optional<api::Event> next_event(api::EventReceiver& rx,
                                            std::chrono::milliseconds wait = 10s) {
  auto r = rx.recv_timeout(wait);
  if (!r) return std::nullopt;
  return std::move(r.value);
}

}  // namespace vorlane::testing
