// Pastes a dictated text into the focused application: the text goes on the general
// pasteboard, a Cmd+V is posted, and the pasteboard's earlier content is put back later.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vorlane::paste {

// Returns once the key events are posted; the focused application pastes on its own time.
// One restore is pending for the whole process: a paste within its delay keeps the content
// saved before the first paste and pushes the restore back, so that content comes back.
std::expected<void, std::string> paste_text(std::string_view text);

// Time and thread of the delayed restore. Empty members stand for the steady clock, a real
// sleep and base::spawn_detached; tests substitute a manual clock.
struct RestoreHooks {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep_for;
  std::function<std::expected<void, std::string>(std::function<void()>)> spawn;
};

// Applies to pastes made afterwards; a restore already waiting keeps the hooks it started with.
void set_restore_hooks(RestoreHooks hooks);

// Waits until no restore is pending or running; false on a time-out.
bool wait_for_restore(std::chrono::milliseconds timeout);

}  // namespace vorlane::paste
