// NSURL and Foundation's synchronous URL loading as the media code uses them: a URL made from
// a string or a file path, and one request sent on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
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

struct LoadResult {
  std::optional<UrlResponse> response;
  std::optional<std::vector<uint8_t>> data;  // none with an error
  std::optional<LoadError> error;
};

// NSURLConnection sendSynchronousRequest:returningResponse:error:.
LoadResult send_synchronous_request(const UrlRequest& request);

}  // namespace os::foundation
