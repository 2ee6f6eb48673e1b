// Statistics events: one small usage record per dictation, queued in memory and in
// "telemetry-queue.json", uploaded in batches to the service's "/telemetry".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/http_client.h"

namespace vorlane::telemetry {

struct TelemetryEvent {
  std::string mode;
  bool ok = false;
  std::optional<uint32_t> words;        // absent when 0
  std::optional<uint32_t> duration_ms;  // absent when it rounds to 0 or less
  std::optional<std::string> error_code;
  std::string os = "macos";
  std::optional<std::string> app_version;

  static TelemetryEvent now(std::string_view mode, bool ok, uint32_t words,
                            std::optional<std::string_view> error_code, double duration_secs);

  friend bool operator==(const TelemetryEvent&, const TelemetryEvent&) = default;
};

// The statistics carried inside a style request instead of being queued.
struct TransformPayload {
  std::string app_version;
  uint64_t duration_ms = 0;
  bool ok = true;
  std::string os = "macos";
  uint32_t words = 0;
};

inline constexpr size_t kQueueLimit = 80;
inline constexpr size_t kUploadBatch = 8;
inline constexpr int kUploadIntervalSecs = 900;

// APP_VERSION: set once (later calls are ignored); "0.1.0" while unset.
void set_app_version(std::string version);
std::string app_version();

// Queues the event when the settings hold a token and an address; uploads on the calling
// thread once 8 events wait or 900 s have passed since the last upload.
void record_local(const config::Config& settings, TelemetryEvent event);

// Uploads every waiting event; failed uploads put them back.
void flush(const config::Config& settings);

TransformPayload transform_payload(uint32_t words, double duration_secs);

// The events waiting now, oldest first.
std::vector<TelemetryEvent> queued_events();

// Tests: forget the in-memory queue (the next use reads the file again), mark it unusable,
// or change the upload client's settings (the defaults are 6 s to connect, 12 s in all).
void reset_queue_for_testing();
void make_queue_unusable_for_testing();
void set_client_options_for_testing(std::optional<http::ClientOptions> options);
http::ClientOptions default_client_options();

}  // namespace vorlane::telemetry
