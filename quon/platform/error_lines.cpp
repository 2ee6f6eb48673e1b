// Splitting and joining the lines of an error report.
#include "quon/platform/error_lines.h"

#include "base/unicode.h"

namespace quon::platform {

std::vector<std::string> error_lines(std::string_view text) {
  std::vector<std::string> kept;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim(line);
    if (!line.empty() && line != "Caused by:") kept.emplace_back(line);
  }
  return kept;
}

std::string one_line_error(std::string_view text) {
  std::string out;
  for (const std::string& line : error_lines(text)) {
    if (!out.empty()) out += ": ";
    out += line;
  }
  return out;
}

}  // namespace quon::platform
