// The level poller "vorlane-audio-level": every 50 ms, the engine capture's level to every
// subscriber as Event::Level. It holds the shared state only weakly and ends once it is gone.
#pragma once

#include <chrono>
#include <memory>

#include "apps/desktop/backend/live/state.h"
#include "base/clock.h"

namespace vorlane::live::engine {

inline constexpr std::chrono::milliseconds kLevelPeriod{50};

// A poller that cannot be started is ignored.
void spawn_level_poller(std::weak_ptr<state::Shared> shared,
                        std::shared_ptr<base::Clock> clock = base::system_clock());

}  // namespace vorlane::live::engine
