// NSURL and Foundation's synchronous URL loading as the media code uses them: a URL made from
// a string or a file path, and one request sent on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace os::foundation {

struct Url {
  std::string string;                         // the absolute string
  std::optional<std::filesystem::path> path;  // a file URL's path
  bool is_file() const { return path.has_value(); }
};

// URLWithString: none for a string that is no URL (empty, spaces or other characters a URL
// cannot hold, a malformed scheme or percent escape).
std::optional<Url> url_with_string(const std::string& string);
// fileURLWithPath: the path percent-encoded after "file://".
Url file_url_with_path(const std::filesystem::path& path);

struct UrlRequest {
  Url url;
  std::vector<std::pair<std::string, std::string>> header_fields;  // setValue:forHTTPHeaderField:
  void set_value(std::string value, std::string field);
};

struct UrlResponse {
  std::optional<int> status_code;  // an HTTP response's statusCode
};

struct LoadError {
  std::string localized_description;
};

// What one load may take: a body past `max_bytes` (announced or received) and a load past
// either time-out fail. A body past `memory_bytes` is written on to a file in `spool_folder`
// when one is given, and stays in memory otherwise.
struct LoadLimits {
  uint64_t max_bytes = uint64_t{2} << 30;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds timeout = std::chrono::minutes(10);  // the whole load
  uint64_t memory_bytes = uint64_t{32} << 20;
  std::optional<std::filesystem::path> spool_folder;
};

// A body written to a file of its own (mode 0600), deleted with this.
class SpooledBody {
 public:
  SpooledBody(std::filesystem::path path, uint64_t size) : path_(std::move(path)), size_(size) {}
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;
  const std::filesystem::path& path() const { return path_; }
  uint64_t size() const { return size_; }

 private:
  std::filesystem::path path_;
  uint64_t size_;
};

struct LoadResult {
  std::optional<UrlResponse> response;
  std::optional<std::vector<uint8_t>> data;  // none with an error, or when spooled
  std::shared_ptr<SpooledBody> file;         // the body, when it went to a file
  std::optional<LoadError> error;
};

// NSURLConnection sendSynchronousRequest:returningResponse:error:, within the limits.
LoadResult send_synchronous_request(const UrlRequest& request, const LoadLimits& limits = {});

}  // namespace os::foundation
