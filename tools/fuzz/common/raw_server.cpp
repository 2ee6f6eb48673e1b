#include "tools/fuzz/common/raw_server.h"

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

}  // namespace

RawServer& RawServer::instance() {
  static RawServer* server = new RawServer();  // never destroyed: its thread runs to the end
  return *server;
}

RawServer::RawServer() {
  if (!listener_.listening()) {
    std::fprintf(stderr, "fuzz: the loopback server cannot listen\n");
    std::abort();
  }
  std::thread([this] { serve(); }).detach();
}

std::string RawServer::base() const {
  return listener_.base();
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
    int fd = listener_.accept(std::chrono::seconds(1));
    if (fd < 0) continue;
    // Read the request head; its content does not matter.
    base::testing::read_request_head(fd, std::chrono::seconds(1));
    std::string answer;
    {
      std::lock_guard lock(g_mutex);
      if (!g_answers.empty()) {
        answer = g_answers[std::min(g_requests, g_answers.size() - 1)];
      }
      ++g_requests;
    }
    base::testing::send_all(fd, answer);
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
