// The style service client: POST "/transform" with the transcript and the style, giving the
// rewritten text or a TransformError.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.h"
#include "core/telemetry.h"

namespace vorlane::transform {

class TransformError {
 public:
  enum Kind { NotConnected, Failed };

  static TransformError not_connected(std::string message) {
    return {NotConnected, std::move(message)};
  }
  static TransformError failed(std::string message) { return {Failed, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The text carried for the log ("API token missing", "HTTP 500: ...", "rede: ...").
  const std::string& message() const { return message_; }
  // The Portuguese text of the failure.
  std::string user_message() const;

 private:
  TransformError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

std::expected<std::string, TransformError> transform_text(
    std::string_view text, std::string_view base_address, std::string_view prompt_mode,
    const std::vector<std::string>& dictionary_terms, std::string_view token,
    const std::optional<telemetry::TransformPayload>& telemetry = std::nullopt);

// Tests: change the client's settings (defaults: 8 s to connect, 40 s in all, idle connections
// kept 90 s, at most 2 of them); none restores the defaults.
void set_client_options_for_testing(std::optional<http::ClientOptions> options);

}  // namespace vorlane::transform
