#include "core/tests/stt/loopback_hub.h"

#include <unistd.h>

#include <stdexcept>

#include "base/unicode.h"

namespace vorlane::stt::testing {

using base::testing::read_request_head;
using base::testing::send_all;

LoopbackHub::LoopbackHub(Handler handler) : handler_(std::move(handler)) {
  if (!listener_.listening()) throw std::runtime_error("loopback hub: cannot listen");
  thread_ = std::thread([this] { serve(); });
}

LoopbackHub::~LoopbackHub() {
  stop_ = true;
  thread_.join();
}

std::vector<HubRequest> LoopbackHub::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHub::serve() {
  while (!stop_) {
    int fd = listener_.accept(std::chrono::milliseconds(20));
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHub::answer(int fd) {
  std::string head = read_request_head(fd, std::chrono::milliseconds(5000));
  if (head.find("\r\n\r\n") == std::string::npos) return;
  HubRequest req;
  std::string_view rest(head);
  size_t eol = rest.find("\r\n");
  std::string_view line = rest.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.find(' ', sp1 + 1);
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  rest.remove_prefix(eol + 2);
  while ((eol = rest.find("\r\n")) != 0 && eol != std::string_view::npos) {
    line = rest.substr(0, eol);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' '))
        value.remove_prefix(1);
      req.headers[base::ascii_lower(line.substr(0, colon))] = std::string(value);
    }
    rest.remove_prefix(eol + 2);
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }
  HubReply reply = handler_(req);
  if (reply.drop) return;
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (auto& [name, value] : reply.headers)
    out += name + ": " + value + "\r\n";
  if (reply.send_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  send_all(fd, out);
  if (req.method == "HEAD") return;
  send_all(fd, std::string_view(reply.body).substr(0, reply.cut_after));
}

}  // namespace vorlane::stt::testing
