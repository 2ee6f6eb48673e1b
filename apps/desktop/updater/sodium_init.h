// libsodium must be initialised once before any of its functions runs.
#pragma once

namespace vorlane::updater {

// Initialises libsodium on the first call; false when it cannot start. Thread-safe.
bool ensure_sodium();

}  // namespace vorlane::updater
