// The updater's client on the project's HTTP client: a connection per request, so requests
// on different threads share nothing mutable.
#include "apps/desktop/updater/http_client.h"

#include <string_view>

#include "base/http/client.h"
#include "base/unicode.h"

namespace vorlane::updater {
namespace {

constexpr long kMaxRedirects = 5;
constexpr long kReceiveBlock = 65536;

// "Name: value" lines as name and value.
base::http::Headers split_lines(const std::vector<std::string>& lines) {
  base::http::Headers out;
  for (std::string_view line : lines) {
    size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    out.emplace_back(std::string(line.substr(0, colon)), std::string(base::trim(value)));
  }
  return out;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

std::expected<HttpEnd, HttpFailure> HttpClient::get(
    const std::string& url, const std::vector<std::string>& headers,
    const std::function<bool(const HttpHead&)>& on_head,
    const std::function<bool(std::span<const char>)>& on_chunk) const {
  auto connection = base::http::Connection::open();
  if (!connection) {
    return std::unexpected(HttpFailure{std::nullopt, "could not start a request", false});
  }
  base::http::Request request;
  request.url = url;
  request.headers = split_lines(headers);
  request.user_agent = options_.user_agent;
  request.ca_file = options_.ca_file;
  request.https_only = options_.https_only;
  request.max_redirects = kMaxRedirects;
  request.connect_timeout = options_.connect_timeout;
  // No limit on the whole exchange; a connection that delivers nothing for this long fails.
  request.low_speed_bytes = 1;
  request.low_speed_time = options_.read_timeout;
  request.buffer_size = kReceiveBlock;

  std::optional<long> error_status;
  bool stopped = false;
  base::http::Receiver receiver{[&](const base::http::Head& head) {
                                  // Error statuses never reach the caller, and their bodies are not
                                  // read.
                                  if (head.status >= 400) {
                                    error_status = head.status;
                                    return false;
                                  }
                                  auto length = head.last("content-length");
                                  if (length) length = std::string(base::trim(*length));
                                  if (!on_head(HttpHead{head.status, length})) {
                                    stopped = true;
                                    return false;
                                  }
                                  return true;
                                },
                                [&](std::span<const char> chunk) {
                                  if (!on_chunk(chunk)) {
                                    stopped = true;
                                    return false;
                                  }
                                  return true;
                                }};
  auto answer = connection->perform(request, receiver);
  if (error_status) return std::unexpected(HttpFailure{error_status, {}, false});
  if (stopped) return HttpEnd::Stopped;
  if (!answer) {
    const base::http::Failure& f = answer.error();
    return std::unexpected(
        HttpFailure{std::nullopt, f.description, f.kind == base::http::Failure::Kind::Cut});
  }
  return HttpEnd::Complete;
}

}  // namespace vorlane::updater
