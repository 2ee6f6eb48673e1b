// The runtime's capped interaction log, its trace values and the trace transcript the tooling
// may attach, which keeps every line it is given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input::event_log {

inline constexpr size_t kCap = 512, kDrop = 256;

// Appends the line, first dropping the oldest 256 when 512 or more are held.
inline void push(std::vector<std::string>& log, std::string line) {
  if (log.size() >= kCap) log.erase(log.begin(), log.begin() + kDrop);
  log.push_back(std::move(line));
}

// Keeps the trace value under its name, replacing an older one, while the runtime records for
// tooling.
void record_probe(Core& rt, std::string_view name, std::string_view kind, float value);

struct Transcript {
  std::vector<std::string> lines;
  void push_line(std::string line) { lines.push_back(std::move(line)); }
};

}  // namespace quon::runtime::input::event_log
