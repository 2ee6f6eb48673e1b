#include "tools/fuzz/common/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace fuzz {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_answers;
size_t g_requests = 0;

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

RawServer& RawServer::instance() {
  static RawServer* server = new RawServer();  // never destroyed: its thread runs to the end
  return *server;
}

RawServer::RawServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0) {
    std::fprintf(stderr, "fuzz: the loopback server cannot listen\n");
    std::abort();
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  std::thread([this] { serve(); }).detach();
}

std::string RawServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawServer::set_answers(std::vector<std::string> answers) {
  std::lock_guard lock(g_mutex);
  g_answers = std::move(answers);
  g_requests = 0;
}

size_t RawServer::requests() const {
  std::lock_guard lock(g_mutex);
  return g_requests;
}

void RawServer::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Read the request head; its content does not matter.
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    std::string answer;
    {
      std::lock_guard lock(g_mutex);
      if (!g_answers.empty()) {
        answer = g_answers[std::min(g_requests, g_answers.size() - 1)];
      }
      ++g_requests;
    }
    send_all(fd, answer);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

std::vector<std::string> split_answers(std::string_view input) {
  std::vector<std::string> out;
  constexpr std::string_view kCut = "\n----\n";
  for (;;) {
    size_t at = input.find(kCut);
    out.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + kCut.size());
  }
  return out;
}

bool folds_onto_status_line(const std::vector<std::string>& answers) {
  for (const std::string& a : answers) {
    size_t eol = a.find('\n');
    if (eol != std::string::npos && eol + 1 < a.size() && (a[eol + 1] == ' ' || a[eol + 1] == '\t'))
      return true;
  }
  return false;
}

}  // namespace fuzz
