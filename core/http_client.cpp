// Connections of the shared client kept in a small pool: each keeps its own connection, so
// a returned one is an idle connection for the next request.
#include "core/http_client.h"

#include <atomic>
#include <mutex>

#include "base/http/client.h"

namespace vorlane::http {
namespace {

std::atomic<bool> builds_fail{false};

}  // namespace

struct Client::Pool {
  ClientOptions options;
  std::mutex mutex;
  std::vector<base::http::Connection> idle;

  std::expected<base::http::Connection, std::string> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        base::http::Connection c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    return base::http::Connection::open();
  }

  void give_back(base::http::Connection c) {
    std::lock_guard lock(mutex);
    if (idle.size() < options.max_idle) idle.push_back(std::move(c));
  }
};

std::expected<std::shared_ptr<Client>, std::string> Client::build(const ClientOptions& options) {
  if (builds_fail.load()) {
    return std::unexpected(std::string(base::http::kInitFailed));
  }
  auto pool = std::make_unique<Pool>();
  pool->options = options;
  auto first = base::http::Connection::open();
  if (!first) return std::unexpected(first.error());
  pool->give_back(std::move(*first));
  return std::shared_ptr<Client>(new Client(std::move(pool)));
}

Client::Client(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
Client::~Client() = default;

std::expected<Response, Failure> Client::post(const std::string& url, const Headers& headers,
                                              std::string_view body) {
  const ClientOptions& o = pool_->options;
  base::http::Request request;
  request.method = base::http::Method::Post;
  request.url = url;
  request.headers = headers;
  request.body = body;
  request.connect_timeout = o.connect_timeout;
  request.total_timeout = o.total_timeout;
  request.max_connection_age = o.idle_keep;

  auto connection = pool_->take();
  if (!connection) return std::unexpected(Failure{Failure::NoAnswer, 0, connection.error()});
  auto answer = connection->perform(request);
  pool_->give_back(std::move(*connection));
  if (!answer) {
    const base::http::Failure& f = answer.error();
    if (f.head.status != 0) {
      return std::unexpected(Failure{Failure::ReadBody, f.head.status, f.description});
    }
    return std::unexpected(Failure{Failure::NoAnswer, 0, f.description});
  }
  return Response{answer->head.status, std::move(answer->body)};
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
