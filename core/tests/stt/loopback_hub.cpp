#include "core/tests/stt/loopback_hub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "base/unicode.h"

namespace vorlane::stt::testing {
namespace {

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

LoopbackHub::LoopbackHub(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("loopback hub: cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHub::~LoopbackHub() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<HubRequest> LoopbackHub::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHub::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHub::answer(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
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
