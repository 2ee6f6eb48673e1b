// Key-path selection of nodes.
#include "quon/runtime/motion/flight.h"

#include <algorithm>
#include <vector>

namespace quon::runtime::motion::flight {

namespace {

std::vector<std::string_view> segments(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    s.remove_prefix(slash + 1);
  }
}

std::string_view last_segment(std::string_view s) {
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

bool selects_key_path(std::string_view path, std::string_view key) {
  if (path == key) return true;
  const std::string_view own = last_segment(key);
  if (own.empty() || own.front() == '#') return false;
  if (path == own) return true;
  // Most nodes differ in their own key: they are turned away before any splitting.
  if (last_segment(path) != own) return false;
  const std::vector<std::string_view> have = segments(key);
  const std::vector<std::string_view> want = segments(path);
  if (want.size() < 2 || want.back() != own || have.size() < 2) return false;
  // The keyed ancestors the path lists must appear, nearest first, among the node's.
  size_t h = have.size() - 1;
  for (size_t w = want.size() - 1; w-- > 0;) {
    for (;;) {
      if (h == 0) return false;
      --h;
      if (have[h].empty() || have[h].front() != '#') break;
    }
    if (have[h] != want[w]) return false;
  }
  return true;
}

}  // namespace

bool selects(std::string_view path, std::string_view key,
             const std::optional<std::string>& flight) {
  if (selects_key_path(path, key)) return true;
  return flight && selects_key_path(path, *flight);
}

bool selects_under(std::string_view pattern, std::string_view key, std::string_view name) {
  if (pattern == name) return true;
  if (pattern.size() <= name.size() + 1 || !pattern.ends_with(name) ||
      pattern[pattern.size() - name.size() - 1] != '/')
    return false;
  const std::vector<std::string_view> want =
      segments(pattern.substr(0, pattern.size() - name.size() - 1));
  std::vector<std::string_view> have;
  for (std::string_view s : segments(key))
    if (s.empty() || s.front() != '#') have.push_back(s);
  if (want.size() > have.size()) return false;
  return std::equal(want.rbegin(), want.rend(), have.rbegin());
}

}  // namespace quon::runtime::motion::flight
