// Layout reads: what a view or handler asked about the previous commit's layout, and the
// snapshot of boxes those reads are answered from.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quon::runtime {

// x, y, width, height in points.
using ReadBox = std::array<float, 4>;
using SeenRects = std::unordered_map<std::string, std::optional<ReadBox>>;

// A shared comparison of two boxes with its identity: equal means the read is still good.
struct Reader {
  std::function<bool(const ReadBox&, const ReadBox&)> same;
};

struct LayoutRead {
  std::shared_ptr<const Reader> reader;  // none for a plain read
  std::string key;
  std::source_location location;
};

namespace layout_read {

// Appends a read unless the list holds one for the key with the same reader (or none, for a
// plain read).
void note_read_at(std::vector<LayoutRead>& reads, std::string_view key,
                  std::shared_ptr<const Reader> reader, std::source_location location);

// The recorded box for the key, or none when the snapshot lacks the key.
std::optional<ReadBox> seen_rect(const SeenRects& seen, std::string_view key);

}  // namespace layout_read

}  // namespace quon::runtime
