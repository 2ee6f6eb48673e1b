// A blocking HTTPS client shared by threads, reusing idle connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlane::http {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::chrono::milliseconds total_timeout{0};    // the whole exchange; 0: none
  std::chrono::seconds idle_keep{0};             // how long an idle connection is kept; 0: default
  size_t max_idle = 4;                           // idle connections kept for reuse
};

struct Response {
  long status = 0;
  std::string body;
};

struct Failure {
  // NoAnswer: no status arrived (name lookup, connection, TLS, time-out, transfer).
  // ReadBody: the status arrived but the body could not be read whole.
  enum Stage { NoAnswer, ReadBody } stage;
  long status = 0;  // for ReadBody
  std::string description;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class Client {
 public:
  // None when the library cannot give a handle; the error says why.
  static std::expected<std::shared_ptr<Client>, std::string> build(const ClientOptions& options);

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::expected<Response, Failure> post(const std::string& url, const Headers& headers,
                                        std::string_view body);

  struct Pool;

 private:
  explicit Client(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

// One module's client, built on first use and then shared; tests may swap its options.
class LazyClient {
 public:
  // `build_error` is the text given when the client cannot be built.
  LazyClient(const ClientOptions& defaults, std::string build_error)
      : defaults_(defaults), options_(defaults), build_error_(std::move(build_error)) {}

  std::expected<std::shared_ptr<Client>, std::string> get();

  const ClientOptions& default_options() const { return defaults_; }

  // Tests: the options for the next build (the defaults when none); drops the built client.
  void set_options_for_testing(std::optional<ClientOptions> options);

 private:
  std::mutex mutex_;
  const ClientOptions defaults_;
  ClientOptions options_;
  const std::string build_error_;
  std::shared_ptr<Client> client_;
};

// Tests: make every build fail, as when the library cannot be initialised.
void fail_builds_for_testing(bool fail);

}  // namespace vorlane::http
