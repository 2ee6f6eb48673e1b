// The sidebar's rows: the entries in display order under their group headers (a header again
// for entries of a group that are not adjacent, nothing below a collapsed group), the filter
// that picks entries, the headers' keys, the level paths of a group, and the stage-size choices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/playground/names.h"
#include "quon/playground/spec.h"

namespace quon::playground {

// What the rows are made of: the entries' names, their display order, the collapsed groups and
// the filter text.
struct RowSource {
  const Index& index;
  std::span<const uint32_t> order;
  std::span<const std::string_view> closed_groups;
  std::string_view filter;
};

// The entry's name holds every word of the trimmed filter, both lower-cased (full mapping);
// a blank filter matches everything.
bool matches_query(const RowSource& source, uint32_t entry);
// A group path is collapsed while the filter is blank and it is listed as closed.
bool collapsed(const RowSource& source, std::string_view path);

namespace tree {

// A group header (with its path) or an entry's row (without one).
struct Row {
  std::optional<std::string_view> path;
  uint64_t first = 0;  // a header's first entry of `order` in the group or below it
  uint64_t entry = 0;  // an entry row's entry
  uint64_t depth = 0;

  bool is_header() const { return path.has_value(); }
  // "playground-group-{first}", with "-{depth}" below the top level.
  static std::string header_key(uint64_t first, uint64_t depth);
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(const RowSource& source);

// "A/B/C": "A", "A/B", "A/B/C".
std::vector<std::string_view> prefixes(std::string_view path);
// "A/B/C": "A/B/C", "A/B", "A"; none: nothing.
std::vector<std::string_view> ancestors(std::optional<std::string_view> path);
// The part before the last '/'.
std::optional<std::string_view> parent(std::string_view path);

}  // namespace tree

// ("0", "Window"), then each size k as (k, "{name}  {w}×{h}"), numbers in their shortest form.
std::vector<std::pair<std::string, std::string>> size_choices(std::span<const StageSize> sizes);
std::string size_labels(const StageSize& size);

}  // namespace quon::playground
