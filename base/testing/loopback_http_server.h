// Tests: a real HTTP or HTTPS server on 127.0.0.1 with a port of its own, answering from a
// handler and recording what it receives, or serving routes the test sets up itself.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base::testing {

struct ReceivedRequest {
  std::string method, path, body;
  httplib::Headers headers;
  int remote_port = 0;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  using Routes = std::function<void(httplib::Server&)>;
  struct Tls {
    std::string cert_file, key_file;
  };

  // Every GET, HEAD and POST is recorded and answered by the handler (see on_request); with
  // no handler yet, by an empty 200.
  explicit LoopbackHttpServer(Handler handler = {}, std::optional<Tls> tls = std::nullopt)
      : handler_(std::move(handler)) {
    start(
        [this](httplib::Server& s) {
          auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
              std::lock_guard lock(mutex_);
              received_.push_back({req.method, req.path, req.body, req.headers, req.remote_port});
              handler = handler_;
            }
            if (handler) handler(req, res);
          };
          s.Get(".*", serve);
          s.Post(".*", serve);
        },
        tls);
  }
  // The test's own routes; nothing is recorded.
  LoopbackHttpServer(const Routes& routes, std::optional<Tls> tls) { start(routes, tls); }

  ~LoopbackHttpServer() {
    release();
    server_->stop();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers every request with this status and body (JSON unless told otherwise).
  void respond(int status, std::string body, std::string type = "application/json") {
    on_request([=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  void on_request(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // For handlers that stall: waits until release() or the limit, whichever comes first.
  void wait_for_release(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, limit, [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  int port() const { return port_; }
  std::string base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(const std::string& path) const { return base() + path; }
  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void start(const Routes& routes, const std::optional<Tls>& tls) {
    tls_ = tls.has_value();
    if (tls) {
      server_ = std::make_unique<httplib::SSLServer>(tls->cert_file.c_str(), tls->key_file.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would never return.
    std::unique_lock lock(mutex_);
    while (!server_->is_running())
      released_cv_.wait_for(lock, std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  Handler handler_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace base::testing
