// The engine's state as the user interface sees it: the dictation engine's own snapshot.
#pragma once

#include "core/dictation.h"

namespace vorlane::api {

using EngineSnapshot = vorlane::EngineSnapshot;

}  // namespace vorlane::api
