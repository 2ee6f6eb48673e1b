// The one-time download of the speech model from the model hub: probes, 8 MiB ranges that
// resume partial files, retries, SHA-256 checks and progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace vorlane::stt {

struct DownloadProgress {
  bool total_known = false;
  uint64_t total_bytes = 0;
  uint64_t done_bytes = 0;
  bool operator==(const DownloadProgress&) const = default;
};

using ProgressCallback = std::function<void(const DownloadProgress&)>;

struct RemoteFileInfo {
  uint64_t size = 0;
  std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
};

struct DownloadOptions {
  std::string hub_base;  // empty: MODEL_HUB_BASE
  // Waits between attempts and spaces progress reports; none: the system clock.
  std::shared_ptr<base::Clock> clock;
  // Other files of another repository in place of the model's, for tests against the hub.
  std::string repository;          // empty: MODEL_REPOSITORY
  std::string revision;            // empty: MODEL_REVISION
  std::vector<std::string> files;  // empty: MODEL_FILES
  uint64_t range_size = 0;         // bytes asked for in each request; 0: 8 MiB
};

// "<hub>/<repository>/resolve/<revision>/<file>?download=true".
std::string model_file_url(const DownloadOptions& options, std::string_view file);

std::optional<RemoteFileInfo> probe_remote_file(const std::string& url);

// Downloads the missing files into `folder` (which exists). Holds the folder's download lock
// for the whole operation, so a second download into the same folder waits and then finds
// the files the first one finished. `remove_old_cache`: the sibling folder of an earlier model
// version is removed after success. When the hub refuses a file (401, 403, 404, 410) or cannot
// be reached, the failure text and the log say how to prepare the model from the source tree.
std::expected<void, std::string> download_model(const std::filesystem::path& folder,
                                                const ProgressCallback& progress,
                                                const DownloadOptions& options,
                                                bool remove_old_cache);

}  // namespace vorlane::stt
