// How the runner's ONNX Runtime sessions are built.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "model_runner/error.h"
#include "model_runner/onnx_session.h"
#include "model_runner/session.h"

namespace vorlane::model_runner {

struct ModelConfig {
  unsigned intra_threads = 4;
  unsigned inter_threads = 1;
  // Changes further options of the builder; runs after the thread counts are set.
  std::shared_ptr<std::function<std::expected<SessionBuilder, Error>(SessionBuilder)>> configure;

  // Optimisation level "all", the thread counts, pool threads that stop spinning when a run ends,
  // the callback, then the session; CPU only.
  std::expected<std::unique_ptr<Session>, Error> build_session(
      const std::filesystem::path& file) const;
};

}  // namespace vorlane::model_runner
