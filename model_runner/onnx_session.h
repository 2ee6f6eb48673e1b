// ONNX Runtime sessions behind the Session interface, and the builder of their options.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

#include "model_runner/error.h"
#include "model_runner/session.h"

namespace vorlane::model_runner {

// Owns an OrtSessionOptions; the options a session is created with.
class SessionBuilder {
 public:
  static std::expected<SessionBuilder, Error> create();
  SessionBuilder(SessionBuilder&&) noexcept;
  SessionBuilder& operator=(SessionBuilder&&) noexcept;
  ~SessionBuilder();

  std::expected<void, Error> set_optimization_level_all();
  std::expected<void, Error> set_intra_threads(unsigned n);
  std::expected<void, Error> set_inter_threads(unsigned n);
  // A session configuration entry ("session.force_spinning_stop" = "1", say); the runtime
  // ignores keys it does not know.
  std::expected<void, Error> add_config_entry(const char* key, const char* value);
  std::expected<std::unique_ptr<Session>, Error> commit_from_file(
      const std::filesystem::path& file) const;

 private:
  struct Options;
  explicit SessionBuilder(std::unique_ptr<Options> options);
  std::unique_ptr<Options> options_;
};

// Time spent inside ONNX Runtime's Run calls by every session of this process.
std::chrono::nanoseconds total_run_time();
// Time spent in Session::run of every ONNX Runtime session: the Run calls plus making the input
// tensors and copying the outputs out.
std::chrono::nanoseconds total_session_time();

}  // namespace vorlane::model_runner
