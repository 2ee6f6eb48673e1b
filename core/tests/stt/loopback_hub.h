// A loopback HTTP/1.1 server for download tests, on the shared loopback listener. It answers
// each request from a handler and closes the connection, and can cut a body short or drop a
// connection, which cpp-httplib cannot do (it also rewrites ranged answers itself).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/loopback_listener.h"

namespace vorlane::stt::testing {

struct HubRequest {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

struct HubReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  bool send_length = true;               // "Content-Length" of the whole body
  size_t cut_after = std::string::npos;  // close after this many body bytes
  bool drop = false;                     // close without answering
};

class LoopbackHub {
 public:
  using Handler = std::function<HubReply(const HubRequest&)>;
  explicit LoopbackHub(Handler handler);
  ~LoopbackHub();
  LoopbackHub(const LoopbackHub&) = delete;

  int port() const { return listener_.port(); }
  std::string base() const { return listener_.base(); }
  std::vector<HubRequest> requests();

 private:
  void serve();
  void answer(int fd);

  Handler handler_;
  base::testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<HubRequest> requests_;
  std::thread thread_;
};

}  // namespace vorlane::stt::testing
