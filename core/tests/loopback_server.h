// A real HTTP server on 127.0.0.1 for client tests, recording what it receives.
#pragma once

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/closed_port.h"

namespace vorlane::testing {

struct ReceivedRequest {
  std::string method, path, body;
  httplib::Headers headers;
  int remote_port = 0;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        received_.push_back({req.method, req.path, req.body, req.headers, req.remote_port});
        handler = handler_;
      }
      if (handler) handler(req, res);
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would never return.
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    release();
    server_.stop();
    thread_.join();
  }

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

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  Handler handler_;
  std::vector<ReceivedRequest> received_;
};

using base::testing::closed_port;

}  // namespace vorlane::testing
