// The single-instance guard: the first process of a user holds a lock file and listens on a
// socket beside it; later ones send "show\n" there and are told to exit.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/unique_fd.h"

namespace vorlane::instance {

// This process holds the lock for as long as it keeps the lock file open.
struct Primary {
  base::UniqueFd lock_file;
};
// Another process holds the lock and was sent the show message.
struct AlreadyRunning {};

using InstanceClaim = std::variant<Primary, AlreadyRunning>;

// Called on the listener thread, once per "show" message, never concurrently with itself.
using ShowCallback = std::function<void()>;

// The identifier with every character outside [A-Za-z0-9._-] replaced by "_"; "vorlane" when
// empty.
std::string instance_name(std::string_view app_id);

std::expected<InstanceClaim, std::string> claim_impl(std::string_view app_id, ShowCallback on_show);

namespace unix {

// How a secondary waits for a primary that holds the lock but is not listening yet.
struct ClaimTiming {
  int connect_attempts = 30;
  std::chrono::milliseconds retry_pause{100};
};

// $XDG_RUNTIME_DIR when set and not empty, else "<temp>/vorlane-<euid>", which must be a
// private folder of this user (made so when missing).
std::expected<std::filesystem::path, std::string> instance_dir();

std::expected<InstanceClaim, std::string> claim_in(std::string_view app_id, ShowCallback on_show,
                                                   const ClaimTiming& timing = {});

}  // namespace unix
}  // namespace vorlane::instance
