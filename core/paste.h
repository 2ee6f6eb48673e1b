// Pastes a dictated text into the focused application: the text goes on the general
// pasteboard, a Cmd+V is posted, and the pasteboard's earlier content is put back later.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vorlane::paste {

// Returns once the key events are posted; the focused application pastes on its own time.
// One restore is pending for the whole process: a paste within its delay keeps the content
// saved before the first paste and pushes the restore back, so that content comes back.
std::expected<void, std::string> paste_text(std::string_view text);

// Time and thread of the delayed restore; none stands for the system's. Applies to pastes made
// afterwards: a restore already waiting keeps the clock it started with.
void set_restore_clock(std::shared_ptr<base::Clock> clock);

// Waits until no restore is pending or running; false on a time-out.
bool wait_for_restore(std::chrono::milliseconds timeout);

}  // namespace vorlane::paste
