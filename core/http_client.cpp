// libcurl easy handles kept in a small pool: each handle keeps its own connection, so a
// returned handle is a pooled idle connection for the next request.
#include "core/http_client.h"

#include <curl/curl.h>

#include <fmt/core.h>

#include <atomic>
#include <mutex>

namespace vorlane::http {
namespace {

std::atomic<bool> builds_fail{false};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// A line break or NUL in a header (a token read from a hand-edited file, say) would let the
// text start headers or requests of its own: libcurl sends header lines as given.
bool header_safe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

struct Client::Pool {
  ClientOptions options;
  std::mutex mutex;
  std::vector<Easy> idle;

  Easy take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Easy h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy h) {
    std::lock_guard lock(mutex);
    if (idle.size() < options.max_idle) idle.push_back(std::move(h));
  }
};

std::expected<std::shared_ptr<Client>, std::string> Client::build(const ClientOptions& options) {
  if (builds_fail.load() || !global_init()) {
    return std::unexpected(std::string("the HTTP library could not be initialised"));
  }
  auto pool = std::make_unique<Pool>();
  pool->options = options;
  Easy first(curl_easy_init());
  if (!first) return std::unexpected(std::string("the HTTP library gave no handle"));
  pool->give_back(std::move(first));
  return std::shared_ptr<Client>(new Client(std::move(pool)));
}

Client::Client(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
Client::~Client() = default;

std::expected<Response, Failure> Client::post(const std::string& url, const Headers& headers,
                                              std::string_view body) {
  for (const auto& [name, value] : headers) {
    if (!header_safe(name) || !header_safe(value) || name.find(':') != std::string::npos) {
      return std::unexpected(
          Failure{Failure::NoAnswer, 0, fmt::format("invalid value for header `{}`", name)});
    }
  }
  Easy h = pool_->take();
  if (!h) return std::unexpected(Failure{Failure::NoAnswer, 0, "the HTTP library gave no handle"});
  CURL* c = h.get();
  curl_easy_reset(c);  // keeps the connection, drops the previous request's settings

  Slist list;
  for (const auto& [name, value] : headers) {
    curl_slist* next = curl_slist_append(list.get(), (name + ": " + value).c_str());
    if (next == nullptr) return std::unexpected(Failure{Failure::NoAnswer, 0, "out of memory"});
    (void)list.release();
    list.reset(next);
  }
  // Without this curl adds "Expect: 100-continue" to larger bodies and waits for it.
  if (curl_slist* next = curl_slist_append(list.get(), "Expect:")) {
    (void)list.release();
    list.reset(next);
  }

  Response response;
  char error[CURL_ERROR_SIZE] = {};
  const ClientOptions& o = pool_->options;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  if (o.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  }
  if (o.total_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  }
  if (o.idle_keep.count() > 0) {
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(o.idle_keep.count()));
  }

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  if (rc != CURLE_OK) {
    std::string description = error[0] != '\0' ? error : curl_easy_strerror(rc);
    pool_->give_back(std::move(h));
    if (status != 0) return std::unexpected(Failure{Failure::ReadBody, status, description});
    return std::unexpected(Failure{Failure::NoAnswer, 0, description});
  }
  response.status = status;
  pool_->give_back(std::move(h));
  return response;
}

std::expected<std::shared_ptr<Client>, std::string> LazyClient::get() {
  std::lock_guard lock(mutex_);
  if (!client_) {
    auto built = Client::build(options_);
    if (!built) return std::unexpected(build_error_);
    client_ = std::move(*built);
  }
  return client_;
}

void LazyClient::set_options_for_testing(std::optional<ClientOptions> options) {
  std::lock_guard lock(mutex_);
  options_ = options.value_or(defaults_);
  client_.reset();
}

void fail_builds_for_testing(bool fail) {
  builds_fail.store(fail);
}

}  // namespace vorlane::http
