// libcurl behind the updater's HTTP client: one easy handle per request, so requests on
// different threads share nothing mutable.
#include "apps/desktop/updater/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "base/unicode.h"

namespace vorlane::updater {
namespace {

void global_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const std::function<bool(const HttpHead&)>* on_head = nullptr;
  const std::function<bool(std::span<const char>)>* on_chunk = nullptr;
  HttpHead head;
  bool head_done = false;
  bool location_seen = false;
  bool stopped = false;
  std::optional<long> error_status;

  // False when the transfer must end here.
  bool begin_body() {
    head_done = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    if (head.status >= 400) {
      error_status = head.status;
      return false;
    }
    if (!(*on_head)(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

bool iequals(std::string_view a, std::string_view b) {
  return base::ascii_lower(a) == base::ascii_lower(b);
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (t->head_done) return size * count;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new answer: after a redirect or an interim status.
    t->head.content_length.reset();
    t->location_seen = false;
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    // The headers are complete. Interim answers and redirects that will be followed are not
    // the final answer; for the final one the caller decides now, before any body arrives.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    bool interim = status / 100 == 1;
    bool redirect = status / 100 == 3 && t->location_seen;
    if (!interim && !redirect && !t->begin_body()) return 0;
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    if (iequals(name, "content-length")) {
      t->head.content_length = std::string(base::trim(line.substr(colon + 1)));
    } else if (iequals(name, "location")) {
      t->location_seen = true;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->head_done && !t->begin_body()) return CURL_WRITEFUNC_ERROR;
  if (!(*t->on_chunk)(std::span<const char>(data, n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
  global_init();
}

std::expected<HttpEnd, HttpFailure> HttpClient::get(
    const std::string& url, const std::vector<std::string>& headers,
    const std::function<bool(const HttpHead&)>& on_head,
    const std::function<bool(std::span<const char>)>& on_chunk) const {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpFailure{std::nullopt, "could not start a request", false});
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& h : headers) {
    curl_slist* next = curl_slist_append(list.get(), h.c_str());
    if (next == nullptr) return std::unexpected(HttpFailure{std::nullopt, "out of memory", false});
    (void)list.release();
    list.reset(next);
  }

  Transfer t;
  t.curl = curl.get();
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  char errbuf[CURL_ERROR_SIZE] = {};
  const char* protocols = options_.https_only ? "https" : "http,https";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
  // No limit on the whole exchange; a connection that delivers nothing for this long fails.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.read_timeout.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  if (t.error_status) return std::unexpected(HttpFailure{t.error_status, {}, false});
  if (t.stopped) return HttpEnd::Stopped;
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    return std::unexpected(HttpFailure{std::nullopt, why, rc == CURLE_PARTIAL_FILE});
  }
  if (!t.head_done && !t.begin_body()) {  // an empty body
    if (t.error_status) return std::unexpected(HttpFailure{t.error_status, {}, false});
    return HttpEnd::Stopped;
  }
  return HttpEnd::Complete;
}

}  // namespace vorlane::updater
