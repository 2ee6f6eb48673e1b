// The one HTTP client of the project: blocking requests over libcurl, with the body either
// collected or handed over as it arrives.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a collected answer's body may hold unless the request says otherwise.
inline constexpr size_t kDefaultMaxBody = size_t{16} << 20;

enum class Method { Get, Head, Post };

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;        // sent as given; a name or value that would break the header fails
  std::string_view body;  // POST only; must outlive the call
  std::string range;      // "first-last" bytes; empty: the whole body
  std::string user_agent;
  std::string ca_file;  // empty: the system's trust store
  // Redirects are answers unless this many may be followed; following more fails.
  long max_redirects = 0;
  bool https_only = false;                       // for the request and every redirect
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::chrono::milliseconds total_timeout{0};    // the whole exchange; 0: none
  // Fails a transfer slower than `low_speed_bytes` a second for `low_speed_time`; 0: never.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  std::chrono::seconds max_connection_age{
      0};                // a reused connection older than this is not; 0: default
  long buffer_size = 0;  // receive block in bytes; 0: the library's default
  // A body collected into the answer (no on_chunk) longer than this fails as TooLarge.
  size_t max_body = kDefaultMaxBody;
};

// The header block of the answer: names lower-cased, values as sent without the line end.
struct Head {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> fields;

  std::optional<std::string> first(std::string_view name) const;
  std::optional<std::string> last(std::string_view name) const;
};

// Either callback returning false stops the transfer, which then fails as Stopped.
struct Receiver {
  // Once the final answer's headers are in, before its body; interim answers and redirects
  // that are followed never reach it.
  std::function<bool(const Head&)> on_head;
  // Each piece of the body; when empty the body is collected into the answer.
  std::function<bool(std::span<const char>)> on_chunk;
};

struct Answer {
  Head head;
  std::string body;  // only when there is no on_chunk
};

struct Failure {
  enum class Kind {
    Setup,        // the request was not sent: a bad header, no handle, no memory
    Unreachable,  // the name did not resolve or nobody accepted the connection
    TimedOut,     // a time-out or the low-speed limit
    Cut,          // the body ended before its announced length
    Stopped,      // a callback asked to stop
    TooLarge,     // a collected body longer than the request's max_body
    Other,        // anything else the transport reports
  };
  Kind kind = Kind::Other;
  // What arrived of the answer's head before the failure: status 0 and no fields when
  // nothing did, or when the last thing that arrived was a redirect being followed.
  Head head;
  std::string description;  // the transport's own words
};

// One handle of the library with the connection it keeps between requests; one thread at a
// time uses it.
class Connection {
 public:
  // Fails with a description when the library cannot be initialised or gives no handle.
  static std::expected<Connection, std::string> open();

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  std::expected<Answer, Failure> perform(const Request& request, const Receiver& receiver = {});

  struct Handle;

 private:
  explicit Connection(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// A request on a connection of its own, closed afterwards.
std::expected<Answer, Failure> perform_once(const Request& request, const Receiver& receiver = {});

// The texts of open()'s failures, for callers that map them onto their own.
inline constexpr std::string_view kInitFailed = "the HTTP library could not be initialised";
inline constexpr std::string_view kNoHandle = "the HTTP library gave no handle";

}  // namespace base::http
