// Building and starting the relaunch script.
#include "apps/desktop/updater/relaunch.h"

#include <fmt/core.h>

#include "apps/desktop/updater/process.h"

namespace vorlane::updater {
namespace {

// The program path as a shell word: as it is when it needs no quoting, else single-quoted.
std::string shell_word(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    plain = plain && safe;
  }
  if (plain) return text;
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string relaunch_script(const std::filesystem::path& open_program) {
  return fmt::format("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec {} -n \"$2\"",
                     shell_word(open_program.string()));
}

std::expected<pid_t, std::string> start_relaunch(const std::filesystem::path& shell,
                                                 const std::filesystem::path& open_program,
                                                 pid_t wait_for,
                                                 const std::filesystem::path& bundle) {
  return spawn_quiet(
      shell, {"-c", relaunch_script(open_program), "sh", std::to_string(wait_for), bundle.string()},
      true);
}

}  // namespace vorlane::updater
