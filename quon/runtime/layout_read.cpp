// Noting layout reads and answering them from the snapshot.
#include "quon/runtime/layout_read.h"

namespace quon::runtime::layout_read {

void note_read_at(std::vector<LayoutRead>& reads, std::string_view key,
                  std::shared_ptr<const Reader> reader, std::source_location location) {
  for (const LayoutRead& r : reads) {
    if (r.key == key && r.reader == reader) return;
  }
  reads.push_back({std::move(reader), std::string(key), location});
}

std::optional<ReadBox> seen_rect(const SeenRects& seen, std::string_view key) {
  auto it = seen.find(std::string(key));
  if (it == seen.end()) return std::nullopt;
  return it->second;
}

}  // namespace quon::runtime::layout_read
