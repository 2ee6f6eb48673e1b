// A small blocking HTTP(S) client for the updater that hands the body over as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlane::updater {

struct HttpOptions {
  std::string user_agent;
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds read_timeout{30};
  bool https_only = true;  // also for redirects
  std::string ca_file;
};

struct HttpFailure {
  std::optional<long> status;  // set when the server answered with an error status
  std::string description;     // the transport's reason otherwise
  bool truncated = false;      // the body ended before its announced length
};

struct HttpHead {
  long status = 0;
  std::optional<std::string> content_length;  // the raw header value
};

enum class HttpEnd { Complete, Stopped };

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);

  // GET with extra "Name: value" headers. on_head runs once the final answer's headers are in
  // (error statuses never reach it) and on_chunk once per piece of the body; either returning
  // false stops the transfer, which then ends as Stopped. Safe to call from several threads.
  std::expected<HttpEnd, HttpFailure> get(
      const std::string& url, const std::vector<std::string>& headers,
      const std::function<bool(const HttpHead&)>& on_head,
      const std::function<bool(std::span<const char>)>& on_chunk) const;

 private:
  HttpOptions options_;
};

}  // namespace vorlane::updater
