// URLs and synchronous loading: file URLs are read from disk, every other scheme goes to curl.
#include "os/foundation/url.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace os::foundation {

namespace {

bool url_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return c >= 0x80 || kAllowed.find(char(c)) != std::string_view::npos;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kTooLarge = "The resource exceeds the maximum size.";

// The body as it arrives: in memory, then in a spool file once it outgrows the memory limit.
struct Sink {
  explicit Sink(const LoadLimits& l) : limits(l) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  const LoadLimits& limits;
  std::vector<uint8_t> memory;
  std::filesystem::path spool;
  int fd = -1;
  uint64_t total = 0;
  bool too_large = false;
  std::string write_error;

  ~Sink() {
    if (fd >= 0) ::close(fd);
    if (!spool.empty()) ::unlink(spool.c_str());
  }

  bool write_all(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        write_error = std::strerror(errno);
        return false;
      }
      p += w;
      n -= size_t(w);
    }
    return true;
  }

  bool take(const uint8_t* p, size_t n) {
    if (n > limits.max_bytes - total) {
      too_large = true;
      return false;
    }
    total += n;
    if (fd < 0 && limits.spool_folder && memory.size() + n > limits.memory_bytes) {
      std::string name = (*limits.spool_folder / "download-XXXXXX").string();
      fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
      if (fd < 0) {
        write_error = std::strerror(errno);
        return false;
      }
      spool = name;
      if (!write_all(memory.data(), memory.size())) return false;
      std::vector<uint8_t>().swap(memory);
    }
    if (fd >= 0) return write_all(p, n);
    memory.insert(memory.end(), p, p + n);
    return true;
  }
};

size_t collect(char* bytes, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  return sink->take(reinterpret_cast<const uint8_t*>(bytes), size * count) ? size * count : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

LoadResult load_file(const Url& url, const LoadLimits& limits) {
  std::ifstream in(*url.path, std::ios::binary);
  if (!in)
    return {
        std::nullopt, std::nullopt, nullptr,
        LoadError{fmt::format("The file “{}” couldn’t be opened.", url.path->filename().string())}};
  std::error_code ec;
  if (std::filesystem::file_size(*url.path, ec) > limits.max_bytes && !ec)
    return {std::nullopt, std::nullopt, nullptr, LoadError{kTooLarge}};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {UrlResponse{}, std::move(data), nullptr, std::nullopt};
}

}  // namespace

SpooledBody::~SpooledBody() {
  ::unlink(path_.c_str());
}

std::optional<Url> url_with_string(const std::string& s) {
  if (s.empty()) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!url_char(uint8_t(s[i]))) return std::nullopt;
    if (s[i] == '%' && (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0))
      return std::nullopt;
  }
  Url url{s, std::nullopt};
  const size_t colon = s.find(':');
  const size_t stop = s.find_first_of("/?#");
  if (colon != std::string::npos && (stop == std::string::npos || colon < stop)) {
    if (colon == 0 || !std::isalpha(uint8_t(s[0]))) return std::nullopt;
    for (size_t i = 1; i < colon; ++i)
      if (!std::isalnum(uint8_t(s[i])) && s[i] != '+' && s[i] != '-' && s[i] != '.')
        return std::nullopt;
    std::string scheme = s.substr(0, colon);
    for (char& c : scheme)
      c = char(std::tolower(uint8_t(c)));
    if (scheme == "file") {
      std::string_view rest = std::string_view(s).substr(colon + 1);
      if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
      }
      rest = rest.substr(0, rest.find_first_of("?#"));
      url.path = std::filesystem::path(percent_decode(rest));
    }
  }
  return url;
}

Url file_url_with_path(const std::filesystem::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) ||
        std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos)
      out += char(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return Url{std::move(out), path};
}

void UrlRequest::set_value(std::string value, std::string field) {
  for (auto& [name, v] : header_fields) {
    if (name == field) {
      v = std::move(value);
      return;
    }
  }
  header_fields.emplace_back(std::move(field), std::move(value));
}

LoadResult send_synchronous_request(const UrlRequest& request, const LoadLimits& limits) {
  if (request.url.is_file()) return load_file(request.url, limits);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl)
    return {std::nullopt, std::nullopt, nullptr, LoadError{"The request could not be started."}};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.header_fields) {
    const std::string line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  Sink sink(limits);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.string.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect_timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, long(limits.timeout.count()));
  // Refuses an announced length at once; the sink counts what comes without one.
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return {std::nullopt, std::nullopt, nullptr, LoadError{kTimedOut}};
  if (rc == CURLE_FILESIZE_EXCEEDED || sink.too_large)
    return {std::nullopt, std::nullopt, nullptr, LoadError{kTooLarge}};
  if (!sink.write_error.empty())
    return {std::nullopt, std::nullopt, nullptr,
            LoadError{fmt::format("The download couldn’t be saved: {}", sink.write_error)}};
  if (rc != CURLE_OK)
    return {std::nullopt, std::nullopt, nullptr,
            LoadError{error[0] ? std::string(error) : std::string(curl_easy_strerror(rc))}};
  UrlResponse response;
  long code = 0;
  char* scheme = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(curl.get(), CURLINFO_SCHEME, &scheme);
  if (scheme && (std::string_view(scheme) == "HTTP" || std::string_view(scheme) == "HTTPS" ||
                 std::string_view(scheme) == "http" || std::string_view(scheme) == "https"))
    response.status_code = int(code);
  if (sink.fd >= 0) {
    ::close(std::exchange(sink.fd, -1));
    auto file = std::make_shared<SpooledBody>(std::exchange(sink.spool, {}), sink.total);
    return {response, std::nullopt, std::move(file), std::nullopt};
  }
  return {response, std::move(sink.memory), nullptr, std::nullopt};
}

}  // namespace os::foundation
