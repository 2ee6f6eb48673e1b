// The engine thread "vorlane-engine": owns the engine, handles the command channel in order,
// polls the running job while idle and publishes every snapshot to the subscribers.
#pragma once

#include <memory>

#include "apps/desktop/backend/live/engine_core.h"
#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/backend/live/state.h"

namespace vorlane::live::engine {

// False when the thread cannot be started (every command then finds the channel closed).
bool spawn_engine_thread(std::shared_ptr<state::Shared> shared,
                         base::Receiver<EngineCommand> commands, config::Config settings,
                         std::shared_ptr<stt::ParakeetStt> stt, EngineFactory factory);

}  // namespace vorlane::live::engine
