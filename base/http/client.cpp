// libcurl behind the client: one easy handle per connection, reset before each request so
// that nothing of the previous request's settings carries over but the open connection.
#include "base/http/client.h"

#include <curl/curl.h>

#include <fmt/core.h>

#include "base/unicode.h"
#include "base/url_host.h"

namespace base::http {
namespace {

bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

// A line break or NUL (a token read from a hand-edited file, say) would let the text start
// headers or requests of its own: libcurl sends header lines as given.
bool header_safe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> unsafe_header(const Request& r) {
  for (const auto& [name, value] : r.headers) {
    if (name.empty() || !header_safe(name) || !header_safe(value) ||
        name.find(':') != std::string::npos) {
      return name;
    }
  }
  if (!header_safe(r.user_agent)) return std::string("User-Agent");
  if (!header_safe(r.range)) return std::string("Range");
  return std::nullopt;
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when unreadable.
long status_of_line(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  std::string_view code = line.substr(sp + 1, 3);
  if (code.size() != 3) return 0;
  long out = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return 0;
    out = out * 10 + (c - '0');
  }
  return out;
}

Failure::Kind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure::Kind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::Kind::TimedOut;
    case CURLE_PARTIAL_FILE:
      return Failure::Kind::Cut;
    default:
      return Failure::Kind::Other;
  }
}

// One request's progress through the header blocks of its answers.
struct Exchange {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  const Receiver* receiver = nullptr;
  Answer answer;
  bool location_seen = false;
  bool head_given = false;
  bool stopped = false;
  bool too_large = false;

  // False when the receiver wants no more.
  bool give_head() {
    head_given = true;
    if (receiver->on_head && !receiver->on_head(answer.head)) {
      stopped = true;
      return false;
    }
    return true;
  }

  void end_of_block() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) answer.head.status = code;
    const long status = answer.head.status;
    const bool interim = status / 100 == 1;
    const bool followed = request->max_redirects > 0 && status / 100 == 3 && location_seen;
    // A redirect that is followed is not the answer: the next one is.
    if (followed) {
      answer.head = {};
      return;
    }
    if (!interim) give_head();
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (x->head_given) return n;  // trailers
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      x->answer.head = {status_of_line(line), {}};
      x->location_seen = false;
      return n;
    }
    if (line.empty()) {
      x->end_of_block();
      return x->stopped ? 0 : n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = base::ascii_lower(line.substr(0, colon));
    if (name == "location") x->location_seen = true;
    x->answer.head.fields.emplace_back(std::move(name), std::string(line.substr(colon + 1)));
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (!x->head_given && !x->give_head()) return CURL_WRITEFUNC_ERROR;
    if (!x->receiver->on_chunk) {
      if (n > x->request->max_body - x->answer.body.size()) {
        x->too_large = true;
        return CURL_WRITEFUNC_ERROR;
      }
      x->answer.body.append(data, n);
      return n;
    }
    if (!x->receiver->on_chunk(std::span<const char>(data, n))) {
      x->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
};

}  // namespace

std::optional<std::string> Head::first(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> Head::last(std::string_view name) const {
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

struct Connection::Handle {
  CURL* curl = nullptr;
  ~Handle() { curl_easy_cleanup(curl); }
};

std::expected<Connection, std::string> Connection::open() {
  if (!global_init()) return std::unexpected(std::string(kInitFailed));
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return std::unexpected(std::string(kNoHandle));
  return Connection(std::move(handle));
}

Connection::Connection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Answer, Failure> Connection::perform(const Request& request,
                                                   const Receiver& receiver) {
  if (auto name = unsafe_header(request)) {
    return std::unexpected(
        Failure{Failure::Kind::Setup, {}, fmt::format("invalid value for header `{}`", *name)});
  }
  // libcurl reads the address up to a NUL: whatever host was checked, the request would go to
  // the one before it.
  if (base::has_control_character(request.url)) {
    return std::unexpected(Failure{Failure::Kind::Setup, {}, "the URL holds a control character"});
  }
  Slist list;
  for (const auto& [name, value] : request.headers) {
    if (!append(list, name + ": " + value)) {
      return std::unexpected(Failure{Failure::Kind::Setup, {}, "out of memory"});
    }
  }
  // Without this curl adds "Expect: 100-continue" to larger bodies and waits for it.
  if (request.method == Method::Post && !append(list, "Expect:")) {
    return std::unexpected(Failure{Failure::Kind::Setup, {}, "out of memory"});
  }

  CURL* c = handle_->curl;
  curl_easy_reset(c);
  Exchange x;
  x.curl = c;
  x.request = &request;
  x.receiver = &receiver;
  char error[CURL_ERROR_SIZE] = {};
  const char* protocols = request.https_only ? "https" : "http,https";

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      break;
  }
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (!request.range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, request.range.c_str());
  if (!request.user_agent.empty()) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.low_speed_bytes > 0 && request.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }
  if (request.max_connection_age.count() > 0) {
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(request.max_connection_age.count()));
  }
  if (request.buffer_size > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, request.buffer_size);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Exchange::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Exchange::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);

  CURLcode rc = curl_easy_perform(c);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);

  if (x.too_large) {
    return std::unexpected(
        Failure{Failure::Kind::TooLarge, std::move(x.answer.head),
                fmt::format("the answer is longer than {} bytes", request.max_body)});
  }
  if (rc != CURLE_OK || x.stopped) {
    Failure f;
    f.kind = x.stopped ? Failure::Kind::Stopped : kind_of(rc);
    f.head = std::move(x.answer.head);
    f.description = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    return std::unexpected(std::move(f));
  }
  if (!x.head_given && !x.give_head()) {
    return std::unexpected(Failure{Failure::Kind::Stopped, std::move(x.answer.head), "stopped"});
  }
  return std::move(x.answer);
}

std::expected<Answer, Failure> perform_once(const Request& request, const Receiver& receiver) {
  auto connection = Connection::open();
  if (!connection) return std::unexpected(Failure{Failure::Kind::Setup, {}, connection.error()});
  return connection->perform(request, receiver);
}

}  // namespace base::http
