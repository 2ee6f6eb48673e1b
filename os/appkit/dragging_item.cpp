// Dragging-pasteboard items and file URLs.
#include "os/appkit/dragging_item.h"

#include <algorithm>

namespace os::appkit {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DraggingItem::has_type(std::string_view type) const {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::optional<std::string> DraggingItem::string_for_type(std::string_view type) const {
  for (const auto& [t, s] : strings)
    if (t == type) return s;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> DraggingItem::data_for_type(std::string_view type) const {
  for (const auto& [t, d] : data)
    if (t == type) return d;
  return std::nullopt;
}

std::optional<std::string> file_path_of_url(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return a == b || (b >= 'A' && b <= 'Z' && a == (b | 0x20));
      }))
    return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    const int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    path.push_back(char(hi * 16 + lo));
    i += 2;
  }
  // A decoded NUL would end the path early wherever the system reads it.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // NSURL's path drops a trailing slash of a directory.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace os::appkit
