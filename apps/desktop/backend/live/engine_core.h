// What the engine thread needs of the dictation engine. The thread owns one and calls it for
// each command; tests hand the thread a scripted engine through the same interface.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/backend/engine_snapshot.h"
#include "core/audio/capture.h"
#include "core/config/config.h"
#include "core/dictation.h"
#include "core/stt/parakeet_stt.h"

namespace vorlane::live {

class EngineCore {
 public:
  using Outcome = std::expected<api::EngineSnapshot, std::string>;
  virtual ~EngineCore() = default;
  virtual Outcome apply_config(config::Config config) = 0;
  virtual Outcome handle_hotkey_press() = 0;
  virtual Outcome handle_hotkey_release() = 0;
  virtual Outcome handle_hotkey_toggle() = 0;
  // True when the engine's state changed.
  virtual bool poll_job() = 0;
  virtual api::EngineSnapshot snapshot() const = 0;
  // The one-shot capture's level cell, else the kept-warm stream's, else none.
  virtual std::shared_ptr<capture::LevelCell> level_source() const = 0;
};

using EngineFactory = std::function<std::expected<std::unique_ptr<EngineCore>, std::string>(
    config::Config config, std::shared_ptr<stt::ParakeetStt> stt)>;

// Builds the dictation engine (DictationEngine::create) with the given hooks.
EngineFactory dictation_engine_factory(EngineHooks hooks = {});

}  // namespace vorlane::live
