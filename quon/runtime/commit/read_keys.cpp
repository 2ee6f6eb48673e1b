#include "quon/runtime/commit/read_keys.h"

#include <string_view>
#include <unordered_set>

namespace quon::runtime::commit {

void retain_read_keys(frame::SeenRects& results, std::span<const frame::ReadRecord> reads) {
  if (reads.empty()) {
    results.clear();
    return;
  }
  std::unordered_set<std::string_view> named;
  for (const frame::ReadRecord& r : reads)
    named.insert(r.key);
  std::erase_if(results, [&](const auto& entry) { return !named.contains(entry.first); });
}

}  // namespace quon::runtime::commit
